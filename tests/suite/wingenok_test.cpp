/*
 * Pins down the password scrambling by behaviour: the XOR rule over UTF-16 units, the 64-digit hex
 * form of a block, the reading of a password out of it, and the UTF-8 conversions around them.
 * Expected units are worked out with Xor against the shared kKey, so the tables hold for that
 * key's characters and length. The last test runs the scramble_password tool as a separate process
 * and reads its output back through the same routines.
 */
#include "suite/WinGenOk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/PathText.h"
#include "platform/ProcessInfo.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace {

const char16_t kKey[] = u"Qm7#zRt!Lp2@Wk";  // 14 characters
// 14 characters and the closing NUL. The wrap tests count on this period: index 14 meets kKey[0]
// again.
static_assert(sizeof kKey / sizeof kKey[0] == 15);

// A 20-unit buffer filled with `text`; the rest is a marker that must survive.
struct Buffer {
  // The text may have at most 20 units, as copy writes all of it; the tests that look at the last
  // marker need it shorter still.
  explicit Buffer(std::u16string_view text) {
    units.fill(u'~');
    text.copy(units.data(), text.size());
  }
  std::u16string Prefix(size_t n) const { return std::u16string(units.data(), n); }
  std::array<char16_t, 20> units;
};

// The operands promote to int, so without the cast the results could not stand in the braced unit
// lists below.
char16_t Xor(char16_t a, char16_t b) { return static_cast<char16_t>(a ^ b); }

TEST(UnscrambleText, CasesOfTheRule) {
  const char16_t same = kKey[0];              // XOR would give 0
  // 'm' is 0x6D and 0x6D ^ 0x1A is 0x77, so this is 'w'. Its case expects it unchanged and the
  // next unit XORed with kKey[2]: a unit that is kept still uses up its key character.
  const char16_t gives26 = Xor(kKey[1], 26);  // XOR would give 26
  struct Case {
    const char* what;
    std::u16string text;  // NUL-terminated inside the buffer when shorter than capacity
    size_t capacity;
    std::u16string expected;  // of the first `expected.size()` units
  } cases[] = {
      {"empty text", std::u16string(1, u'\0') + u"abc", 16, std::u16string(1, u'\0') + u"abc"},
      {"plain", std::u16string(u"AB\0", 3), 16, {Xor(u'A', kKey[0]), Xor(u'B', kKey[1]), u'\0'}},
      {"equal to the key unit", {same, u'x', u'\0'}, 16, {same, Xor(u'x', kKey[1]), u'\0'}},
      {"XOR gives 26",
       {u'x', gives26, u'y', u'\0'},
       16,
       {Xor(u'x', kKey[0]), gives26, Xor(u'y', kKey[2]), u'\0'}},
      {"capacity 0", u"AB", 0, u"AB"},
      {"stops at capacity", u"ABCD", 2, {Xor(u'A', kKey[0]), Xor(u'B', kKey[1]), u'C', u'D'}},
      {"non-ASCII units",
       std::u16string(u"\u00FC\U0001F600\0", 4),
       16,
       {Xor(u'\u00FC', kKey[0]), Xor(0xD83D, kKey[1]), Xor(0xDE00, kKey[2]), u'\0'}},
  };
  for (const auto& c : cases) {
    Buffer b(c.text);
    UnscrambleText(b.units.data(), c.capacity, kKey);
    EXPECT_EQ(b.Prefix(c.expected.size()), c.expected) << c.what;
    // Unit 19 lies beyond the largest capacity, 16, so a changed marker means a write past the
    // end.
    EXPECT_EQ(b.units.back(), u'~') << c.what;
  }
}

TEST(UnscrambleText, KeyWrapsAndBlockEndsAreKept) {
  // 15 characters and NULs after them: the 15th uses the key's first character again.
  TPasswordBlock block{};
  // 'x' is not in the key and gives 26 with none of its characters, so all 15 units change by
  // plain XOR.
  std::u16string text(15, u'x');
  text.copy(block.data(), text.size());
  UnscrambleText(block.data(), block.size(), kKey);
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(block[i], Xor(u'x', kKey[i])) << i;
  EXPECT_EQ(block[14], Xor(u'x', kKey[0]));
  EXPECT_EQ(block[15], u'\0');

  // A password that fills the whole block is unscrambled to its end and no further.
  Buffer full(u"ABCDEFGHIJKLMNOPQR");
  // No NUL stops the routine here, only the capacity. Unit 15 meets key character 15 mod 14 = 1.
  UnscrambleText(full.units.data(), kPasswordBlockUnits, kKey);
  EXPECT_EQ(full.units[15], Xor(u'P', kKey[1]));
  EXPECT_EQ(full.units[16], u'Q');
}

TEST(UnscrambleText, AbsentTextOrKeyChangesNothing) {
  UnscrambleText(nullptr, 16, kKey);
  Buffer b(u"secret");
  // An empty key has no character to cycle through, so it must act as an absent one does.
  UnscrambleText(b.units.data(), 16, u"");
  UnscrambleText(b.units.data(), 16, nullptr);
  EXPECT_EQ(b.Prefix(6), u"secret");
}

// A changed unit returns by the second XOR, and a kept one meets the same condition and is kept
// again. This needs text without unit 26, whose scrambled form would be kept on the way back.
TEST(UnscrambleText, AppliedTwiceGivesTheTextBack) {
  for (std::u16string text :
       {u"Secret-7", u"kvupdate", u"Qm7#zRt!Lp2@WkQm" /* the key itself: left as it is */,
        u"\u00FC\u00DF\U0001F511!", u"a"}) {
    Buffer b(text + u'\0');
    UnscrambleText(b.units.data(), 16, kKey);
    UnscrambleText(b.units.data(), 16, kKey);
    EXPECT_EQ(b.Prefix(text.size() + 1), text + u'\0');
  }
}

