#include "engine/UpdateEngine.h"
#include "platform/SystemVersionName.h"

std::string TUpdateEngine::GetOSVersion() { return SystemVersionName(); }
