/*
 * Lists what a control file makes clients download, without fetching anything. ServedFiles walks
 * the numbered package sections, then the text sections, then the dialog page, and passes each to
 * Add, which turns the section's keys into one entry. Add drops an address that yields no usable
 * file name, so callers need no check of their own.
 */
#include "tools/release/ServedFiles.h"

#include <set>

#include "platform/AsciiText.h"

namespace {

// Expects a name already in lower case; a prefix is enough, so the language part that follows does
// not matter.
bool IsTextSection(std::string_view lower) {
  return lower.starts_with("whatsnew") || lower.starts_with("eula");
}

void Add(std::vector<TServedFile>& files, const TControlSection& keys, std::string section, std::string key,
         std::string_view digest_key, std::string_view size_key = {}) {
  std::string address = keys.ReadText(key);
  std::string name = ServedName(address);
  if (name.empty() || name == "." || name == "..") return;
  files.push_back({std::move(section), std::move(key), std::move(address), std::move(name),
                   keys.ReadText(digest_key), size_key.empty() ? -1 : keys.ReadInteger(size_key, -1)});
}

// The deltas offered beside a package are served as it is.
void AddDeltas(std::vector<TServedFile>& files, const TControlSection& keys, const std::string& section) {
  // Numbering has to start at 1 and have no gap: with delta1url and delta3url present, the loop
  // ends at the absent delta2url.
  for (int n = 1;; ++n) {
    const std::string key = "delta" + std::to_string(n);
    if (!keys.Find(key + "url")) return;
    Add(files, keys, section, key + "url", key + "sha256", key + "filesize");
  }
}

}  // namespace

std::string ServedName(std::string_view address) {
  // The query goes first, since it may hold a slash itself: "files/setup.exe?from=a/b" gives
  // "setup.exe", not "b".
  address = address.substr(0, address.find_first_of("?#"));
  const size_t slash = address.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

std::vector<TServedFile> ServedFiles(const TControlFileIni& ini) {
  std::vector<TServedFile> files;
  const int32_t count = ini.ReadInteger("files", "count", 0);
  for (int32_t n = 1; n <= count; ++n) {
    const std::string section = "file" + std::to_string(n);
    if (!ini.HasSection(section)) continue;
    Add(files, ini.Section(section), section, "url", "sha256", "filesize");
    AddDeltas(files, ini.Section(section), section);
  }
  std::set<std::string> texts;
  for (const IniFile::Section& found : ini.Sections()) {
    const std::string section = ToLowerAscii(found.name);
    // A repeated section, in whatever letter case, is listed once.
    if (IsTextSection(section) && texts.insert(section).second)
      Add(files, ini.Section(section), section, "file", "sha256");
  }
  if (ini.HasSection("action")) Add(files, ini.Section("action"), "action", "htmldlg", "htmldlgsha256");
  return files;
}
