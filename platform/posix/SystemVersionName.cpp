/*
 * Names the system from its OS release data, else "Unknown".
 */
#include "platform/SystemVersionName.h"

#include "platform/OsRelease.h"

std::string SystemVersionName() { return SystemOsReleaseName().value_or("Unknown"); }
