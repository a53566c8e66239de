#pragma once
#include <cstdint>
#include <string>

// The byte-sum checksum: all bits set, plus every byte of the file, modulo
// 2^32, read as a signed number. An unreadable or empty file gives -1; "abc" gives 293.
int32_t FileCheckSum(const std::string& file);

// The file's size in bytes, its low 32 bits as a signed number; -1 when the
// file cannot be opened.
int32_t FileSizeLow32(const std::string& file);
