#include "tools/release/ReleaseLayout.h"

#include "suite/SuiteLocations.h"

namespace {

std::string Major() { return std::to_string(kMajorVersion); }

}  // namespace

std::string ControlFileName() { return "KVUpdate" + Major() + ".inf"; }
std::string ProgramPackageName() { return "korvel" + Major() + "-program.zip"; }
std::string DataPackageName() { return "korvel" + Major() + "-data.zip"; }
