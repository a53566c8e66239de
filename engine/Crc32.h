#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The engine's own file checksum, which control files carry when CRC-32 values
// are asked for. It is not the standard CRC-32: each table step is added to the
// running value instead of replacing it. "abc" gives 0x6C8D9D41.
uint32_t EngineCrc32Update(uint32_t running, std::string_view bytes);

// Of a whole file; a file that is empty, missing or unreadable gives 0.
uint32_t EngineFileCrc32(const std::string& path);
