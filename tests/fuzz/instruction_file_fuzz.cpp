// The restart helper's instruction files, and the os-release reader, on arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "engine/restart_helper/InstructionFile.h"
#include "platform/IniFile.h"
#include "platform/OsRelease.h"
#include "platform/TextDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  IniFile ini = IniFile::FromText(DecodeTextBytes(bytes));
  // Entries come once each, in ascending order from 1: never more than the file holds.
  int last = 0;
  for (const TInstructionEntry& entry : InstructionEntries(ini)) {
    if (entry.number <= last) __builtin_trap();
    last = entry.number;
  }
  (void)ProfileInteger(bytes);
  (void)OsReleaseName(bytes);
  return 0;
}
