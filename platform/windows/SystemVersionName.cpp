#include "engine/UpdateEngine.h"
#include "platform/WindowsVersionName.h"

std::string TUpdateEngine::GetOSVersion() { return SystemWindowsVersionName(); }
