// wusetup.exe: the restart helper that the engine carries (engine/RestartHelperResource.h).
#include "engine/restart_helper/HelperMain.h"
#include "platform/ProgramArguments.h"

int main(int argc, char** argv) { return RunRestartHelper(ProgramArguments(argc, argv)); }
