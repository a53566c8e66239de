#include "engine/cabinet/SzddEncoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The expander's ring buffer starts full of blanks with its write position 16
// slots before the end. Seen as one line, the data follows 4096 blanks, and a
// match at line position p names ring slot (p - 16) mod 4096.
constexpr size_t kWindow = 4096;
constexpr size_t kRingStartGap = 16;
constexpr size_t kMinMatch = 3, kMaxMatch = 18;
// Reaching no further back than this, a match never reads a slot that its own
// copy overwrites, whatever order an expander copies in.
constexpr size_t kMaxDistance = kWindow - kMaxMatch;
constexpr int kChainDepth = 128;
constexpr int kHashBits = 15;

struct Match {
  size_t pos = 0, length = 0;
};

// Hash chains over the last window of the line, three bytes per key.
class MatchFinder {
 public:
  explicit MatchFinder(const std::string& line)
      : line_(line), head_(size_t(1) << kHashBits, -1), prev_(kWindow, -1) {}

  void Insert(size_t i) {
    if (i + kMinMatch > line_.size()) return;
    int64_t& head = head_[Hash(i)];
    prev_[i % kWindow] = head;
    head = int64_t(i);
  }

  // The longest earlier match for position i (not itself inserted yet).
  Match Find(size_t i) const {
    Match best;
    size_t limit = std::min(kMaxMatch, line_.size() - i);
    if (limit < kMinMatch) return best;
    int64_t cand = head_[Hash(i)];
    for (int depth = 0; cand >= 0 && i - size_t(cand) <= kMaxDistance && depth < kChainDepth; ++depth) {
      size_t c = size_t(cand), n = 0;
      while (n < limit && line_[c + n] == line_[i + n]) ++n;
      if (n > best.length) best = {c, n};
      if (n == limit) break;
      int64_t next = prev_[c % kWindow];
      if (next >= cand) break;  // the slot was reused by a newer position
      cand = next;
    }
    if (best.length < kMinMatch) best = {};
    return best;
  }

 private:
  size_t Hash(size_t i) const {
    uint32_t key =
        uint8_t(line_[i]) | uint32_t(uint8_t(line_[i + 1])) << 8 | uint32_t(uint8_t(line_[i + 2])) << 16;
    return (key * 2654435761u) >> (32 - kHashBits);
  }

  const std::string& line_;
  std::vector<int64_t> head_, prev_;
};

// Items in groups of eight, each group after a control byte whose bits, low
// first, are set for literals.
class ItemWriter {
 public:
  explicit ItemWriter(std::string& out) : out_(out) {}

  void Literal(char c) {
    Next(true);
    out_ += c;
  }
  void Reference(size_t line_pos, size_t length) {
    Next(false);
    size_t slot = (line_pos - kRingStartGap) % kWindow;
    out_ += char(slot & 0xFF);
    out_ += char(((slot >> 4) & 0xF0) | (length - kMinMatch));
  }

 private:
  void Next(bool literal) {
    if (count_ == 8) {
      control_ = out_.size();
      out_ += '\0';
      count_ = 0;
    }
    if (literal) out_[control_] = char(uint8_t(out_[control_]) | (1u << count_));
    ++count_;
  }

  std::string& out_;
  size_t control_ = 0;
  int count_ = 8;
};

void AppendHeader(std::string& out, char missing_char, uint32_t size) {
  out.append("SZDD\x88\xF0\x27\x33", 8);
  out += 'A';
  out += missing_char;
  for (int shift = 0; shift < 32; shift += 8) out += char((size >> shift) & 0xFF);
}

void AppendItems(std::string& out, std::string_view data) {
  std::string line(kWindow, ' ');
  line.append(data);
  MatchFinder finder(line);
  for (size_t i = 0; i < kWindow; ++i) finder.Insert(i);
  ItemWriter writer(out);
  size_t i = kWindow;
  Match m = finder.Find(i);
  while (i < line.size()) {
    finder.Insert(i);
    if (m.length == 0) {
      writer.Literal(line[i++]);
    } else {
      // One step of lazy matching: a longer match one byte later wins.
      Match later = m.length < kMaxMatch ? finder.Find(i + 1) : Match{};
      if (later.length > m.length) {
        writer.Literal(line[i++]);
        m = later;
        continue;
      }
      writer.Reference(m.pos, m.length);
      for (size_t k = i + 1; k < i + m.length; ++k) finder.Insert(k);
      i += m.length;
    }
    m = i < line.size() ? finder.Find(i) : Match{};
  }
}

}  // namespace

std::optional<std::string> CompressSzdd(std::string_view data, char missing_char) {
  if (data.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  std::string out;
  out.reserve(14 + data.size() + data.size() / 8 + 1);
  AppendHeader(out, missing_char, uint32_t(data.size()));
  AppendItems(out, data);
  return out;
}
