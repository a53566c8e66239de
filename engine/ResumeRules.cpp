#include "engine/ResumeRules.h"

#include "platform/AsciiText.h"
#include "platform/IniFile.h"

namespace {

constexpr std::string_view kSection = "partial";
// Far above any real validator or address; a record is never large.
constexpr size_t kMaxValidator = 512;
constexpr size_t kMaxUrl = 16 * 1024;
// Up to 10^18 - 1: no sum or difference of two of these overflows.
constexpr size_t kMaxDigits = 18;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<int64_t> Number(std::string_view text) {
  if (text.empty() || text.size() > kMaxDigits) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Visible ASCII and inner blanks only: the text goes back to the server as a
// header value and into a line of the record.
bool HeaderSafe(std::string_view text, size_t limit) {
  if (text.empty() || text.size() > limit || text.front() == ' ' || text.back() == ' ') return false;
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool IsStrongETag(std::string_view etag) {
  return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"' &&
         etag.find('"', 1) == etag.size() - 1;
}

bool UsableValidator(std::string_view v) {
  return HeaderSafe(v, kMaxValidator) && (v.front() == '"' ? IsStrongETag(v) : v.substr(0, 2) != "W/");
}

bool UsableUrl(std::string_view url) {
  if (url.empty() || url.size() > kMaxUrl || url.front() == ' ' || url.back() == ' ') return false;
  for (char c : url)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

}  // namespace

std::string PartialRecordText(const TPartialRecord& record) {
  return "[" + std::string(kSection) + "]\nurl=" + record.url + "\nvalidator=" + record.validator +
         "\ntotal=" + std::to_string(record.total) + "\nlength=" + std::to_string(record.length) + "\n";
}

std::optional<TPartialRecord> ParsePartialRecord(std::string_view text) {
  const IniFile ini = IniFile::FromText(std::string(text));
  const auto url = ini.Find(kSection, "url");
  const auto validator = ini.Find(kSection, "validator");
  const auto total = ini.Find(kSection, "total");
  const auto length = ini.Find(kSection, "length");
  if (!url || !validator || !total || !length) return std::nullopt;
  TPartialRecord record{*url, *validator, Number(*total).value_or(-1), Number(*length).value_or(-1)};
  if (!UsableUrl(record.url) || !UsableValidator(record.validator) || record.length <= 0 ||
      record.length >= record.total)
    return std::nullopt;
  return record;
}

std::string ChooseValidator(std::string_view etag, std::string_view last_modified) {
  if (IsStrongETag(etag) && HeaderSafe(etag, kMaxValidator)) return std::string(etag);
  if (UsableValidator(last_modified) && last_modified.front() != '"') return std::string(last_modified);
  return {};
}

std::string RangeRequestHeaders(const TPartialRecord& kept) {
  return "Range: bytes=" + std::to_string(kept.length) + "-\r\nIf-Range: " + kept.validator + "\r\n";
}

std::optional<TContentRange> ParseContentRange(std::string_view value) {
  value = TrimBlanks(value);
  if (value.size() < 6 || !EqualsIgnoreAsciiCase(value.substr(0, 5), "bytes") || value[5] != ' ')
    return std::nullopt;
  value = TrimBlanks(value.substr(6));
  const size_t dash = value.find('-'), slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  const auto first = Number(value.substr(0, dash));
  const auto last = Number(value.substr(dash + 1, slash - dash - 1));
  const std::string_view total_text = value.substr(slash + 1);
  const auto total = total_text == "*" ? std::optional<int64_t>(-1) : Number(total_text);
  if (!first || !last || !total || *first > *last || (*total >= 0 && *last >= *total)) return std::nullopt;
  return TContentRange{*first, *last, *total};
}

TRangeVerdict JudgeRangeAnswer(const TPartialRecord& kept, const TRangeAnswer& answer) {
  if (answer.status == 416) return TRangeVerdict::kAskAgain;
  if (answer.status != 206) return TRangeVerdict::kNotRanged;
  const auto range = ParseContentRange(answer.content_range);
  if (!range || range->first != kept.length || range->last != kept.total - 1 || range->total != kept.total)
    return TRangeVerdict::kAskAgain;
  if (answer.content_length >= 0 && answer.content_length != kept.total - kept.length)
    return TRangeVerdict::kAskAgain;
  // A server that honours Range but not If-Range sends the rest of whatever it
  // has now: only the kept part's own validator, sent back, tells that it is
  // the rest of the same file; without one the bytes could be of any version.
  const bool by_etag = kept.validator.front() == '"';
  const std::string& now = by_etag ? answer.etag : answer.last_modified;
  if (now != kept.validator) return TRangeVerdict::kAskAgain;
  return TRangeVerdict::kAppend;
}
