#include "engine/OsRelease.h"
#include "engine/UpdateEngine.h"

std::string TUpdateEngine::GetOSVersion() { return SystemOsReleaseName().value_or("Unknown"); }
