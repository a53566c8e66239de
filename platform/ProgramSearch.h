#pragma once
#include <string>
#include <string_view>
#include <vector>

// Where a program named without a folder is looked for, in order: the running
// program's own folder, the current folder, then each folder of PATH (an empty
// entry is the current folder; without PATH, /usr/local/bin:/usr/bin:/bin).
std::vector<std::string> ProgramSearchFolders();
// PATH's folders alone, as above.
std::vector<std::string> PathFolders();

// The first folder/name that is a regular file we may execute; empty when
// there is none.
std::string FindProgramIn(std::string_view name, const std::vector<std::string>& folders);
std::string FindProgram(std::string_view name);

// True for a regular file with execute permission for us.
bool IsExecutableFile(const std::string& path);
