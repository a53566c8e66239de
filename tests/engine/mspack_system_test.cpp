#include "engine/cabinet/MspackSystem.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

}  // namespace
