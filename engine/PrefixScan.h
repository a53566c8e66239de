#pragma once
#include <cstddef>
#include <functional>
#include <string>

// Location prefixes: a name in braces ({APP}, {TMP}, ...) inside a path text,
// replaced by the folder it stands for. Shared by the engine and the restart
// helper, which know different names.

// The folder for an upper-cased name; empty leaves the braces and name as they are.
using TPrefixFolder = std::function<std::string(const std::string& name)>;

// Limits that keep a folder which names a prefix itself from expanding for ever.
inline constexpr int kMaxPrefixNesting = 16;                 // prefixes found inside inserted folders
inline constexpr size_t kMaxInsertedPrefixText = 64 * 1024;  // characters inserted by one scan

// Scans the text from its start: a "{" opens a name (a second "{" before the
// "}" is part of it), the "}" ends it; a folder found for the name replaces the
// braces and the scan goes on at the start of the inserted folder, so prefixes
// inside it are expanded in turn. A "{" without a later "}" is left alone.
// Past the limits above, further names are left as they are; once a folder
// would overrun the inserted text, no further name is looked up.
std::string ScanLocationPrefixes(const std::string& text, const TPrefixFolder& folder_for);

// The form of a folder that a following "/" and file name can be appended to:
// an absolute path longer than "/" loses its final "/"; "/" itself, a relative
// folder and the empty text get "/." (the empty text just "."). On Windows the
// same with '\', where a drive path longer than "C:\" counts as absolute.
std::string NormalizePrefixFolder(const std::string& folder);

// Paths from control and instruction files may use '\' or '/': a value that
// does not contain "://" gets '/' for every '\'. Addresses are left alone, and
// on Windows, where either is a delimiter, every value.
std::string UsePlatformSeparators(std::string value);
