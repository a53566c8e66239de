// The small routines of the transfer layer: the engine's checksum, Base64 for
// the authorization header, and the system-error report.
#include <gtest/gtest.h>

#include "engine/Crc32.h"
#include "engine/TransferLastError.h"
#include "tests/engine/TransferTestSupport.h"

namespace {

TEST(EngineCrc32, KnownValuesAndUnreadableFiles) {
  TempDir dir;
  EXPECT_EQ(TUpdateEngine::GetFileCRC32(dir.Write("abc", "abc").string()), 0x6C8D9D41u);
  EXPECT_EQ(TUpdateEngine::GetFileCRC32(dir.Write("empty", "").string()), 0u);
  EXPECT_EQ(TUpdateEngine::GetFileCRC32((dir / "missing").string()), 0u);
  EXPECT_EQ(TUpdateEngine::GetFileCRC32(dir.path().string()), 0u);  // a folder reads as nothing
}

// Block borders must not drop or repeat bytes: a file's sum equals the sum of
// its bytes in one piece, for sizes around the 4,096-byte block.
TEST(EngineCrc32, FileSumDoesNotDependOnBlocks) {
  TempDir dir;
  for (size_t n : {4095u, 4096u, 4097u, 8192u, 10000u}) {
    SCOPED_TRACE(n);
    const std::string data = PatternBytes(n);
    EXPECT_EQ(TUpdateEngine::GetFileCRC32(dir.Write("f", data).string()),
              ~EngineCrc32Update(0xFFFFFFFFu, data));
  }
}

TEST(Base64Encode, LowBytesOfEachCharacter) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"a", "YQ=="},
                                         {"ab", "YWI="},
                                         {"abc", "YWJj"},
                                         {"kvuser:Tr0ub4dor&3", "a3Z1c2VyOlRyMHViNGRvciYz"},
                                         {"\xC3\xA9", "6Q=="},          // é is one byte, 0xE9
                                         {"\xC4\x80\x41", "AEE="},      // U+0100 loses its high bits
                                         {"\xF0\x9F\x98\x80", "PQA="},  // U+1F600: units D83D DE00
                                         {"\xFF", "/w=="},              // not UTF-8: the byte itself
                                         {"\xC3", "ww=="}}) {           // a sequence cut short
    EXPECT_EQ(TUpdateEngine::Base64Encode(c.in), c.out) << c.in;
  }
}

TEST(ErrorReport, ReportsTheLastErrorWithItsNumber) {
  TRecordingEngine engine;
  SetTransferLastError(0, "");
  engine.Error();
  EXPECT_TRUE(engine.reports.empty());

  SetTransferLastError(12029, "A connection with the server could not be established");
  engine.Error();
  EXPECT_EQ(engine.reports,
            (std::vector<TReport>{{976, "A connection with the server could not be established", 1, 12029}}));

  engine.reports.clear();
  SetTransferLastError(12003, "");  // the server gave no text
  engine.Error();
  EXPECT_TRUE(engine.reports.empty());

  SetTransferLastSystemError(ENOENT);
  engine.Error();
  EXPECT_EQ(engine.reports, (std::vector<TReport>{{976, "No such file or directory", 1, ENOENT}}));

  engine.reports.clear();
  SetTransferLastError(12003, std::string(1023, 'x') + "\xC3\xA9" + "tail");
  engine.Error();
  ASSERT_EQ(engine.reports.size(), 1u);
  EXPECT_EQ(engine.reports[0].param, std::string(1023, 'x'));  // cut, but not inside a character
}

TEST(ErrorReport, BoxShowsTheMaskedText) {
  TRecordingEngine engine;
  TransferFolders folders;
  folders.Configure(engine);
  engine.Logging = true;
  engine.Password = "hunter22";
  SetTransferLastError(12003, "530 Login hunter22 refused");
  engine.Error();
  ASSERT_EQ(engine.Count("ShowError"), 1);
  EXPECT_EQ(engine.ui.Calls().back().args[0], "530 Login *** refused");
  const std::string log = ReadFileBytes(folders.Log());
  EXPECT_NE(log.find("[976] System error : 530 Login *** refused"), std::string::npos) << log;
}

}  // namespace
