// Construction of the engine and its companions.
#include "engine/UpdateEngine.h"

#include "engine/InetThread.h"

TUpdateUtility::TUpdateUtility() : FAlive(std::make_shared<TUpdateUtility*>(this)) {}

// References see the utility go once FAlive expires.
TUpdateUtility::~TUpdateUtility() = default;

TUtilityRef& TUtilityRef::operator=(TUpdateUtility* utility) {
  FLink = utility ? std::weak_ptr<TUpdateUtility*>(utility->FAlive) : std::weak_ptr<TUpdateUtility*>();
  return *this;
}

TUpdateUtility* TUtilityRef::get() const {
  auto alive = FLink.lock();
  return alive ? *alive : nullptr;
}

// Every published default is a member initialiser; only the log name does work.
TUpdateEngine::TUpdateEngine() { SetLogFileName("WUPDATE.LOG"); }

// A threaded run works on this engine until its worker has ended.
TUpdateEngine::~TUpdateEngine() { StopThreadedRun(); }
