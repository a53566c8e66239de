#pragma once
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>

#include "platform/PlatformTypes.h"

// The few file calls everything else builds on. Interrupted calls and short
// reads or writes are dealt with here, once.

// A file descriptor with one owner; closed with the object.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(TFileDescriptor fd) : fd_(fd) {}
  ~TFileHandle() { Reset(); }
  TFileHandle(TFileHandle&& other) noexcept : fd_(other.Release()) {}
  TFileHandle& operator=(TFileHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  TFileDescriptor Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  TFileDescriptor Release() {
    TFileDescriptor fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(TFileDescriptor fd = -1);
  // Closes now; false with errno when the close reports a failure (a write
  // that the file system could not complete).
  bool Close();

 private:
  TFileDescriptor fd_ = -1;
};

// Opens a regular file for reading. Opening never waits (a named pipe would
// wait for a writer) and anything but a regular file is refused with ENXIO
// (a device need never end). `info`, when given, receives what it is.
TFileHandle OpenRegularFileForReading(const std::string& path, TFileInfo* info = nullptr);

// Opens any file for reading as the system does, not inherited by the
// programs we start.
TFileHandle OpenFileForReading(const std::string& path);

// Opens a file for appending, created when missing (0666 less the umask).
TFileHandle OpenForAppending(const std::string& path);

// Creates a new file for writing that only its owner may read or write, never
// through a link; invalid with errno (EEXIST when the name is taken).
TFileHandle CreateNewPrivateFile(const std::string& path);

// Removes a file (a link itself, not what it points to); false with errno.
bool RemoveFile(const std::string& path);

// What `path` names, links followed; nullopt with errno.
std::optional<TFileInfo> PathInfo(const std::string& path);

// True when anything has that name (a link too, whatever it points to).
bool PathExists(const std::string& path);
// True when `path` names a regular file, links followed: not a folder, a
// device or a pipe, and not a link that leads nowhere.
bool IsRegularFile(const std::string& path);

// Sets the file's time of last writing to `when`, or to now when empty; its
// time of last access stays. False with errno on failure.
bool SetWriteTime(TFileDescriptor fd, const std::optional<time_t>& when);

// Reads until `size` bytes or the end of the file; fewer only at the end.
// -1 with errno on a failure.
TByteCount ReadFully(TFileDescriptor fd, void* buf, size_t size);
// The same at an offset, without moving the file position.
TByteCount ReadFullyAt(TFileDescriptor fd, void* buf, size_t size, TFileOffset offset);

enum class TSeekFrom { Start, End };
// Moves the file position `offset` bytes from the start or the end; the new
// position, or -1 with errno.
TFileOffset SeekFile(TFileDescriptor fd, TFileOffset offset, TSeekFrom from);

// Flushes the file's data (and what is needed to read it back) to disk.
bool SyncFileData(TFileDescriptor fd);

// Cuts the file to its first `size` bytes; false with errno.
bool TruncateFile(TFileDescriptor fd, TFileOffset size);

// Writes every byte; false with errno on a failure (EIO when nothing more
// could be written).
bool WriteAll(TFileDescriptor fd, const void* data, size_t size);
