#pragma once
#include <string>
#include <string_view>

// What a release holds besides its packages: the control file and, when the
// release is signed, the control file's detached signature beside it.

// Appended to the control file's name for the name of its signature.
inline constexpr std::string_view kSignatureSuffix = ".sig";

// Where the signature of the control file at `address` is: beside it, with
// the suffix before any query.
std::string SignatureAddress(const std::string& address);

// True for a downloaded file that is release metadata, never a package: a
// control file ("*.inf"), a keys file ("*.keys", or a version's copy
// "*.keys.3") or the signature of either ("*.sig" appended), by name.
bool IsReleaseMetadata(std::string_view file_name);
