#pragma once
#include <filesystem>
#include <string>

// A path as the host system's programs see it: the test peers and fixture
// tools run there, so their command lines and configuration files name files
// this way. On Linux the path itself; under Wine the Unix path it stands for.
std::string HostPath(const std::filesystem::path& path);
// True when this program is a Windows program under Wine, whose host is Linux.
bool UnderWine();
