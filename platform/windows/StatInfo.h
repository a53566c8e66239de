#pragma once
#include <sys/stat.h>

#include "platform/PlatformTypes.h"

// The platform's form of what the C runtime's stat tells.
template <class Stat>
TFileInfo InfoFromStat(const Stat& st) {
  TFileInfo info;
  info.kind = S_ISREG(st.st_mode)   ? TFileKind::Regular
              : S_ISDIR(st.st_mode) ? TFileKind::Folder
                                    : TFileKind::Other;
  info.size = uint64_t(st.st_size);
  info.write_time = time_t(st.st_mtime);
  info.permissions = TPermissionBits(st.st_mode & 0777);
  return info;
}
