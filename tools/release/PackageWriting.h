#pragma once
#include <filesystem>
#include <vector>

// Writes a ZIP package holding `files` at its top level under their own
// names, compressed with Deflate. The archive replaces `package` only once it
// is complete. Failures throw TReleaseError.
void WritePackage(const std::filesystem::path& package, const std::vector<std::filesystem::path>& files);
