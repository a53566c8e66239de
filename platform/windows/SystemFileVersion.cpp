#include <windows.h>

#include <vector>

#include "platform/PathText.h"
#include "platform/VersionResource.h"
#include "platform/windows/SystemFiles.h"

namespace {

constexpr DWORD kFixedInfoSignature = 0xFEEF04BD;

// The version calls load the file as a data library; its name goes in the
// ordinary form whenever that is short enough for them.
std::wstring NameForTheLoader(std::wstring name) {
  if (name.starts_with(L"\\\\?\\UNC\\"))
    name = L"\\\\" + name.substr(8);
  else if (name.starts_with(L"\\\\?\\"))
    name = name.substr(4);
  return name;
}

std::optional<PeFixedFileVersion> AskTheSystem(const std::wstring& name) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> info(size);
  if (!GetFileVersionInfoW(name.c_str(), 0, size, info.data())) return std::nullopt;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\", &value, &length) || !value || length < sizeof(VS_FIXEDFILEINFO))
    return std::nullopt;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  if (fixed->dwSignature != kFixedInfoSignature) return std::nullopt;
  return PeFixedFileVersion{fixed->dwFileVersionMS, fixed->dwFileVersionLS};
}

}  // namespace

std::optional<PeFixedFileVersion> SystemFileVersion(const std::filesystem::path& file) {
  TFileInfo info;
  TFileHandle in = OpenRegularFileForReading(Utf8Path(file), &info);
  if (!in) return std::nullopt;
  return SystemFileVersion(in.Get(), info.size);
}

// Asked by the open file's own name, so that the answer is about this file
// even when its path named it through a link.
std::optional<PeFixedFileVersion> SystemFileVersion(TFileDescriptor fd, uint64_t) {
  std::wstring name = PathOfOpenFile(fd);
  if (name.empty()) return std::nullopt;
  std::wstring short_name = NameForTheLoader(name);
  if (short_name.size() < MAX_PATH) return AskTheSystem(short_name);
  return AskTheSystem(name);
}
