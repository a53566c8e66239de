#pragma once
#include <span>
#include <string_view>

// Every key the engine reads from a control file, by section. A section whose
// name is a prefix followed by a suffix (a file's number, a text's language)
// is given by its prefix.
struct TKnownSection {
  std::string_view name;
  enum { exact, numbered, any_suffix } match;
  std::span<const std::string_view> keys;
};

std::span<const TKnownSection> KnownControlFileSections();
// The known section that a section of this name is, or nullptr.
const TKnownSection* FindKnownSection(std::string_view name);

// A key of a file section that offers a delta of its package (delta<N>url,
// delta<N>filesize, delta<N>sha256, delta<N>base<M>); clients without deltas ignore it.
bool IsDeltaKey(std::string_view key);
