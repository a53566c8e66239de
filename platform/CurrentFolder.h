#pragma once
#include <string>

// The process's current folder; "." when it cannot be read.
std::string CurrentFolder();
// Makes `folder` the current one; false with errno.
bool MakeCurrentFolder(const std::string& folder);
