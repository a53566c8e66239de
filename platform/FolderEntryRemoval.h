#pragma once
#include <functional>
#include <string>
#include <string_view>

// Removes from the folder `folder` every entry whose name `matches` accepts,
// whatever its attributes: files of every kind, and links as themselves,
// never what they point to (on Windows a directory link, a reparse point
// that is also a folder, goes as the folder entry it is). Real folders stay.
// Best effort: a missing folder and entries that cannot be removed are
// passed over, and the other entries are still tried.
void RemoveFolderEntries(const std::string& folder, const std::function<bool(std::string_view)>& matches);
