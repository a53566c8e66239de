// The rules of finishing a cut-off download, on texts: what a server's
// validator and Content-Range must be for the kept part to be continued.
#include <gtest/gtest.h>

#include "engine/ResumeRules.h"

namespace {

// 400 of the file's 1000 bytes are kept, so the exact rest is bytes 400-999, 600 in number. The
// rows below are built on these figures; changing one here means reworking them.
const TPartialRecord kKept{"https://h/f.zip", "\"v1\"", 1000, 400};

TEST(ResumeRules, ContentRange) {
  struct Case {
    std::string text;
    std::optional<TContentRange> range;
  };
  // The last position counts from zero and must lie below the total: 999 of 1000 passes, 1000 of
  // 1000 does not. A total given as * is read as -1, and the unit may come in either letter case
  // with blanks around the whole value, though not inside a range.
  const std::vector<Case> cases = {
      {"bytes 400-999/1000", TContentRange{400, 999, 1000}},
      {"  BYTES  0-0/1 ", TContentRange{0, 0, 1}},
      {"bytes 400-999/*", TContentRange{400, 999, -1}},
      {"bytes */1000", std::nullopt},         // the answer to an unsatisfiable range
      {"bytes 400-1000/1000", std::nullopt},  // beyond the end
      {"bytes 500-400/1000", std::nullopt},
      {"bytes=400-999/1000", std::nullopt},
      {"items 400-999/1000", std::nullopt},
      {"bytes -400-999/1000", std::nullopt},
      {"bytes 400-999/1000/1", std::nullopt},
      {"bytes 400 -999/1000", std::nullopt},
      {"bytes 1000000000000000000-1000000000000000001/*", std::nullopt},  // past what is read as a number
      {"bytes 400-999", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto range = ParseContentRange(c.text);
    // The assertion ends the test on a mismatch, so c.range is known to hold a value whenever
    // range does.
    ASSERT_EQ(range.has_value(), c.range.has_value());
    if (range) {
      EXPECT_EQ(range->first, c.range->first);
      EXPECT_EQ(range->last, c.range->last);
      EXPECT_EQ(range->total, c.range->total);
    }
  }
}

TEST(ResumeRules, OnlyTheExactRestOfTheSameFileIsAppended) {
  const TPartialRecord by_date{"https://h/f.zip", "Tue, 14 Nov 2023 22:13:20 GMT", 1000, 400};
  struct Case {
    const char* name;
    const TPartialRecord& kept;
    TRangeAnswer answer;
    TRangeVerdict verdict;
  };
  using V = TRangeVerdict;
  const std::vector<Case> cases = {
      {"the rest", kKept, {206, "bytes 400-999/1000", 600, "\"v1\"", ""}, V::kAppend},
      {"the rest, no length", kKept, {206, "bytes 400-999/1000", -1, "\"v1\"", ""}, V::kAppend},
      {"the rest, dated", by_date, {206, "bytes 400-999/1000", 600, "\"x\"", by_date.validator}, V::kAppend},
      // Without the kept part's own validator the rest may be of any version.
      {"no validator", kKept, {206, "bytes 400-999/1000", 600, "", ""}, V::kAskAgain},
      {"a date, kept by ETag", kKept, {206, "bytes 400-999/1000", 600, "", by_date.validator}, V::kAskAgain},
      {"an ETag, kept by date", by_date, {206, "bytes 400-999/1000", 600, "\"v1\"", ""}, V::kAskAgain},
      {"the ETag made weak", kKept, {206, "bytes 400-999/1000", 600, "W/\"v1\"", ""}, V::kAskAgain},
      {"another start", kKept, {206, "bytes 399-999/1000", 601, "\"v1\"", ""}, V::kAskAgain},
      {"not to the end", kKept, {206, "bytes 400-998/1000", 599, "\"v1\"", ""}, V::kAskAgain},
      {"another total", kKept, {206, "bytes 400-1099/1100", 700, "\"v1\"", ""}, V::kAskAgain},
      {"unknown total", kKept, {206, "bytes 400-999/*", 600, "\"v1\"", ""}, V::kAskAgain},
      {"length not the range's", kKept, {206, "bytes 400-999/1000", 500, "\"v1\"", ""}, V::kAskAgain},
      {"another ETag", kKept, {206, "bytes 400-999/1000", 600, "\"v2\"", ""}, V::kAskAgain},
      {"another date",
       by_date,
       {206, "bytes 400-999/1000", 600, "", "Wed, 15 Nov 2023 00:00:00 GMT"},
       V::kAskAgain},
      {"no Content-Range (several ranges)", kKept, {206, "", -1, "\"v1\"", ""}, V::kAskAgain},
      {"416", kKept, {416, "bytes */1000", 0, "", ""}, V::kAskAgain},
      {"the whole file", kKept, {200, "", 1000, "\"v2\"", ""}, V::kNotRanged},
      {"a failure", kKept, {404, "", 9, "", ""}, V::kNotRanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeRangeAnswer(c.kept, c.answer), c.verdict);
  }
}

TEST(ResumeRules, ValidatorIsAStrongETagElseTheDate) {
  const std::string date = "Tue, 14 Nov 2023 22:13:20 GMT";
  struct Case {
    std::string etag, last_modified, chosen;
  };
  // A weak ETag (W/) does not promise identical bytes, so it cannot vouch for joining two parts,
  // and the date is taken instead. When neither value is usable the result is empty. The
  // 600-character ETag shows that length is bounded too.
  for (const Case& c : std::vector<Case>{{"\"6b2a-100\"", date, "\"6b2a-100\""},
                                         {"W/\"6b2a\"", date, date},
                                         {"W/\"6b2a\"", "", ""},
                                         {"", date, date},
                                         {"6b2a", date, date},       // not quoted: no ETag
                                         {"\"a\"b\"", "", ""},       // quotes inside
                                         {"\"a\tb\"", "", ""},       // a control character
                                         {"\"a\xC3\xA9\"", "", ""},  // beyond ASCII
                                         {"", "\"quoted\"", ""},     // a date never looks like an ETag
                                         {"\"" + std::string(600, 'x') + "\"", "", ""},
                                         {"", "", ""}}) {
    SCOPED_TRACE(c.etag + " / " + c.last_modified);
    EXPECT_EQ(ChooseValidator(c.etag, c.last_modified), c.chosen);
  }
  // Positions start at zero, so 400 kept bytes make 400 the first one missing. If-Range has the
  // server send the whole file when the validator no longer matches, instead of a rest that
  // belongs to other content.
  EXPECT_EQ(RangeRequestHeaders(kKept), "Range: bytes=400-\r\nIf-Range: \"v1\"\r\n");
}

TEST(ResumeRules, RecordsReadBackAsWritten) {
  // The address has = and & of its own, which must not be taken for the record's separators. The
  // total needs more than 32 bits, and one byte is the smallest part that can be kept.
  const TPartialRecord by_date{"https://h/dir/f.zip?x=1&y=2", "Tue, 14 Nov 2023 22:13:20 GMT", 1LL << 40, 1};
  for (const TPartialRecord& r : {kKept, by_date}) EXPECT_EQ(ParsePartialRecord(PartialRecordText(r)), r);

  // Writes kKept as a record and swaps one value, from behind the first "key=" to the line end, so
  // with("length", "0") turns length=400 into length=0. The key must occur in the text, since a
  // failed find is not checked.
  auto with = [](std::string key, std::string value) {
    TPartialRecord r = kKept;
    std::string text = PartialRecordText(r);
    const size_t at = text.find(key + "=") + key.size() + 1;
    return text.replace(at, text.find('\n', at) - at, value);
  };
  // A kept length must be above 0 and below the total, which rules out 0, 1000 and -4. The long
  // total is 10^19, more than a signed 64-bit number holds. A validator must be one that could be
  // sent in If-Range, so weak and empty ones fail, and so does a record lacking keys.
  for (const std::string& text :
       {with("length", "0"), with("length", "1000"), with("length", "-4"), with("total", "x"),
        with("total", "10000000000000000000"), with("validator", "W/\"v1\""), with("validator", ""),
        with("url", ""), std::string("[partial]\nurl=https://h/f.zip\n"), std::string("garbage")}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParsePartialRecord(text));
  }
}

}  // namespace
