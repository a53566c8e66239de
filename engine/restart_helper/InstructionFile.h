#pragma once
#include <string>
#include <vector>

#include "platform/IniFile.h"

// An instruction file's section FILES: COUNT entries, entry k being the
// component FILEk and the folder TARGETk it goes to (an absent value is empty).
struct TInstructionEntry {
  int number = 0;
  std::string file;
  std::string target;  // as written, prefixes not yet expanded
};

// The entries 1 to COUNT in order, where COUNT is read as the profile reader
// reads integers (leading digits, 0 for none). Numbers that have neither
// FILEk nor TARGETk are left out, so a COUNT far beyond the entries present
// costs nothing: the list ends with the last entry that exists.
std::vector<TInstructionEntry> InstructionEntries(const IniFile& file);

// The profile reader's integer: blanks, an optional sign, then the leading
// decimal digits (capped to the int range); 0 when there are none.
int ProfileInteger(std::string_view text);
