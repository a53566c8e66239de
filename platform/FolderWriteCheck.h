#pragma once
#include <string>

// Whether a new file can be made in `folder`, found by making one: what the
// file system and the user's rights say together (a read-only mount refuses
// root too). The file has no name where the system allows (nothing is left
// of it even if the process is killed), else a temporary name that the
// sweep of stale temporary files knows, removed at once. 0 when it could be
// made, else the errno that refused it.
int FolderWriteRefusal(const std::string& folder);
