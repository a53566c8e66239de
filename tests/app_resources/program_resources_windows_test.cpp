// What Windows reads from the program file itself: its manifest, icon and
// version, read back from the built program through the system's calls.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shlwapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/resources/windows/ResourceIds.h"
#include "platform/VersionResource.h"
#include "platform/windows/WideText.h"
#include "tests/support/HostPath.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::wstring kProgram = WideText(KV_PROGRAM_FILE);

struct ModuleCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using ModulePtr = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

ModulePtr LoadResources() {
  return ModulePtr(
      LoadLibraryExW(kProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

std::string ResourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const char* bytes = static_cast<const char*>(LockResource(loaded));
  return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
}

std::vector<std::wstring> ResourceNames(HMODULE module, LPCWSTR type) {
  std::vector<std::wstring> names;
  EnumResourceNamesW(
      module, type,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
        auto* list = reinterpret_cast<std::vector<std::wstring>*>(param);
        list->push_back(IS_INTRESOURCE(name) ? std::to_wstring(reinterpret_cast<uintptr_t>(name)) : name);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&names));
  return names;
}

// The version of the common controls that the program's manifest gives it.
TEST(ProgramResources, TheManifestGivesTheCommonControlsOfVersion6) {
  ModulePtr module = LoadResources();
  ASSERT_TRUE(module) << GetLastError();
  // One manifest only: a second one of the toolchain's would be the one used.
  EXPECT_THAT(ResourceNames(module.get(), RT_MANIFEST), ElementsAre(L"1"));
  const std::string manifest = ResourceBytes(module.get(), RT_MANIFEST, MAKEINTRESOURCEW(1));
  EXPECT_THAT(manifest, HasSubstr(R"(level="asInvoker")"));
  EXPECT_THAT(manifest, HasSubstr(">PerMonitorV2"));

  // The system takes the manifest as the program's activation context and
  // finds the common controls of version 6 for its dependency.
  ACTCTXW context{};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = kProgram.c_str();
  context.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE activation = CreateActCtxW(&context);
  ASSERT_NE(activation, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD dependency = 2;  // the first after the program's own assembly
  SIZE_T size = 0;
  QueryActCtxW(0, activation, &dependency, AssemblyDetailedInformationInActivationContext, nullptr, 0, &size);
  std::vector<char> details(size);
  ASSERT_TRUE(QueryActCtxW(0, activation, &dependency, AssemblyDetailedInformationInActivationContext,
                           details.data(), details.size(), &size))
      << GetLastError();
  const auto* assembly =
      reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(details.data());
  const std::string identity = Utf8Text(assembly->lpAssemblyEncodedAssemblyIdentity);
  EXPECT_THAT(identity, HasSubstr("Microsoft.Windows.Common-Controls"));
  EXPECT_THAT(identity, HasSubstr("version=\"6."));

  if (!UnderWine()) {
    // Wine's common controls are one module for every caller.
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(activation, &cookie));
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    DLLVERSIONINFO version{};
    version.cbSize = sizeof version;
    auto get_version = reinterpret_cast<DLLGETVERSIONPROC>(
        reinterpret_cast<void*>(GetProcAddress(controls, "DllGetVersion")));
    ASSERT_NE(get_version, nullptr);
    EXPECT_EQ(get_version(&version), S_OK);
    EXPECT_EQ(version.dwMajorVersion, 6u);
    FreeLibrary(controls);
    DeactivateActCtx(0, cookie);
  }
  ReleaseActCtx(activation);
}

// The colour of the icon's pixel at (x, y) of its `size` x `size` image, as
// 0xAARRGGBB.
uint32_t IconPixel(HICON icon, int size, int x, int y) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = size;
  format.bmiHeader.biHeight = -size;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> pixels(size_t(size) * size);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, size, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return rows == size ? pixels[size_t(y) * size + x] : 0;
}

bool Near(uint32_t pixel, uint32_t colour) {
  for (int shift : {0, 8, 16, 24})
    if (std::abs(int((pixel >> shift) & 0xff) - int((colour >> shift) & 0xff)) > 48) return false;
  return true;
}

// The icon holds the sizes the system shows (its directory gives 0 for 256),
// each of them the window's picture: a blue disc around a yellow arrow.
TEST(ProgramResources, TheIconIsTheWindowsPictureInEverySize) {
  ModulePtr module = LoadResources();
  ASSERT_TRUE(module);
  const std::string group = ResourceBytes(module.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(KV_IDI_PROGRAM));
  ASSERT_GE(group.size(), 6u);
  uint16_t count = 0;
  std::memcpy(&count, group.data() + 4, 2);
  constexpr size_t kEntry = 14;  // GRPICONDIRENTRY
  ASSERT_EQ(group.size(), 6 + count * kEntry);
  std::vector<int> widths;
  for (size_t i = 0; i < count; ++i) widths.push_back(uint8_t(group[6 + i * kEntry]));
  EXPECT_THAT(widths, ElementsAre(16, 24, 32, 48, 0));

  // Points of the 256-pixel picture: in the arrow, in the disc, outside it.
  constexpr uint32_t kYellow = 0xffffd24a, kBlue = 0xff1f5fa8, kClear = 0;
  struct Point {
    int x, y;
    uint32_t colour;
  } points[] = {{128, 100, kYellow}, {128, 24, kBlue}, {4, 4, kClear}};
  for (int size : {32, 48, 256}) {
    SCOPED_TRACE(size);
    HICON icon = static_cast<HICON>(
        LoadImageW(module.get(), MAKEINTRESOURCEW(KV_IDI_PROGRAM), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << GetLastError();
    for (const Point& p : points) {
      const uint32_t pixel = IconPixel(icon, size, p.x * size / 256, p.y * size / 256);
      EXPECT_TRUE(Near(pixel, p.colour)) << std::hex << pixel << " at " << p.x << "," << p.y;
    }
    DestroyIcon(icon);
  }
}

// The version the system shows is the project's, and the engine's own reader
// of version resources (which a release's newversion is compared with) agrees.
TEST(ProgramResources, TheVersionIsTheProjects) {
  unsigned parts[3] = {};
  ASSERT_EQ(std::sscanf(KV_PROJECT_VERSION, "%u.%u.%u", &parts[0], &parts[1], &parts[2]), 3);
  const PeFixedFileVersion expected{(parts[0] << 16) | parts[1], parts[2] << 16};
  for (const auto& read : {SystemFileVersion(kProgram), ReadPeFileVersion(kProgram)}) {
    ASSERT_TRUE(read);
    EXPECT_EQ(read->file_version_ms, expected.file_version_ms);
    EXPECT_EQ(read->file_version_ls, expected.file_version_ls);
  }

  DWORD ignored = 0;
  std::vector<char> info(GetFileVersionInfoSizeW(kProgram.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(kProgram.c_str(), 0, DWORD(info.size()), info.data()));
  auto text = [&](const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
      return std::string();
    return Utf8Text(std::wstring_view(value, length ? length - 1 : 0));
  };
  EXPECT_EQ(text(L"ProductName"), "Korvel Update");
  EXPECT_EQ(text(L"OriginalFilename"), "KVUpdate.exe");
  EXPECT_EQ(text(L"ProductVersion"), KV_PROJECT_VERSION);
}

}  // namespace
