#pragma once
#include <cstdint>
#include <optional>
#include <string>

// An exclusive lock on a file, held by one object in one process at a time.
// The system drops it when the process ends, however it ends, so a killed
// holder never leaves it taken; programs the holder starts do not inherit it.
// It stands for something else (what the file is named for), not for the
// file's bytes: the file stays, empty, for the next holder.
class TFileLock {
 public:
  // Creates the file when it is missing (readable and writable by its owner
  // only) and takes the lock. No lock when someone else holds it; throws
  // std::system_error naming the file when it cannot be opened or locked.
  static std::optional<TFileLock> TryAcquire(const std::string& path);

  TFileLock(TFileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  TFileLock& operator=(TFileLock&& other) noexcept {
    if (this != &other) {
      Release();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  ~TFileLock() { Release(); }

 private:
  static constexpr intptr_t kNone = -1;
  explicit TFileLock(intptr_t handle) : handle_(handle) {}
  void Release();  // each system's own close

  intptr_t handle_ = kNone;  // the open file: a descriptor, or a Windows handle
};
