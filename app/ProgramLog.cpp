#include "app/ProgramLog.h"

#include <optional>
#include <system_error>

#include "platform/CurrentFolder.h"
#include "platform/FileIO.h"
#include "platform/FilePlacement.h"
#include "platform/KnownFolders.h"
#include "platform/PathRoutines.h"

std::string DefaultLogFile() {
  const std::string state = UserStateFolder();
  if (state.empty()) return {};
  return WithTrailingDelimiter(WithTrailingDelimiter(state) + "kvupdate") + "KVUpdate.log";
}

bool RotateLogFile(const std::string& path, uint64_t bound) {
  const std::optional<TFileInfo> info = PathInfo(path);
  if (!info || info->kind != TFileKind::Regular || info->size < bound) return true;
  try {
    // Only a step on the log's way: a crash between the two names loses nothing worth a flush.
    ReplaceFile(path, path + kRotatedLogSuffix, TPlacementFlush::kNothing);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::string PrepareLogFile(const std::string& chosen) {
  std::string path = chosen.empty() ? DefaultLogFile() : chosen;
  if (path.empty()) return {};
  // A bare name would be the engine's name for a file in the Documents folder.
  if (!IsAbsolutePath(path)) path = WithTrailingDelimiter(CurrentFolder()) + path;
  RotateLogFile(path);
  return path;
}
