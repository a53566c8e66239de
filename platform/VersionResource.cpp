#include "platform/VersionResource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/FileIO.h"
#include "platform/PathText.h"

namespace {

constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr size_t kFixedInfoSize = 52;
constexpr size_t kVersionBlockBytesRead = 1024;  // header, key and fixed information fit well inside
// Set in an entry's target when it leads to another directory, clear when it leads to a data
// entry; the other 31 bits are the offset from the resource base.
constexpr uint32_t kSubdirectoryBit = 0x80000000u;

// Put together byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of `p`.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The bounds check is made here once for both sources. ReadInside is called only with a non-empty
// range that lies within size_, so an override need not check again.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Exactly `count` bytes at `offset`, or false when they are not all in the file.
  bool Read(uint64_t offset, void* out, size_t count) const {
    // Compared by subtraction because offset + count could wrap around. With 100 bytes, offset 90
    // and count 20, 20 is more than the 10 left and the read is refused.
    if (offset > size_ || count > size_ - offset) return false;
    return count == 0 || ReadInside(offset, out, count);
  }
  bool Read(uint64_t offset, std::vector<uint8_t>& out, size_t count) const {
    if (offset > size_ || count > size_ - offset) return false;
    // Resized only after the check, so a size claimed by the file cannot allocate more than the
    // file holds.
    out.resize(count);
    return count == 0 || ReadInside(offset, out.data(), count);
  }

 protected:
  explicit ByteSource(uint64_t size) : size_(size) {}
  virtual bool ReadInside(uint64_t offset, void* out, size_t count) const = 0;

 private:
  uint64_t size_;
};

// Holds only a view: the caller's bytes must outlive it.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : ByteSource(bytes.size()), bytes_(bytes) {}

 private:
  bool ReadInside(uint64_t offset, void* out, size_t count) const override {
    std::memcpy(out, bytes_.data() + offset, count);
    return true;
  }
  std::string_view bytes_;
};

class FileSource final : public ByteSource {
 public:
  FileSource(TFileDescriptor fd, uint64_t size) : ByteSource(size), fd_(fd) {}

 private:
  bool ReadInside(uint64_t offset, void* out, size_t count) const override {
    return ReadFullyAt(fd_, out, count, TFileOffset(offset)) == TByteCount(count);
  }
  TFileDescriptor fd_;
};

struct Section {
  uint32_t virtual_address, raw_size, raw_offset;
};

// The PE image as far as the walk needs it: its sections and the resource directory's RVA.
class PeImage {
 public:
  explicit PeImage(const ByteSource& source) : source_(source) {}

  bool ReadHeaders() {
    uint8_t dos[64];
    if (!source_.Read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    // Kept in 64 bits, so that adding header sizes to a large 32-bit offset cannot wrap.
    uint64_t pe = U32(dos + 0x3C);
    uint8_t header[24];  // signature and file header
    if (!source_.Read(pe, header, sizeof header) || std::memcmp(header, "PE\0\0", 4) != 0) return false;
    uint16_t section_count = U16(header + 6), optional_size = U16(header + 20);
    // The section table starts right after the optional header, whose size is not fixed but given
    // by the file header.
    return ReadResourceDirectoryEntry(pe + 24, optional_size) &&
           ReadSections(pe + 24 + optional_size, section_count);
  }

  // The file offset of `count` bytes at `rva`, when all of them lie in one section's file data.
  std::optional<uint64_t> Map(uint64_t rva, uint64_t count) const {
    for (const Section& s : sections_) {
      // Skipped before the subtraction below, which would wrap for an address in front of the
      // section.
      if (rva < s.virtual_address) continue;
      uint64_t inside = rva - s.virtual_address;
      // For a section at 0x1000 with 0x200 bytes stored at file offset 0x400, address 0x1010 maps
      // to 0x410 and up to 0x1F0 bytes may be read there.
      if (inside < s.raw_size && count <= s.raw_size - inside) return uint64_t(s.raw_offset) + inside;
    }
    return std::nullopt;
  }

  bool ReadAt(uint64_t rva, void* out, size_t count) const {
    // Two limits apply: Map keeps the range within a section, Read within the file, as a section
    // may claim more than the file has.
    auto offset = Map(rva, count);
    return offset && source_.Read(*offset, out, count);
  }
  bool ReadAt(uint64_t rva, std::vector<uint8_t>& out, size_t count) const {
    auto offset = Map(rva, count);
    return offset && source_.Read(*offset, out, count);
  }

  uint32_t resource_rva() const { return resource_rva_; }

 private:
  bool ReadResourceDirectoryEntry(uint64_t offset, uint16_t optional_size) {
    uint8_t magic[2];
    if (!source_.Read(offset, magic, 2)) return false;
    size_t count_at;
    switch (U16(magic)) {
      case 0x10B:
        count_at = 92;
        break;  // PE32
      case 0x20B:
        count_at = 108;
        break;  // PE32+
      default:
        return false;
    }
    // 120 bytes for PE32 and 136 for PE32+.
    size_t needed = count_at + 4 + 3 * 8;  // the directory count, then entries 0 to 2
    std::vector<uint8_t> optional;
    if (optional_size < needed || !source_.Read(offset, optional, needed)) return false;
    // The resource directory is entry 2, so the count must be at least 3.
    if (U32(optional.data() + count_at) <= 2) return false;
    resource_rva_ = U32(optional.data() + count_at + 4 + 2 * 8);
    return resource_rva_ != 0;
  }

  bool ReadSections(uint64_t offset, uint16_t count) {
    std::vector<uint8_t> table;
    // With no sections the table is empty and this succeeds; every later Map then finds nothing.
    if (!source_.Read(offset, table, size_t(count) * 40)) return false;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* s = table.data() + i * 40;
      sections_.push_back({U32(s + 12), U32(s + 16), U32(s + 20)});
    }
    return true;
  }

