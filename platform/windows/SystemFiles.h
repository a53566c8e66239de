#pragma once
#include <windows.h>

#include <string>

#include "platform/FileIO.h"

// What the Windows implementations of the file services share: the runtime's
// descriptors stand for system handles (folders too), and names go to the
// system in their long form so that no path limit of 260 applies.

// The errno for a system error code; EIO for those without a match.
int ErrnoFromSystemError(DWORD error);
// Sets errno from GetLastError() and returns false, for `return Failed();`.
bool Failed();

// `path` made absolute, with '\' and the "\\?\" prefix of long names.
std::wstring SystemPath(const std::string& path);
// The long name of the open file or folder `fd`; empty with errno on failure.
std::wstring PathOfOpenFile(int fd);
// A descriptor owning `handle` (closed on failure).
TFileHandle DescriptorOf(HANDLE handle);
HANDLE SystemHandle(int fd);

// A new file `path` that nobody may remove or rename while we hold it: shared
// for reading and writing, never for deletion. The holder itself may rename
// or delete it through the descriptor. Invalid with errno (EEXIST when taken).
TFileHandle CreateHeldFile(const std::wstring& path);
// Renames the open file to `target` (a long name), over an existing file when
// `replace`; false with errno (EEXIST when not replacing and it exists).
bool RenameOpenFile(int fd, const std::wstring& target, bool replace);
// Marks the open file for removal once the last handle to it is closed.
bool RemoveOpenFile(int fd);