TEST(PasswordBlock, HexFormUnitByUnitMostSignificantFirst) {
  std::string hex =
      "0041"
      "00fc"
      "D83D"
      "DE00" +
      std::string(48, '0');
  // 16 units of four digits make 64. Digits of either case are read, while the formatted block is
  // upper case.
  auto block = ParsePasswordBlock(hex);
  ASSERT_TRUE(block);
  EXPECT_EQ((*block)[0], u'A');
  EXPECT_EQ((*block)[1], u'\u00FC');
  EXPECT_EQ((*block)[2], 0xD83D);
  EXPECT_EQ((*block)[4], 0);
  EXPECT_EQ(FormatPasswordBlock(*block), "00DC824132DEB57D" + std::string(48, '0'));

  // In turn: 63 digits, 65 digits, a letter that is no hex digit, a blank in the last place, and
  // nothing.
  for (std::string bad :
       {hex.substr(1), hex + "0", std::string(63, '0') + "g", std::string(63, '0') + " ", std::string()})
    EXPECT_FALSE(ParsePasswordBlock(bad)) << bad;
}

TEST(PasswordBlock, PasswordEndsBeforeTheNuls) {
  const std::u16string key(kKey);
  struct Case {
    std::u16string plain;
    std::string expected;
  } cases[] = {
      {u"Secret-7", "Secret-7"},
      {u"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},  // all 16 units, no NUL
      {u"Gr\u00FC\u00DFe",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {u"", ""},
  };
  for (const auto& c : cases) {
    TPasswordBlock block{};
    c.plain.copy(block.data(), c.plain.size());
    UnscrambleText(block.data(), block.size(), kKey);  // scrambling is the same routine
    TPasswordBlock stored = block;
    EXPECT_EQ(PasswordFromBlock(block, key), c.expected);
    EXPECT_EQ(block, stored);  // the stored block stays scrambled
  }
}

TEST(Utf16, ConvertsBothWaysAndReplacesBrokenText) {
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xBC\xF0\x9F\x98\x80"), u"a\u00FC\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"a\u00FC\U0001F600"), "a\xC3\xBC\xF0\x9F\x98\x80");
  // The literal is split because the hex escape would take the 'a' as a further digit. The stray
  // FF and the C3 cut off from its second byte give one replacement character each.
  EXPECT_EQ(Utf8ToUtf16("\xFF"
                        "a\xC3"),
            u"\uFFFDa\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xE0\x80\xAF"), u"\uFFFD\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // a surrogate
  // A high surrogate without its partner becomes U+FFFD, and the text after it survives.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

// The tool with `input` as its standard input: its output and error, and its exit code.
CommandResult RunWithInput(const std::string& tool, const std::string& input) {
#ifdef _WIN32
  // Through the system's command processor, which feeds it a file.
  TempDir dir;
  const std::filesystem::path file = dir.Write("input.txt", input);
  // The command processor strips the outermost quotes, which leaves the inner pairs around paths
  // that may hold blanks.
  const std::string command = "\"\"" + tool + "\" < \"" + Utf8Path(file) + "\" 2>&1\"";
  CommandResult r;
  FILE* pipe = _popen(command.c_str(), "rb");
  if (!pipe) return r;
  char block[256];
  for (size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) r.output.append(block, n);
  r.exit_code = _pclose(pipe);
  return r;
#else
  std::string octal;
  // Every byte becomes a three-digit octal escape, 'G' (71) for one \107, so no quote, percent
  // sign or newline of the input reaches the shell or printf as itself.
  for (unsigned char c : input)
    octal += "\\" + std::to_string(c >> 6) + std::to_string((c >> 3) & 7) + std::to_string(c & 7);
  // The first argument after the script is its $0, which keeps the tool's path out of the shell
  // text. The pipeline's exit code is that of its last command, the tool.
  return RunCommand({"sh", "-c", "printf '" + octal + "' | \"$0\"", tool});
#endif
}

TEST(ScramblePasswordTool, MakesABlockThatUnscramblesToThePassword) {
  // The tools folder sits two levels above this test's own folder in the build tree.
  const char* build = std::getenv("KV_BUILD_DIR");
  std::string tool =
      (build ? std::string(build) + "/" : OwnExecutableFolder() + "../../") + "tools/scramble_password";
#ifdef _WIN32
  tool = Utf8Path(PathFromUtf8(tool + ".exe").make_preferred());
#endif
  if (!std::filesystem::exists(PathFromUtf8(tool))) GTEST_SKIP() << tool << " not built";
  // The tool takes the password on the first line and the key on the second.
  CommandResult r = RunWithInput(tool, "Gr\xC3\xBCn-42\nQm7#zRt!Lp2@Wk\n");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  auto block = ParsePasswordBlock(r.output.substr(0, 64));
  ASSERT_TRUE(block) << r.output;
  EXPECT_EQ(PasswordFromBlock(*block, kKey), "Gr\xC3\xBCn-42");

  // 17 characters do not fit the block's 16 units, so the tool must fail.
  r = RunWithInput(tool, "seventeen-chars!!\nQm7#zRt!Lp2@Wk\n");
  EXPECT_NE(r.exit_code, 0);
  // An empty key must be refused too.
  r = RunWithInput(tool, "pw\n\n");
  EXPECT_NE(r.exit_code, 0);
}

}  // namespace
