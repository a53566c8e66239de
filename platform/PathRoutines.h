#pragma once
#include <string>
#include <string_view>

// Small path routines shared by the engine and the restart helper.
// The path delimiter is the platform's ('/'; on Windows '\', where '/' is one too).

#ifdef _WIN32
inline constexpr const char* kPathDelimiters = "\\/";
#else
inline constexpr const char* kPathDelimiters = "/";
#endif

inline bool IsPathDelimiter(char c) {
  return std::string_view(kPathDelimiters).find(c) != std::string_view::npos;
}
// The position of the last delimiter in `path`, npos without one.
inline size_t LastPathDelimiter(std::string_view path) { return path.find_last_of(kPathDelimiters); }
// A path that does not depend on the current folder: a leading '/' (on
// Windows a drive letter with its delimiter, or a "\\server" name).
bool IsAbsolutePath(std::string_view path);

// The part of `path` before its last name: up to and including its last
// delimiter, empty when it has none, so that `path` is this part followed by
// the name. "a/b" gives "a/", "a/b/" "a/b/", "/" "/", and "name" and "" give "";
// on Windows "C:\name" gives "C:\" and "\\server\share\name" "\\server\share\".
// A caller that opens it takes "" for the current folder.
inline std::string ParentFolder(std::string_view path) {
  const size_t delimiter = LastPathDelimiter(path);
  return std::string(delimiter == std::string_view::npos ? std::string_view()
                                                         : path.substr(0, delimiter + 1));
}

// `text` ending in a delimiter: the platform's ('/'; '\' on Windows) is added
// to a non-empty text that does not already end in one; "" stays "".
inline std::string WithTrailingDelimiter(const std::string& text) {
  if (text.empty() || IsPathDelimiter(text.back())) return text;
  return text + kPathDelimiters[0];
}

// Whether `folder`, which ends in its delimiter, names the same folder without
// it: a folder below a local root ("/x/"; on Windows "C:\x\"), not a root
// itself nor, on Windows, a network share ("\\server\share\").
bool MayDropFinalDelimiter(std::string_view folder);

// `path` with the delimiters this system writes: on Linux each '\' becomes
// '/'; on Windows, where either one delimits, it stays as written (a command
// line's "/" switches must not turn into '\').
std::string WithSystemDelimiters(std::string path);

// Folder ids of the shell folders in use.
inline constexpr int CSIDL_PERSONAL = 5;         // Documents
inline constexpr int CSIDL_LOCAL_APPDATA = 28;   // the user's local application data
inline constexpr int CSIDL_COMMON_APPDATA = 35;  // machine-wide program data

// The folder of that id, without a trailing '/'; empty when unknown or not found.
std::string GetShellFolder(int csidl);

// The environment variable's value; empty when it is unset or empty.
std::string GetEnvVar(const std::string& name);

// Creates a folder with every missing level, parents first; stops at the first
// level that cannot be created. True when the folder exists afterwards (and for
// the empty path and the root).
bool ForceFolders(const std::string& path);

// Gives a regular file the execute bits wherever it has read bits (on
// Windows a program is one by its name: nothing to do).
void MakeExecutable(const std::string& path);
// Lets the file's owner run it (where the system asks for that); false with errno.
bool AllowOwnerToRun(const std::string& path);

// Makes a read-only file writable again (hidden files have no attribute here).
void ClearReadOnlyHidden(const std::string& path);
