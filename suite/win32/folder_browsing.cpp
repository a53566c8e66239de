/*
 * Runs the shell's modal folder dialog and turns the picked item into a UTF-8 path. The start
 * folder travels as a wide string through lParam to the callback, which selects it once the dialog
 * is up. One buffer from the shell's allocator takes first the display name, then the path.
 * `folder` is written only after every step has succeeded.
 */
#include "suite/win32/folder_browsing.h"

#include <shlobj.h>

#include <memory>

#include "platform/windows/WideText.h"

namespace {

constexpr UINT kBufferBytes = 520;  // MAX_PATH UTF-16 units

struct TReleaseMalloc {
  void operator()(IMalloc* shell_malloc) const { shell_malloc->Release(); }
};

}  // namespace

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM argument, LPARAM start_folder) {
  if (message == BFFM_INITIALIZED) {
    // TRUE marks start_folder as a path string rather than an item list. It points into the
    // caller's `start`, which outlives the modal dialog.
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start_folder);
  } else if (message == BFFM_SELCHANGED) {
    wchar_t path[MAX_PATH] = L"";
    if (!SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(argument), path)) path[0] = L'\0';
    SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
  }
  return 0;
}

bool BrowseForFolder(HWND owner, std::string& folder, const std::string& title) {
  IMalloc* raw_malloc = nullptr;
  if (FAILED(SHGetMalloc(&raw_malloc)) || !raw_malloc) return false;
  const std::unique_ptr<IMalloc, TReleaseMalloc> shell_malloc(raw_malloc);
  const auto free_with_shell = [&](void* block) { shell_malloc->Free(block); };
  // Declared after the allocator and the deleter, so the block is freed before the allocator is
  // released.
  const std::unique_ptr<wchar_t, decltype(free_with_shell)> buffer(
      static_cast<wchar_t*>(shell_malloc->Alloc(kBufferBytes)), free_with_shell);
  if (!buffer) return false;
  buffer.get()[0] = L'\0';

  const std::wstring start = WideText(folder);
  const std::wstring caption = WideText(title);
  BROWSEINFOW description{};
  description.hwndOwner = owner;
  description.pidlRoot = nullptr;
  description.pszDisplayName = buffer.get();
  description.lpszTitle = caption.c_str();
  description.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  description.lpfn = BrowseCallback;
  description.lParam = reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&description);
  if (!chosen) return false;
  // An item without a file-system path (the computer itself) names no folder to install into.
  const bool has_path = SHGetPathFromIDListW(chosen, buffer.get());
  // The caller owns the returned item list; freeing it before the test below covers both returns.
  shell_malloc->Free(chosen);
  if (!has_path) return false;
  folder = Utf8Text(buffer.get());
  return true;
}
