#include "tools/release/ServedFiles.h"

#include <set>

#include "platform/AsciiText.h"

namespace {

bool IsTextSection(std::string_view lower) {
  return lower.starts_with("whatsnew") || lower.starts_with("eula");
}

void Add(std::vector<TServedFile>& files, const TControlSection& keys, std::string section, std::string key,
         std::string_view digest_key, bool sized) {
  std::string address = keys.ReadText(key);
  std::string name = ServedName(address);
  if (name.empty() || name == "." || name == "..") return;
  files.push_back({std::move(section), std::move(key), std::move(address), std::move(name),
                   keys.ReadText(digest_key), sized ? keys.ReadInteger("filesize", -1) : -1});
}

}  // namespace

std::string ServedName(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  const size_t slash = address.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

std::vector<TServedFile> ServedFiles(const TControlFileIni& ini) {
  std::vector<TServedFile> files;
  const int32_t count = ini.ReadInteger("files", "count", 0);
  for (int32_t n = 1; n <= count; ++n) {
    const std::string section = "file" + std::to_string(n);
    if (ini.HasSection(section)) Add(files, ini.Section(section), section, "url", "sha256", true);
  }
  std::set<std::string> texts;
  for (const IniFile::Section& found : ini.Sections()) {
    const std::string section = ToLowerAscii(found.name);
    if (IsTextSection(section) && texts.insert(section).second)
      Add(files, ini.Section(section), section, "file", "sha256", false);
  }
  if (ini.HasSection("action"))
    Add(files, ini.Section("action"), "action", "htmldlg", "htmldlgsha256", false);
  return files;
}
