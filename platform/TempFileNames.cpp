/*
 * Makes and recognises names of a dot, the start of the target name, a mark and random letters.
 * The maker and both checks share the constants, so they change together.
 */
#include "platform/StaleTempFiles.h"

#include <random>

// The names of temporary files, the same on every system.

namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kPartMark = ".part-";
constexpr size_t kRandomLetters = 6, kLongestKeptName = 200;

bool IsLetter(char c) { return std::string_view(kLetters).find(c) != std::string_view::npos; }

}  // namespace

std::string PartNameBeside(std::string_view target_name) {
  // One generator for each thread, so concurrent callers share no state and need no lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = ".";
  name += target_name.substr(0, kLongestKeptName);
  name += kPartMark;
  // The -1 leaves out the array's closing NUL, which must not get into a name.
  for (size_t i = 0; i < kRandomLetters; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

bool IsPartName(std::string_view name) {
  const size_t tail = kPartMark.size() + kRandomLetters;
  // The tail is 6 + 6 = 12 bytes, so accepted names have 14 to 213.
  if (name.size() < 2 + tail || name.size() > 1 + kLongestKeptName + tail || name[0] != '.') return false;
  const std::string_view end = name.substr(name.size() - tail);
  if (end.substr(0, kPartMark.size()) != kPartMark) return false;
  for (char c : end.substr(kPartMark.size()))
    if (!IsLetter(c)) return false;
  return true;
}

bool IsPartNameOf(std::string_view name, std::string_view target_name) {
  const std::string_view kept = target_name.substr(0, kLongestKeptName);
  // The exact length keeps ".ab.part-XXXXXX" from passing for target "a": 15 bytes, not 14.
  return IsPartName(name) && name.substr(1, kept.size()) == kept &&
         name.size() == 1 + kept.size() + kPartMark.size() + kRandomLetters;
}
