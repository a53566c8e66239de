// A kept part's record, a Content-Range and the validators of an answer, from
// any bytes: a record read back is written again as it was, a range read is a
// real one, a chosen validator can go back into a header, and an answer is
// continued only when it is exactly the rest of the kept part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/ResumeRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto record = ParsePartialRecord(text)) {
    if (ParsePartialRecord(PartialRecordText(*record)) != record) std::abort();
    if (record->length <= 0 || record->length >= record->total) std::abort();
  }
  const auto range = ParseContentRange(text);
  if (range &&
      (range->first < 0 || range->first > range->last || (range->total >= 0 && range->last >= range->total)))
    std::abort();

  const size_t half = text.size() / 2;
  const std::string validator = ChooseValidator(text.substr(0, half), text.substr(half));
  for (char c : validator)
    if (c < 0x20 || c > 0x7E) std::abort();

  const TPartialRecord kept{"https://h/f.zip", "\"v\"", 1000, 400};
  const TRangeAnswer answer{206, text, -1, "", ""};
  if (JudgeRangeAnswer(kept, answer) == TRangeVerdict::kAppend &&
      (!range || range->first != 400 || range->last != 999 || range->total != 1000))
    std::abort();
  return 0;
}
