#pragma once
#include <string>

// The engine's log file. Its name is one value for the whole process; a bare
// name (no '/', '\' or ':') means a file in the user's Documents folder, any
// other name is used as it is ('\' counting as a folder separator).
void SetProcessLogFileName(const std::string& name);
std::string ProcessLogFileName();
std::string LogFilePath();

// Appends one line and CR LF to the log file, creating the file and its
// folder when missing; an existing file is never emptied.
// A folder or file that cannot be created drops the line; a failing write to
// the opened file throws std::system_error with the path.
void AppendLogLine(const std::string& line);
