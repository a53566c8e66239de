// Which known folder each shell-folder number stands for, the same on every
// system; where each folder is, is the system's own (KnownFolders).
#include "platform/KnownFolders.h"
#include "platform/PathRoutines.h"

std::string GetShellFolder(int csidl) {
  switch (csidl) {
    case CSIDL_PERSONAL:
      return DocumentsFolder().value_or(std::string());
    case CSIDL_LOCAL_APPDATA:
      return LocalAppDataFolder();
    case CSIDL_COMMON_APPDATA:
      return ProgramDataFolder();
    default:
      return {};
  }
}
