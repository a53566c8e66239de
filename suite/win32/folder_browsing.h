#pragma once
#include <windows.h>

#include <string>

// The shell's folder dialog over `owner`, opened on `folder` when that names
// an existing folder, with an edit field in which a folder can be typed. On
// confirmation of an item with a file-system path `folder` becomes that path
// (a drive root ends in '\', other folders do not) and the result is true;
// otherwise it is left as it was.
bool BrowseForFolder(HWND owner, std::string& folder, const std::string& title);

// The dialog's callback: the start folder selected once it is up, the
// selection's path as its status text. Always 0.
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM argument, LPARAM start_folder);
