// The settings ini reader on arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "platform/IniFile.h"
#include "platform/TextDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  IniFile ini = IniFile::FromText(DecodeTextBytes(bytes));
  // The first section of a name answers for each of its keys.
  for (const auto& section : ini.Sections())
    if (ini.FindSection(section.name) == &section)
      for (const auto& entry : section.entries)
        if (!ini.Find(section.name, entry.first)) __builtin_trap();
  (void)ini.ReadString("Settings", "folder");
  return 0;
}
