#pragma once
#include <filesystem>
#include <string>
#include <vector>

// Reads the control file of `release_folder` as a client reads it and names
// every problem a client would meet, each as one line: keys or sections no
// client reads, files named but not in the folder, sizes and digests that do
// not match, addresses outside `base_url` (empty: the folder of the first
// file's address), a release time still to come, packages that install
// nothing, texts beyond the size a client takes. Empty when there is none.
std::vector<std::string> CheckRelease(const std::filesystem::path& release_folder, std::string base_url = {});
