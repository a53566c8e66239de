#pragma once
#include <compare>
#include <cstdint>
#include <ctime>

// The platform's own names for what its file and process calls take and
// give, the same on every system, so that no system's types cross its
// headers.

// An open file or folder as the C runtime numbers it (on Windows the
// runtime's descriptor over the system's handle); -1 for none.
using TFileDescriptor = int;
// A position in a file, or a length of one.
using TFileOffset = int64_t;
// What a read gives: the number of bytes, or -1 with errno.
using TByteCount = int64_t;
// A file's permission bits as a Unix mode writes them (0777 and the set-id
// bits); on Windows a file keeps only whether it may be written.
using TPermissionBits = uint32_t;
// A process as the system numbers it (wider than Linux's on Windows).
using TProcessId = int64_t;

enum class TFileKind { Regular, Folder, Link, Other };

// What makes an existing file the one it is, however a path names it: the
// device and inode (on Windows the volume and file index).
struct TFileIdentity {
  uint64_t device = 0;
  uint64_t index = 0;
  auto operator<=>(const TFileIdentity&) const = default;
};

// What a look at a file tells.
struct TFileInfo {
  TFileKind kind = TFileKind::Other;
  uint64_t size = 0;
  time_t write_time = 0;  // the time of last writing, in seconds since 1970
  TPermissionBits permissions = 0;
};
