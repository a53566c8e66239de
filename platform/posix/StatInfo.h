/*
 * Turns a stat record into the platform's file info.
 */
#pragma once
#include <sys/stat.h>

#include "platform/PlatformTypes.h"

// The platform's form of what stat() tells.
inline TFileInfo InfoFromStat(const struct stat& st) {
  TFileInfo info;
  info.kind = S_ISREG(st.st_mode)   ? TFileKind::Regular
              : S_ISDIR(st.st_mode) ? TFileKind::Folder
              : S_ISLNK(st.st_mode) ? TFileKind::Link
                                    : TFileKind::Other;
  info.size = uint64_t(st.st_size);
  info.write_time = st.st_mtime;
  // The mask drops the file type and keeps set-id and sticky bits: 0100644 becomes 0644.
  info.permissions = TPermissionBits(st.st_mode & 07777);
  return info;
}
