#include "platform/FolderWriteCheck.h"

#include <cerrno>

#include "platform/FolderWalk.h"
#include "platform/PathRoutines.h"
#include "platform/StaleTempFiles.h"

int FolderWriteRefusal(const std::string& folder) {
  errno = 0;
  const TFileHandle dir = OpenFolder(folder);
  if (!dir) return errno ? errno : ENOENT;
  if (CreateUnnamedTempFile(dir.Get(), 0600)) return 0;
  std::string name;
  const TFileHandle probe = CreateLockedTempFile(
      dir.Get(), [] { return PartNameBeside("kvupdate-write-check"); }, 0600, name);
  if (!probe) return errno ? errno : EIO;
  RemoveLockedFile(probe.Get(), WithTrailingDelimiter(folder) + name);
  return 0;
}
