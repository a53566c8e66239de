#include "engine/cabinet/MspackSystem.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// libmspack reads, steps back and jumps about in its input (it steps back
// after every name in a cabinet's directory); whatever the read-ahead buffer,
// each read and tell must give what the file itself holds at that place.
TEST(MspackSystemInput, ReadsSeeksAndTellsMatchTheFileAtEveryBufferSize) {
  TempDir tmp;
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += char('a' + (i * 7 + i / 26) % 26);
  const std::string path = tmp.Write("input.bin", bytes).string();
  const off_t size = off_t(bytes.size());

  for (size_t buffer : {size_t(0), size_t(1), size_t(7), size_t(64), size_t(4096), size_t(65536)}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    MspackSystem system(buffer);
    mspack_system* sys = system.get();
    ASSERT_NE(sys, nullptr);
    mspack_file* file = sys->open(sys, path.c_str(), MSPACK_SYS_OPEN_READ);
    ASSERT_NE(file, nullptr);
    // A seek that fails leaves the reader where it was.
    char first[10];
    ASSERT_EQ(sys->read(file, first, 10), 10);
    ASSERT_EQ(sys->seek(file, -20, MSPACK_SYS_SEEK_CUR), -1);
    ASSERT_EQ(sys->tell(file), 10);
    std::mt19937 random(1234);
    off_t at = 10;  // where the file should be
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(at));
      switch (random() % 5) {
        case 0: {  // a read, often small as libmspack's are
          const int want = int(random() % (random() % 4 == 0 ? 9000 : 300));
          std::string got(size_t(want), '\0');
          const int n = sys->read(file, got.data(), want);
          const off_t expected = std::max<off_t>(0, std::min<off_t>(want, size - at));
          ASSERT_EQ(n, expected);
          if (n > 0) {
            ASSERT_EQ(got.substr(0, size_t(n)), bytes.substr(size_t(at), size_t(n)));
          }
          at += n;
          break;
        }
        case 1: {  // back a little, as after a name
          const off_t back = off_t(random() % 300);
          ASSERT_EQ(sys->seek(file, -back, MSPACK_SYS_SEEK_CUR), at >= back ? 0 : -1);
          if (at >= back) at -= back;
          break;
        }
        case 2: {  // anywhere, also past the end
          const off_t to = off_t(random() % (size + 500));
          ASSERT_EQ(sys->seek(file, to, MSPACK_SYS_SEEK_START), 0);
          at = to;
          break;
        }
        case 3: {
          const off_t from_end = off_t(random() % 3000);
          ASSERT_EQ(sys->seek(file, -from_end, MSPACK_SYS_SEEK_END), 0);
          at = size - from_end;
          break;
        }
        default:
          ASSERT_EQ(sys->tell(file), at);
      }
    }
    sys->close(file);
  }
}

// Records what reaches it and fails every write once `room` bytes are taken.
class RecordingOutput : public MspackOutput {
 public:
  explicit RecordingOutput(size_t room) : room_(room) {}
  bool Write(const void* data, size_t size) override {
    asked_after_failure += failed_ ? 1 : 0;
    if (failed_ || size > room_ - bytes.size()) {
      failed_ = true;
      error_ = std::make_error_code(std::errc::no_space_on_device);
      return false;
    }
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
  int asked_after_failure = 0;

 private:
  size_t room_;
  bool failed_ = false;
};

// The SZDD decoder writes one byte per call and the cabinet decoder whole
// blocks: at every buffer size the output gets the bytes in order, and once
// one of its writes fails, every later write libmspack makes is refused (and,
// with a buffer, the output is not asked again).
TEST(MspackSystemOutput, WritesArriveInOrderAndStopAtTheFirstFailure) {
  std::string bytes;
  std::vector<int> sizes;  // one-byte runs and blocks, some longer than a buffer
  std::mt19937 random(99);
  while (bytes.size() < 40000) {
    const int n = random() % 3 == 0 ? int(random() % 9000) : 1;
    sizes.push_back(n);
    for (int i = 0; i < n; ++i) bytes += char(random());
  }
  for (size_t buffer : {size_t(0), size_t(1), size_t(7), size_t(4096)}) {
    for (size_t room : {bytes.size(), size_t(0), size_t(4096), size_t(20000)}) {
      SCOPED_TRACE("buffer " + std::to_string(buffer) + ", room " + std::to_string(room));
      MspackSystem system(buffer);
      mspack_system* sys = system.get();
      ASSERT_NE(sys, nullptr);
      RecordingOutput output(room);
      system.SetOutput(&output);
      mspack_file* file = sys->open(sys, "out", MSPACK_SYS_OPEN_WRITE);
      ASSERT_NE(file, nullptr);
      size_t at = 0;
      bool refused = false;
      for (int n : sizes) {
        const int got = sys->write(file, bytes.data() + at, n);
        if (refused) {
          ASSERT_EQ(got, -1);
        }
        refused = got == -1;
        if (!refused) {
          ASSERT_EQ(got, n);
        }
        at += size_t(n);
      }
      sys->close(file);
      system.SetOutput(nullptr);
      if (room == bytes.size()) {
        EXPECT_FALSE(refused);
        EXPECT_EQ(output.bytes, bytes);
        EXPECT_FALSE(output.error());
      } else {
        EXPECT_TRUE(refused);
        EXPECT_EQ(output.bytes, bytes.substr(0, output.bytes.size()));
        EXPECT_EQ(output.error(), std::errc::no_space_on_device);
        if (buffer > 0) {
          EXPECT_EQ(output.asked_after_failure, 0);
        }
      }
    }
  }
}

}  // namespace
