#pragma once
// A disk whose power can be cut: powercut_fs over a folder that holds what
// was made durable, mounted in this process's own mount namespace.
#include <sys/types.h>

#include <filesystem>

// Gives this process a mount namespace of its own, so that its mounts stay
// its own; false where FUSE or mounting is not allowed.
bool OwnMountNamespace();

class TPoweredDisk {
 public:
  TPoweredDisk(std::filesystem::path backing, std::filesystem::path mounted);
  ~TPoweredDisk();

  // False when the file system did not come up.
  bool PowerOn();
  // A cut keeps only what was flushed; a clean shutdown keeps everything.
  void PowerOff(bool cut);

 private:
  std::filesystem::path backing_, mounted_;
  pid_t pid_ = -1;
};
