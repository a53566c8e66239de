#pragma once
#include <string>

// The folder in which the engine leaves the package archives of a release: the
// "Korvl" folder of the private temporary folder, which a control file names
// {TMP}\Korvl. Ends in the path delimiter. Throws std::system_error when the private
// temporary folder is not safe to use.
std::string DownloadFolder();

// Removes every entry of `folder` whose name ends in ".zip" in any letter case,
// so that no archive of an earlier run is taken for one of this run: files and
// links of every kind go (a link is removed itself, never followed, also a
// directory link); real folders stay. A missing folder and entries that
// cannot be removed are passed over.
void RemoveZipArchives(const std::string& folder);
