#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A delta package holds each file of a package as one of: unchanged from the
// earlier release, a patch of its bytes against the earlier release's file,
// or the file whole. All numbers are little-endian.
//
//   "KVDELTA" 0x01, u32 segment bytes, u32 margin bytes, u32 entry count
//   per entry: u16 name length, name, u8 kind, u64 size, 32 bytes sha256,
//              patch only: u64 base size, 32 bytes base sha256,
//              patch and whole: per segment of `segment bytes`, u32 frame
//              length and a zstd frame of that segment
//
// A patch frame is decompressed with the base's window of that segment as
// its prefix: the base from `margin` bytes before the segment's offset to
// `margin` bytes after its end. Memory therefore stays bounded by the two
// numbers of the header, whatever the files' sizes.

inline constexpr std::string_view kDeltaMagic{"KVDELTA\x01", 8};
// Bounds a reader holds the header to, so that a delta cannot ask for more memory.
inline constexpr uint32_t kMaxDeltaSegmentBytes = uint32_t(8) << 20;
inline constexpr uint32_t kMaxDeltaMarginBytes = uint32_t(12) << 20;
inline constexpr uint32_t kMaxDeltaEntries = 100'000;
inline constexpr size_t kMaxDeltaNameBytes = 255;
// Large enough for a whole base window and its segment, so that every match is reachable.
inline constexpr int kDeltaWindowLog = 26;

enum class TDeltaKind : uint8_t { unchanged = 0, patch = 1, whole = 2 };

// Why a delta cannot be used; the text names the file and the reason.
class TDeltaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TBaseWindow {
  uint64_t offset = 0, length = 0;
};

// The part of a base of `base_size` bytes that the patch of the segment at
// `segment_offset` (of `segment_length` bytes) refers to.
TBaseWindow BaseWindowOf(uint64_t segment_offset, uint64_t segment_length, uint64_t base_size,
                         uint32_t margin);

// The lower-case hexadecimal digits of a digest's bytes.
std::string DigestHex(std::string_view raw);
