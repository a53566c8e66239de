#include "engine/Crc32.h"

#include <array>

#include "platform/FileIO.h"

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t EngineCrc32Update(uint32_t running, std::string_view bytes) {
  for (unsigned char b : bytes) running += kTable[(running ^ b) & 0xFF] ^ (running >> 8);
  return running;
}

uint32_t EngineFileCrc32(const std::string& path) {
  // Only a regular file: a pipe would stall the check and a device never end.
  TFileHandle file = OpenRegularFileForReading(path);
  if (!file) return 0;
  uint32_t c = 0xFFFFFFFFu;
  char block[4096];
  // Blocks of 4,096 bytes until one comes back shorter; a failing read ends the
  // sum with what was read before it.
  for (;;) {
    TByteCount got = ReadFully(file.Get(), block, sizeof block);
    if (got <= 0) break;
    c = EngineCrc32Update(c, std::string_view(block, size_t(got)));
    if (got < TByteCount(sizeof block)) break;
  }
  return ~c;
}
