#include "engine/PendingPlacements.h"

#include <set>
#include <system_error>

#include "platform/FilePlacement.h"
#include "platform/PathRoutines.h"

void TPendingPlacements::Add(const std::string& source, const std::string& target) {
  moves_.emplace_back(source, target);
}

bool TPendingPlacements::Holds(const std::string& source) const {
  for (const auto& move : moves_)
    if (move.first == source) return true;
  return false;
}

bool TPendingPlacements::Place(const TFailure& failed) {
  const auto moves = std::move(moves_);
  moves_.clear();
  if (moves.empty()) return true;
  std::vector<std::string> sources;
  for (const auto& move : moves) sources.push_back(move.first);
  try {
    FlushFilesTogether(sources);
  } catch (const std::system_error&) {
    // Not one of them is known to be on disk: none takes a target's name.
    for (const auto& [source, target] : moves) failed(source, target);
    return false;
  }
  bool all = true;
  std::set<std::string> folders;
  for (const auto& [source, target] : moves) {
    try {
      ReplaceFile(source, target, TPlacementFlush::kSourceFlushed);
      const std::string folder = ParentFolder(target);
      folders.insert(folder.empty() ? "." : folder);
    } catch (const std::system_error&) {
      failed(source, target);
      all = false;
    }
  }
  for (const std::string& folder : folders) SyncFolder(folder);
  return all;
}
