/*
 * Keeps the state of an update in a small text file, with the state on the first line and the
 * control file address on the second. The two marking functions replace the whole file; the check
 * looks at the address alone, while the helper's end looks at the state alone.
 */
#include "engine/UnfinishedUpdate.h"

#include <unistd.h>

#include <optional>

#include "platform/AtomicFile.h"
#include "platform/FileBytes.h"
#include "platform/FileIO.h"
#include "platform/FilePlacement.h"
#include "platform/PathText.h"

namespace {

constexpr const char* kUnfinished = "unfinished";
constexpr const char* kHandedOver = "handed over";

std::string MarkPath(const std::string& folder) { return folder + kUnfinishedUpdateMarkName; }

// The state line and the address line; none when there is no readable mark.
std::optional<std::pair<std::string, std::string>> ReadMark(const std::string& folder) {
  const std::optional<std::string> text = ReadFileBounded(PathFromUtf8(MarkPath(folder)), 64 << 10);
  if (!text) return std::nullopt;
  const size_t end = text->find('\n');
  if (end == std::string::npos) return std::nullopt;
  // For "unfinished\n" the break is at 10, so the address starts at 11; one closing line break is
  // dropped so that it compares equal to the url written.
  std::string url = text->substr(end + 1);
  if (!url.empty() && url.back() == '\n') url.pop_back();
  return std::make_pair(text->substr(0, end), url);
}

void WriteMark(const std::string& folder, const char* state, const std::string& url) {
  WriteFileAtomically(PathFromUtf8(MarkPath(folder)), std::string(state) + "\n" + url + "\n");
}

}  // namespace

void MarkUpdateUnfinished(const std::string& folder, const std::string& url) {
  WriteMark(folder, kUnfinished, url);
}

void MarkUpdateHandedOver(const std::string& folder, const std::string& url) {
  WriteMark(folder, kHandedOver, url);
}

bool UpdateIsUnfinished(const std::string& folder, const std::string& url) {
  const auto mark = ReadMark(folder);
  // The state is ignored: an update handed over still counts as unfinished until its mark is
  // removed.
  return mark && mark->second == url;
}

void RemoveUnfinishedUpdateMark(const std::string& folder) {
  // Flushing the folder makes the deletion last; otherwise the mark could reappear after a power
  // failure.
  if (RemoveFile(MarkPath(folder))) SyncFolder(folder);
}

void EndHandedOverUpdate(const std::string& folder) {
  const auto mark = ReadMark(folder);
  if (mark && mark->first == kHandedOver) RemoveUnfinishedUpdateMark(folder);
}
