#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The bytes that this user may still write on the file system that holds
// `folder` (what the system keeps for others left out); empty when the
// system cannot tell.
std::optional<uint64_t> FreeBytes(const std::string& folder);
