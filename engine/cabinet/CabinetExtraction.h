#pragma once
#include <string>

// Writes every file of a cabinet below `target`, with the cabinet's inner
// folders (created as needed) and its stored DOS date and time as local time
// (the current time when both are 0). `target` is a plain prefix of each
// extracted name, so it ends in '/'; empty means the current folder. Inner
// names use '\' or '/' between folders. An existing file of the same name is
// replaced in one step; the files are flushed to disk together, once per
// cabinet, before they replace anything. Temporary files that killed writers
// left in the folders written into are removed.
//
// 0 on success, -1 on any failure: the cabinet cannot be read or is none
// (nothing is written), two entries claim the same stored bytes (nothing is
// written), an entry's name is absolute or has a ".." part, a symbolic link
// stands where an inner folder goes (it is never followed), or a file cannot
// be unpacked or written. Files written before a failure stay.
//
// Only one extraction runs at a time in the process; others wait.
int ExtractCabinet(const std::string& cabinet, const std::string& target);
