// What the update run reports about its surroundings at its start.
#include "engine/UpdateEngine.h"
#include "platform/SettingsStore.h"

namespace {

// The build's compiler and its major version, five characters: "GCC12".
#if defined(__clang__)
constexpr char kCompiler[] = "CLG";
constexpr int kCompilerMajor = __clang_major__;
#elif defined(__GNUC__)
constexpr char kCompiler[] = "GCC";
constexpr int kCompilerMajor = __GNUC__;
#else
constexpr char kCompiler[] = "CXX";
constexpr int kCompilerMajor = 20;
#endif

struct TIdeKey {
  const char* key;  // below the local machine's settings
  const char* code;
};

// Development environments that leave a key behind when installed.
constexpr TIdeKey kIdeKeys[16] = {
    {"Software\\GNU\\GCC\\10", "G10"},      {"Software\\GNU\\GCC\\11", "G11"},
    {"Software\\GNU\\GCC\\12", "G12"},      {"Software\\GNU\\GCC\\13", "G13"},
    {"Software\\GNU\\GCC\\14", "G14"},      {"Software\\GNU\\GCC\\15", "G15"},
    {"Software\\LLVM\\Clang\\13", "C13"},   {"Software\\LLVM\\Clang\\14", "C14"},
    {"Software\\LLVM\\Clang\\15", "C15"},   {"Software\\LLVM\\Clang\\16", "C16"},
    {"Software\\LLVM\\Clang\\17", "C17"},   {"Software\\LLVM\\Clang\\18", "C18"},
    {"Software\\Qt\\QtCreator\\9", "Q9"},   {"Software\\Qt\\QtCreator\\10", "Q10"},
    {"Software\\Qt\\QtCreator\\11", "Q11"}, {"Software\\Qt\\QtCreator\\12", "Q12"},
};

}  // namespace

std::string TUpdateEngine::GetIDE() {
  return std::string(kCompiler) + char('0' + kCompilerMajor / 10 % 10) + char('0' + kCompilerMajor % 10);
}

std::string TUpdateEngine::GetIEVersion() {
  auto key = TSettingsKey::Open(SettingsRoot::LocalMachine,
                                "Software\\Microsoft\\Internet Explorer\\Version Vector", false);
  if (!key) return "(not found)";
  return key->ReadOwnValue("IE").value_or("");
}

std::string TUpdateEngine::GetInstalledIDEs() {
  std::string codes;
  for (const TIdeKey& ide : kIdeKeys)
    if (TSettingsKey::Open(SettingsRoot::LocalMachine, ide.key, false)) codes += ide.code;
  return codes;
}
