#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/FileIO.h"

// Opens a folder named by the caller, for reading its entries and for the
// *at() calls below it. Links on its path are followed: the path is the
// caller's choice. Invalid with errno on failure.
TFileHandle OpenFolder(const std::string& path);

// Opens the folder `relative` ('/' between its levels) below the open folder
// `base`, one level at a time and never through a symbolic link, so that a
// link already standing in the target cannot send files elsewhere: a link
// gives ELOOP, a file ENOTDIR, a ".." level EINVAL; empty and "." levels are
// passed over. With `create`, missing levels are made, and `created_in` is
// told of each open folder that got a new level (the new entry is durable
// only once that folder is flushed). Invalid with errno on failure.
TFileHandle OpenFolderBelow(TFileDescriptor base, std::string_view relative, bool create,
                            const std::function<void(TFileDescriptor folder)>& created_in = {});
