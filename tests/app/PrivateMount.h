#pragma once
// A file system mounted over a test's folder, seen only by the test: the
// calling thread moves into a mount namespace of its own, whose mounts never
// reach the machine's. Root ignores permission bits, so a folder that must
// refuse writes to everyone is a read-only or a full file system instead.
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

class TPrivateMount {
 public:
  // Null when this process may not have mounts of its own; `why` says why.
  static std::optional<TPrivateMount> Tmpfs(const std::string& folder, unsigned long flags,
                                            const std::string& options, std::string& why) {
    if (!EnterOwnNamespace(why)) return std::nullopt;
    if (mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) != 0) {
      why = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
      return std::nullopt;
    }
    return TPrivateMount(folder);
  }
  TPrivateMount(TPrivateMount&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }
  TPrivateMount& operator=(TPrivateMount&& other) noexcept {
    Unmount();
    folder_ = std::move(other.folder_);
    other.folder_.clear();
    return *this;
  }
  ~TPrivateMount() { Unmount(); }

 private:
  explicit TPrivateMount(std::string folder) : folder_(std::move(folder)) {}
  void Unmount() {
    if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
    folder_.clear();
  }

  // Once per process: the namespace stays the test thread's until it ends.
  static bool EnterOwnNamespace(std::string& why) {
    static const std::string failure = [] {
      if (unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace of its own: ") + std::strerror(errno);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
      return std::string();
    }();
    why = failure;
    return failure.empty();
  }

  std::string folder_;
};
