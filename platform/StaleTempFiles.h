#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileIO.h"
#include "platform/PlatformTypes.h"

// Temporary files of this program are locked by their writer (an exclusive
// flock) for as long as the writer works on them. A file of such a name that
// nobody holds locked was left by a writer that is gone (killed, crashed,
// power lost) and is removed when the program next works in its folder.
// On Windows the lock is the writer's handle, which shares the file for
// reading and writing but not for deletion: only a file nobody holds can be
// removed. Windows has no unnamed files: a temporary file there is named from
// its creation on (see CreateUnnamedTempFile).

// Creates a new temporary file in the open folder `folder` under a name from
// `make_name` (asked again while a name is taken) and locks it. Never goes
// through a link. `name` receives the name used. Invalid with errno on failure.
TFileHandle CreateLockedTempFile(TFileDescriptor folder, const std::function<std::string()>& make_name,
                                 TPermissionBits mode, std::string& name);

// A temporary file in the open folder `folder` that has no name yet, so that
// nothing of it is left when its writer is killed while it is written: it
// gets its name (NameUnnamedTempFile) only once it is complete, just before
// it is renamed over its target. Invalid with errno where the file system
// cannot make such a file; the caller then makes a named one.
TFileHandle CreateUnnamedTempFile(TFileDescriptor folder, TPermissionBits mode);
// Gives such a file a name from `make_name` (asked again while a name is
// taken) in `folder`, locked as CreateLockedTempFile's are. `name` receives
// the name; false with errno on failure.
bool NameUnnamedTempFile(TFileDescriptor file, TFileDescriptor folder,
                         const std::function<std::string()>& make_name, std::string& name);
// Gives such a file the name `name` in `folder` only if nothing has it yet
// (false with EEXIST then): a new file appears complete, in one step.
bool LinkUnnamedFile(TFileDescriptor file, TFileDescriptor folder, const std::string& name);

// Opens for writing, and locks as CreateLockedTempFile's are, the temporary
// file `path` that an earlier writer left: a regular file, never through a
// link. Invalid with EWOULDBLOCK while another holds it, ENOENT also when the
// name no longer holds the file opened, else errno. `info` gets what it is.
TFileHandle OpenLockedTempFile(const std::string& path, TFileInfo* info);
// Renames the locked file `file`, named `path`, to `name` in the open folder
// `folder` unless something has that name (false with EEXIST then). False
// with ESTALE when what the name held was not `file` any more; it is then
// moved all the same, unlocked, for the next cleaner.
bool MoveLockedFileInto(TFileDescriptor file, const std::string& path, TFileDescriptor folder,
                        const std::string& name);
// Renames the locked file `file`, named `path`, to `target`, over what is there.
bool RenameLockedFile(TFileDescriptor file, const std::string& path, const std::string& target);
// Lets others move the locked file by its name. On Windows the lock keeps
// them from renaming it as well, so it is let go there (a cleaner may then
// take the file for stale, and the move fails); on Linux it stays.
void AllowMoveByName(TFileHandle& file);
// Removes the locked file `file` named `path` (on Windows only once it is
// closed); false with errno.
bool RemoveLockedFile(TFileDescriptor file, const std::string& path);

// Removes from the open folder `folder` each regular file whose name
// `is_temp_name` accepts and whose lock is free. Links, folders and other
// kinds are left alone. Best effort: what cannot be looked at stays.
// `left`, when given, receives the names of every entry that stayed; the
// result says whether the folder could be read to its end.
bool RemoveStaleTempFiles(TFileDescriptor folder, const std::function<bool(std::string_view)>& is_temp_name,
                          std::vector<std::string>* left = nullptr);
// The same for a folder given by its path; a missing folder has nothing to remove.
void RemoveStaleTempFiles(const std::string& folder,
                          const std::function<bool(std::string_view)>& is_temp_name);

// The temporary name of a file that is written beside `target_name` and then
// renamed over it: ".<target_name>.part-XXXXXX", with a long target name
// shortened so that the result stays within the file system's name limit.
std::string PartNameBeside(std::string_view target_name);
// True for every name PartNameBeside makes.
bool IsPartName(std::string_view name);
// True for the names PartNameBeside(target_name) makes.
bool IsPartNameOf(std::string_view name, std::string_view target_name);
