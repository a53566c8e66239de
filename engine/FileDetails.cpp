// The file list of an update: filled from the control file's file sections,
// then pruned to the files that really need replacing.
#include <set>

#include "engine/ControlFileIni.h"
#include "engine/DeltaOffers.h"
#include "engine/LastUpdateStore.h"
#include "engine/PartialDownloads.h"
#include "engine/UpdateEngine.h"
#include "platform/AsciiText.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"

namespace {

// A count beyond this is no real release: read like any other value the key
// cannot hold, so that a stray number cannot make the list fill all memory.
constexpr int32_t kMaxFileSections = 100'000;

void ReadFileSection(TUpdateEngine& engine, const TControlSection& section, TFileDescription& item) {
  item.URL = engine.ExpandPrefixes(section.ReadText("url"));
  item.LocalVersion = engine.ExpandPrefixes(section.ReadText("localversion"));
  item.NewVersion = section.ReadText("newversion");
  item.NewSize = section.ReadInteger("newsize", 0);
  item.NewCheckSum = section.ReadInteger("newchecksum", -1);
  item.NewCustomVer = section.ReadText("customversion");
  item.NewDate = section.ReadText("date");
  item.NewTime = section.ReadText("time");
  item.Description = section.ReadText("descr");
  item.TargetDir = WithTrailingDelimiter(engine.ExpandPrefixes(section.ReadText("targetdir")));
  item.Compressed = section.ReadFlag("compressed", false);
  item.FileSize = section.ReadInteger("filesize", 0);
  item.Mandatory = section.ReadFlag("mandatory", false);
  item.Preselect = section.ReadFlag("preselect", true);
  item.Hidden = section.ReadFlag("hidden", false);
  item.Sha256 = section.ReadText("sha256");
  item.Deltas = ReadDeltaOffers(section, [&](const std::string& url) { return engine.ExpandPrefixes(url); });
}

}  // namespace

int TUpdateEngine::GetFileDetails() {
  FFileList.Clear();
  TControlFileIni ini = TControlFileIni::Open(PathFromUtf8(FControlFileName));
  int32_t count = ini.ReadInteger("files", "count", 0);
  if (count > kMaxFileSections) count = 0;
  if (count > 0) {
    Report(msgFoundFileUpdate);
    for (int32_t n = 1; n <= count; ++n)
      ReadFileSection(*this, ini.Section("file" + std::to_string(n)), FFileList.Add());
  }
  // A part kept of a file that this release does not name will never be finished.
  std::set<std::string> addresses;
  for (int i = 0; i < FFileList.Count(); ++i) addresses.insert(FFileList[i].URL);
  RemovePartialDownloadsExcept(addresses);
  return count;
}

int TUpdateEngine::ProcessFileDetails() {
  // The release's mark of our own tool holds for its files' times too.
  const TFileTimeZone zone =
      EqualsIgnoreAsciiCase(
          TControlFileIni::Open(PathFromUtf8(FControlFileName)).ReadText("update", "timezone"), "UTC")
          ? TFileTimeZone::utc
          : TFileTimeZone::local;
  FFileList.RemoveWhere([this, zone](TFileDescription& item) {
    std::string nv = item.NewVersion, lv = item.LocalVersion;
    std::string shown = HideURLInLogFile ? URLtoFile(item.URL) : item.URL;
    shown.append("[").append(lv).append(",nv=").append(nv).append(",nd=").append(item.NewDate);
    shown.append(",ns=").append(std::to_string(item.NewSize)).append(",nc=");
    Report(msgProcessingFile, shown.append(std::to_string(item.NewCheckSum)).append("]"));
    if (!lv.empty() && !item.NewDate.empty()) {
      auto written = FileLastWrite(lv, zone);
      return written && *written >= ControlDateTime(item.NewDate, item.NewTime);
    }
    if (!IsNewVersion(nv, lv, item.NewSize, item.NewCheckSum)) {
      // Only this file is not new, not the release: a plain log line.
      DoStatus(msgNoNewVersion, "", skLogLine, ecNone);
      return true;
    }
    bool is_new = true;
    if (OnFileVersionCheck && !item.NewCustomVer.empty())
      OnFileVersionCheck(*this, item.NewCustomVer, lv, is_new);
    return !is_new;
  });

  if (OnGetFileList) {
    TStringList list;
    for (int i = 0; i < FFileList.Count(); ++i) list.push_back(FFileList[i].Description);
    OnGetFileList(*this, list);
    // Entries pair with items by position in the list the handler gave back:
    // an emptied entry removes its item unless the item is mandatory.
    size_t position = 0;
    FFileList.RemoveWhere([&](TFileDescription& item) {
      size_t entry = position++;
      return entry < list.size() && list[entry].empty() && !item.Mandatory;
    });
  }
  return FFileList.Count() > 0 ? srSuccess : srFailure;
}
