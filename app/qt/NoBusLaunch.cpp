#include "app/qt/NoBusLaunch.h"

#include <cstdlib>

namespace {

constexpr const char* kSessionBus = "DBUS_SESSION_BUS_ADDRESS";

}  // namespace

// An address of a kind the bus library does not know fails at once, where an
// empty one means "launch one".
TNoBusLaunch::TNoBusLaunch() {
  const char* address = std::getenv(kSessionBus);
  if (address && *address) return;
  set_ = setenv(kSessionBus, "disabled:", 1) == 0;
}

TNoBusLaunch::~TNoBusLaunch() {
  if (set_) unsetenv(kSessionBus);
}
