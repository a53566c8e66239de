#include "platform/FolderEntryRemoval.h"

#include <windows.h>

#include "platform/FolderWalk.h"
#include "platform/windows/SystemFiles.h"
#include "platform/windows/WideText.h"

namespace {

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// Through a handle of the entry itself, a link opened as the link, so that
// what is removed is what was listed: a folder put in the entry's place
// meanwhile stays, and a link goes without its target. A system that opens
// a link's target all the same (Wine does) shows it by the handle's name,
// and the entry is then left alone.
void RemoveEntry(const std::wstring& path) {
  const TFileHandle entry =
      DescriptorOf(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry || !SameName(PathOfOpenFile(entry.Get()), path)) return;
  const HANDLE handle = SystemHandle(entry.Get());
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return;
  const DWORD attributes = basic.FileAttributes;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
  // A read-only entry refuses its removal until the attribute is gone.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO writable{};  // times of 0: left as they are
    writable.FileAttributes = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &writable, sizeof writable);
  }
  RemoveOpenFile(entry.Get());
}

}  // namespace

void RemoveFolderEntries(const std::string& folder, const std::function<bool(std::string_view)>& matches) {
  const TFileHandle dir = OpenFolder(folder);
  if (!dir) return;
  const std::wstring base = PathOfOpenFile(dir.Get());
  if (base.empty()) return;
  WIN32_FIND_DATAW entry;
  const HANDLE listing =
      FindFirstFileExW((base + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L".." || !matches(Utf8Text(name))) continue;
    RemoveEntry(base + L"\\" + name);
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
}
