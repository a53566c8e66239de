#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The rules of finishing a download that was cut off: what is noted about the
// part kept, which validator of the server's answer can ask for the rest, and
// whether the answer to that request continues the kept part. Everything here
// works on texts, so that a server's answer can be judged (and fuzzed) without
// a transfer.

// What is kept beside the bytes of a partial download.
struct TPartialRecord {
  std::string url;
  std::string validator;  // a strong ETag, else Last-Modified, exactly as the server sent it
  int64_t total = 0;      // the whole file's length, as the answer announced it
  int64_t length = 0;     // bytes kept, from the file's start
  bool operator==(const TPartialRecord&) const = default;
};

// The record's text, and the record of a text; nullopt for a text that is not
// one (missing or malformed values, an impossible length).
std::string PartialRecordText(const TPartialRecord& record);
std::optional<TPartialRecord> ParsePartialRecord(std::string_view text);

// The validator an answer offers: its ETag when that is strong, else its
// Last-Modified date. A weak ETag cannot ask for a range (byte ranges of two
// files that are only alike do not fit together), and a text that could not be
// sent back as a header value is no validator: empty then.
std::string ChooseValidator(std::string_view etag, std::string_view last_modified);

// "Range" and "If-Range" header lines that ask for everything after the kept part.
std::string RangeRequestHeaders(const TPartialRecord& kept);

struct TContentRange {
  int64_t first = 0, last = 0;
  int64_t total = -1;  // -1 for "*", an unknown length
};
// A Content-Range value "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"); nullopt
// for anything else, an unsatisfied range ("bytes */TOTAL") included.
std::optional<TContentRange> ParseContentRange(std::string_view value);

// The parts of an answer to a range request that decide its fate.
struct TRangeAnswer {
  int status = 0;
  std::string content_range;
  int64_t content_length = -1;  // -1 when none was given
  std::string etag, last_modified;
};

enum class TRangeVerdict {
  kAppend,     // 206 with exactly the rest of the kept file and its validator: append it
  kAskAgain,   // an answer that does not fit (another range, another file, 416): ask for the whole file
  kNotRanged,  // no range in it: a whole file (200) or a failure, handled as for any download
};
TRangeVerdict JudgeRangeAnswer(const TPartialRecord& kept, const TRangeAnswer& answer);
