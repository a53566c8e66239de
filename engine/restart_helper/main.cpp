// wusetup.exe: the restart helper that the engine carries (engine/RestartHelperResource.h).
#include <string>
#include <vector>

#include "engine/restart_helper/HelperMain.h"

int main(int argc, char** argv) { return RunRestartHelper(std::vector<std::string>(argv, argv + argc)); }
