#include "platform/FileNameCase.h"

#include <windows.h>

#include "platform/windows/WideText.h"

std::string FoldFileNameCase(std::string_view name) {
  std::wstring wide = WideText(name);
  if (wide.empty()) return {};
  // The invariant upper-casing keeps every UTF-16 unit in its place, as the
  // file systems' comparison does.
  std::wstring folded(wide.size(), L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), int(wide.size()),
                              folded.data(), int(folded.size()), nullptr, nullptr, 0);
  if (n <= 0) return std::string(name);
  folded.resize(size_t(n));
  return Utf8Text(folded);
}
