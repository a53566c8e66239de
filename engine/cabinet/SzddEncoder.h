#pragma once
#include <optional>
#include <string>
#include <string_view>

// The MS-compress (SZDD) form of `data`, whose header stores `missing_char` as
// the last character of the expanded file's name (so "wusetup.ex_" made with
// 'e' expands to "wusetup.exe"). nullopt for 4 GiB of data or more, which the
// header's 32-bit size cannot hold.
std::optional<std::string> CompressSzdd(std::string_view data, char missing_char);
