#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Bytes in memory with a read and write position, as the texts of a release
// are handed around: fetched whole, looked at from the start, shown.
class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  const std::string& Bytes() const { return bytes_; }
  size_t Size() const { return bytes_.size(); }
  size_t Position() const { return position_; }
  // A position past the end is the end.
  void Seek(size_t position) { position_ = std::min(position, bytes_.size()); }

  // Up to `count` bytes from the position on, which moves past them.
  std::string Read(size_t count) {
    const std::string part = bytes_.substr(position_, count);
    position_ += part.size();
    return part;
  }
  // Writes over and beyond the bytes at the position.
  void Write(std::string_view bytes) {
    if (position_ + bytes.size() > bytes_.size()) bytes_.resize(position_ + bytes.size());
    bytes_.replace(position_, bytes.size(), bytes);
    position_ += bytes.size();
  }
  void Clear() {
    bytes_.clear();
    position_ = 0;
  }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

// A text file's bytes as lines: the encoding is found as DecodeTextBytes finds
// it; CR LF, CR and LF each end a line, and a break at the very end adds no
// empty line.
std::vector<std::string> TextToLines(std::string_view bytes);