  // A reference, so the source must outlive the image.
  const ByteSource& source_;
  std::vector<Section> sections_;
  uint32_t resource_rva_ = 0;
};

struct DirectoryEntry {
  uint32_t name, target;
};

// The entries of the resource directory at `offset` from the resource base.
bool ReadDirectory(const PeImage& image, uint32_t offset, std::vector<DirectoryEntry>& entries) {
  uint64_t at = uint64_t(image.resource_rva()) + offset;
  uint8_t header[16];
  if (!image.ReadAt(at, header, sizeof header)) return false;
  // Named entries and numbered entries are counted separately but stored in one run of 8 bytes
  // each.
  size_t count = size_t(U16(header + 12)) + U16(header + 14);
  std::vector<uint8_t> raw;
  if (!image.ReadAt(at + 16, raw, count * 8)) return false;
  // `offset` came in by value, so a caller may pass one taken from the very vector that is cleared
  // here.
  entries.clear();
  for (size_t i = 0; i < count; ++i) entries.push_back({U32(&raw[i * 8]), U32(&raw[i * 8 + 4])});
  return true;
}

struct DataEntry {
  uint32_t rva, size;
};

// The data entry of type 16, its first name, that name's first language.
std::optional<DataEntry> FindVersionData(const PeImage& image) {
  std::vector<DirectoryEntry> entries;
  if (!ReadDirectory(image, 0, entries)) return std::nullopt;
  // 0 could also be an offset, hence the separate `found`.
  uint32_t next = 0;
  bool found = false;
  for (const auto& e : entries)
    if (e.name == kResourceTypeVersion && (e.target & kSubdirectoryBit)) {
      next = e.target & ~kSubdirectoryBit, found = true;
      break;
    }
  if (!found || !ReadDirectory(image, next, entries) || entries.empty() ||
      !(entries[0].target & kSubdirectoryBit))
    return std::nullopt;
  // The third level must lead to data, so here the subdirectory bit has to be clear. The depth is
  // fixed at three, and directories that point back at each other cannot keep the walk going.
  if (!ReadDirectory(image, entries[0].target & ~kSubdirectoryBit, entries) || entries.empty() ||
      (entries[0].target & kSubdirectoryBit))
    return std::nullopt;
  uint8_t data[16];
  // The entry itself is placed relative to the resource base, but the address it holds is relative
  // to the image and is used as it stands.
  if (!image.ReadAt(uint64_t(image.resource_rva()) + entries[0].target, data, sizeof data))
    return std::nullopt;
  return DataEntry{U32(data), U32(data + 4)};
}

// VS_VERSIONINFO: length, value length, type, the UTF-16 key, padding to 32
// bits, then the fixed information as its value.
std::optional<PeFixedFileVersion> ParseVersionBlock(const std::vector<uint8_t>& block) {
  if (block.size() < 6) return std::nullopt;
  // The block may have been cut short when read, and its stated length may be shorter still; the
  // smaller one bounds the search.
  size_t limit = std::min<size_t>(block.size(), U16(block.data()));
  if (U16(block.data() + 2) < kFixedInfoSize) return std::nullopt;
  size_t pos = 6;
  while (pos + 2 <= limit && U16(block.data() + pos) != 0) pos += 2;
  // Steps over the key's terminator and rounds up to a multiple of 4. After the 15-character key
  // VS_VERSION_INFO, `pos` is 36 and becomes 40.
  pos = (pos + 2 + 3) & ~size_t(3);
  // The first test keeps the subtraction in the second from wrapping.
  if (pos > limit || limit - pos < kFixedInfoSize) return std::nullopt;
  const uint8_t* fixed = block.data() + pos;
  if (U32(fixed) != kFixedInfoSignature) return std::nullopt;
  return PeFixedFileVersion{U32(fixed + 8), U32(fixed + 12)};
}

std::optional<PeFixedFileVersion> ReadFrom(const ByteSource& source) {
  PeImage image(source);
  if (!image.ReadHeaders()) return std::nullopt;
  auto data = FindVersionData(image);
  if (!data) return std::nullopt;
  std::vector<uint8_t> block;
  // A size of 0 gives an empty block, which ParseVersionBlock turns down.
  if (!image.ReadAt(data->rva, block, std::min<size_t>(data->size, kVersionBlockBytesRead)))
    return std::nullopt;
  return ParseVersionBlock(block);
}

}  // namespace

std::optional<PeFixedFileVersion> ReadPeFileVersion(const std::filesystem::path& file) {
  TFileInfo info;
  TFileHandle in = OpenRegularFileForReading(Utf8Path(file), &info);
  if (!in) return std::nullopt;
  return ReadPeFileVersion(in.Get(), info.size);
}

std::optional<PeFixedFileVersion> ReadPeFileVersion(TFileDescriptor fd, uint64_t size) {
  return ReadFrom(FileSource(fd, size));
}

std::optional<PeFixedFileVersion> ReadPeFileVersionFromBytes(std::string_view bytes) {
  return ReadFrom(MemorySource(bytes));
}
