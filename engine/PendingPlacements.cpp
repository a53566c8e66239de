/*
 * Collects source files with their targets and replaces the targets as one batch. Place flushes
 * all the sources, lets the caller's hook see the targets, replaces them one by one, then syncs
 * the parent folders. A std::system_error from the flush or the hook fails the whole batch, while
 * one from a single replacement fails only that file and the rest go on.
 */
#include "engine/PendingPlacements.h"

#include <set>
#include <system_error>

#include "platform/FilePlacement.h"
#include "platform/PathRoutines.h"

void TPendingPlacements::Add(const std::string& source, const std::string& target,
                             const std::string& sha256) {
  moves_.push_back({source, {target, sha256}});
}

bool TPendingPlacements::Holds(const std::string& source) const {
  for (const auto& move : moves_)
    if (move.source == source) return true;
  return false;
}

bool TPendingPlacements::Place(const TFailure& failed, const TBeforePlacing& before) {
  // The queue is emptied before anything can fail, so a file reported to `failed` is not tried
  // again by a later Place unless it is added again.
  const auto moves = std::move(moves_);
  moves_.clear();
  if (moves.empty()) return true;
  std::vector<std::string> sources;
  std::vector<TPlacedFile> targets;
  for (const auto& move : moves) {
    sources.push_back(move.source);
    targets.push_back(move.target);
  }
  try {
    FlushFilesTogether(sources);
    if (before) before(targets);
  } catch (const std::system_error&) {
    // Not one of them is known to be on disk, or kept what it replaces: none takes a target's name.
    for (const auto& move : moves) failed(move.source, move.target.path);
    return false;
  }
  bool all = true;
  std::set<std::string> folders;
  for (const auto& [source, target] : moves) {
    try {
      ReplaceFile(source, target.path, TPlacementFlush::kSourceFlushed);
      const std::string folder = ParentFolder(target.path);
      folders.insert(folder.empty() ? "." : folder);
    } catch (const std::system_error&) {
      failed(source, target.path);
      all = false;
    }
  }
  for (const std::string& folder : folders) SyncFolder(folder);
  return all;
}
