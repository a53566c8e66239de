#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ReleaseBackup.h"

// Downloaded files waiting to replace their targets, placed together so that
// the flushes are paid once for all: every file reaches the disk before any
// of them takes its target's name, each target is the old or the new file
// after a crash at any moment, and each folder that changed is flushed once.
// Files go in the order they were added (the later of two for one target
// wins).
class TPendingPlacements {
 public:
  // Called with a file that could not be placed; it then stays where it was.
  using TFailure = std::function<void(const std::string& source, const std::string& target)>;

  // Called with the targets before any of them is replaced; when it throws,
  // none is.
  using TBeforePlacing = std::function<void(const std::vector<TPlacedFile>& targets)>;

  // `sha256`: the new file's digest where it is known, else empty.
  void Add(const std::string& source, const std::string& target, const std::string& sha256 = {});
  bool Empty() const { return moves_.empty(); }
  size_t Count() const { return moves_.size(); }
  // True when `source` waits to be moved: a file fetched to its path would take its place.
  bool Holds(const std::string& source) const;
  // Places every file added so far; false when one failed.
  bool Place(const TFailure& failed, const TBeforePlacing& before = {});

 private:
  struct TMove {
    std::string source;
    TPlacedFile target;
  };
  std::vector<TMove> moves_;
};
