/*
 * Finds a program by trying its name in a list of folders, in order. PathFolders can supply such a
 * list from PATH; FindProgramIn joins each folder with the name and lets IsExecutableFile judge
 * the result by its extension and attributes. The first match wins, and an empty string means
 * there was none.
 */
#include "platform/ProgramSearch.h"

#include <windows.h>

#include <cctype>

#include "platform/CurrentFolder.h"
#include "platform/windows/SystemFiles.h"
#include "platform/windows/WideText.h"

// Windows starts only its own program files: a name without an extension is
// looked for with ".exe", as the system itself does.

namespace {

// `end` must be given in lower case, since only the characters of `text` are lowered.
bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
  return true;
}

std::string SystemFolderPath() {
  wchar_t path[MAX_PATH];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? Utf8Text(std::wstring_view(path, n)) : std::string();
}

}  // namespace

bool IsExecutableFile(const std::string& path) {
  if (!EndsWithIgnoringCase(path, ".exe") && !EndsWithIgnoringCase(path, ".com")) return false;
  const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> PathFolders() {
  const wchar_t* path = _wgetenv(L"PATH");
  std::vector<std::string> folders;
  if (!path) {
    if (std::string system = SystemFolderPath(); !system.empty()) folders.push_back(std::move(system));
    return folders;
  }
  std::string_view dirs;
  const std::string text = Utf8Text(path);
  dirs = text;
  while (true) {
    const size_t semicolon = dirs.find(';');
    const std::string_view dir = dirs.substr(0, semicolon);
    // An empty entry stands for the current folder: "C:\a;;D:\b" gives three folders, the middle
    // one being the current folder.
    folders.push_back(dir.empty() ? CurrentFolder() : std::string(dir));
    if (semicolon == std::string_view::npos) return folders;
    dirs.remove_prefix(semicolon + 1);
  }
}

std::string FindProgramIn(std::string_view name, const std::vector<std::string>& folders) {
  if (name.empty()) return {};
  // A dot anywhere in the name rules out the attempt with ".exe" added: "tool" can find
  // "tool.exe", while "tool.v2" is tried only as it stands.
  const bool has_extension = name.find('.') != std::string_view::npos;
  for (const std::string& folder : folders) {
    std::string candidate = folder;
    if (candidate.empty() || (candidate.back() != '\\' && candidate.back() != '/')) candidate += '\\';
    candidate += name;
    if (IsExecutableFile(candidate)) return candidate;
    if (!has_extension && IsExecutableFile(candidate + ".exe")) return candidate + ".exe";
  }
  return {};
}
