#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/Checksums.h"
#include "engine/UpdateEngine.h"  // tfvi

// Four numbers joined by ',' (when the text holds one) or '.'; fewer numbers
// are padded with zeros, each keeps its low 16 bits, and a fifth number leaves
// the lower half unknown. "7" is 7.0.0.0, "7,1,2" is 7.1.2.0.
tfvi StrToVersion(std::string_view text);
// The four 16-bit numbers in decimal joined by '.': unknown reads 65535.65535.65535.65535.
std::string VersionToStr(tfvi v);
// The form a compared version text is rewritten to.
inline std::string NormalizedVersionText(std::string_view text) { return VersionToStr(StrToVersion(text)); }

// The fixed file version of a PE file's version resource; -1/-1 for a file
// without one (any file that is not a well-formed PE file included).
tfvi ReadFileVersion(const std::filesystem::path& file);
tfvi ReadFileVersion(const TReadOnlyFile& file);

struct TVersionComparison {
  bool is_new = false;           // the new version is higher than the installed one
  bool texts_rewritten = false;  // the caller replaces both texts by VersionToStr of each
};
// Compares an installed file's version with the wanted one. An unknown wanted
// version is never newer; an unknown installed version is only replaced when
// `update_always` (the vcAlways check) is set. Halves compare as signed numbers.
TVersionComparison CompareVersions(tfvi installed, tfvi wanted, bool update_always);

// Parameters of the "Version check : %s" report.
std::string VersionCompareReport(std::string_view local_path, tfvi installed, std::string_view new_text,
                                 tfvi wanted);
std::string ChecksumCompareReport(std::string_view local_path, int32_t local_sum, int32_t new_sum);
