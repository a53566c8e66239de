// Makes the scrambled password block for KVUpdate.ini ([Update] password=).
// Reads the password from the first line of standard input and the scrambler
// key from the second, so that neither shows in a process list or shell history:
//   printf '%s\n%s\n' "$PASSWORD" "$KEY" | scramble_password
#include <cstdio>
#include <iostream>
#include <string>

#include "suite/WinGenOk.h"

namespace {

bool ReadLine(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

int Fail(const char* message) {
  std::fprintf(stderr, "scramble_password: %s\n", message);
  return 1;
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) return Fail("reads the password and the key from standard input, one line each");
  std::string password, key;
  if (!ReadLine(password) || !ReadLine(key)) return Fail("expected two lines: password, key");
  std::u16string units = Utf8ToUtf16(password);
  std::u16string key_units = Utf8ToUtf16(key);
  if (units.empty() || units.size() > kPasswordBlockUnits)
    return Fail("the password must have 1 to 16 UTF-16 units");
  if (units.find(char16_t{26}) != std::u16string::npos)
    return Fail("a password with code 26 cannot be scrambled");
  if (key_units.empty() || key_units.find(u'\0') != std::u16string::npos)
    return Fail("the key must not be empty");

  TPasswordBlock block{};
  units.copy(block.data(), units.size());
  // The scrambler is its own inverse.
  UnscrambleText(block.data(), block.size(), key_units.c_str());
  if (PasswordFromBlock(block, key_units) != Utf16ToUtf8(units))
    return Fail("the password does not survive scrambling");
  std::printf("%s\n", FormatPasswordBlock(block).c_str());
  return 0;
}
