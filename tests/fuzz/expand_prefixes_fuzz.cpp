// Location prefixes on arbitrary text. The first line is the value of the
// environment variable behind {PF}, so folders that name prefixes themselves
// (also {PF}) are tried; the rest is the text to expand.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/PrefixScan.h"
#include "engine/UpdateEngine.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string folder(input.substr(0, newline == std::string_view::npos ? 0 : newline));
  std::string text(newline == std::string_view::npos ? input : input.substr(newline + 1));
  if (folder.find('\0') != std::string::npos) folder.clear();  // not an environment value
  setenv("ProgramFiles", folder.c_str(), 1);

  static TUpdateEngine engine;
  std::string expanded = engine.ExpandPrefixes(text);
  Check(expanded.size() <= text.size() + kMaxInsertedPrefixText);
  if (text.find('{') == std::string::npos) Check(expanded == UsePlatformSeparators(text));

  // With no folder for any name the text comes back as it is.
  Check(ScanLocationPrefixes(text, [](const std::string&) { return std::string(); }) == text);

  std::string name = engine.URLtoFile(text);
  Check(name.find_first_of("/\\?") == std::string::npos);
  std::string host = TUpdateEngine::URLToDomain(text);
  Check(host.find_first_of("/\\") == std::string::npos && host.size() <= text.size());
  std::string proxied = TUpdateEngine::MakeProxyUrl(text, "user@x", "p/w");
  Check(proxied == text || proxied.rfind("http://user%40x:p%2Fw@", 0) == 0);
  return 0;
}
