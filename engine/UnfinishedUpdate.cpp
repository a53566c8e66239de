/*
 * Keeps one small text file per download folder that records how far an update has come. The two
 * Mark functions write the same path, so handing over replaces the unfinished state. The queries
 * keep nothing in memory: each reads the file afresh through ReadMark, and an absent or unreadable
 * mark answers false or empty.
 */
#include "engine/UnfinishedUpdate.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FileBytes.h"
#include "platform/FileIO.h"
#include "platform/FilePlacement.h"
#include "platform/PathText.h"

namespace {

constexpr const char* kUnfinished = "unfinished";
// Compared with the text on disk: after a change here, marks already written would count as cut
// off.
constexpr const char* kHandedOver = "handed over";

std::string MarkPath(const std::string& folder) { return folder + kUnfinishedUpdateMarkName; }

struct TMark {
  std::string state, url;
  std::string backup;  // the folder holding the update's backup journal; empty: none
};

// The state line, the address line and the backup line; none when there is no readable mark.
std::optional<TMark> ReadMark(const std::string& folder) {
  const std::optional<std::string> text = ReadFileBounded(PathFromUtf8(MarkPath(folder)), 64 << 10);
  if (!text) return std::nullopt;
  std::vector<std::string> lines;
  // Only text ended by a newline counts as a line, so "unfinished\nU" yields one line and no mark,
  // while "unfinished\nU\n" yields a mark with an empty backup.
  for (size_t start = 0, end; (end = text->find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text->substr(start, end - start));
  if (lines.size() < 2) return std::nullopt;
  return TMark{lines[0], lines[1], lines.size() > 2 ? lines[2] : ""};
}

// Neither url nor backup may contain a newline, since ReadMark splits on it.
void WriteMark(const std::string& folder, const char* state, const std::string& url,
               const std::string& backup) {
  WriteFileAtomically(PathFromUtf8(MarkPath(folder)),
                      std::string(state) + "\n" + url + "\n" + (backup.empty() ? "" : backup + "\n"));
}

}  // namespace

void MarkUpdateUnfinished(const std::string& folder, const std::string& url, const std::string& backup) {
  WriteMark(folder, kUnfinished, url, backup);
}

void MarkUpdateHandedOver(const std::string& folder, const std::string& url, const std::string& backup) {
  WriteMark(folder, kHandedOver, url, backup);
}

bool UpdateIsUnfinished(const std::string& folder, const std::string& url) {
  const auto mark = ReadMark(folder);
  // The state is ignored: a handed-over update still counts until its mark is removed.
  return mark && mark->url == url;
}

void RemoveUnfinishedUpdateMark(const std::string& folder) {
  if (RemoveFile(MarkPath(folder))) SyncFolder(folder);
}

void EndHandedOverUpdate(const std::string& folder) {
  const auto mark = ReadMark(folder);
  if (mark && mark->state == kHandedOver) RemoveUnfinishedUpdateMark(folder);
}

bool UpdateWasCutOff(const std::string& folder) {
  const auto mark = ReadMark(folder);
  // Any state but the handed-over one counts, even an unknown text.
  return mark && mark->state != kHandedOver;
}

std::string MarkedBackupFolder(const std::string& folder) {
  const auto mark = ReadMark(folder);
  return mark ? mark->backup : std::string();
}
