#pragma once
#include <string>

#include "app/ProgramOptions.h"

// --verify: every file of the installed release checked against the manifest
// in `manifest_folder` (the settings and data folder); each one missing or
// damaged is a line, and any such file, or no manifest, fails.
TEarlyExit VerifyInstallation(const std::string& manifest_folder);
