// The rich-text reader on arbitrary bytes: whatever it is given, the result is
// the fixed wrapper around well-nested <p>, <b>, <i> and <u> and escaped
// UTF-8 text, and grows linearly with the input.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RtfToHtml.h"
#include "platform/TextDecoding.h"

namespace {

constexpr std::string_view kTags[] = {"<p>", "</p>", "<b>", "</b>", "<i>", "</i>", "<u>", "</u>"};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckBody(std::string_view body) {
  Check(IsValidUtf8(body));
  std::vector<char> open;
  for (size_t i = 0; i < body.size();) {
    if (body[i] == '&') {
      const size_t end = body.find(';', i);
      Check(end != std::string_view::npos);
      const std::string_view entity = body.substr(i, end + 1 - i);
      Check(entity == "&amp;" || entity == "&lt;" || entity == "&gt;" || entity == "&quot;" ||
            entity == "&nbsp;");
      i = end + 1;
      continue;
    }
    Check(body[i] != '>' && body[i] != '"');
    if (body[i] != '<') {
      ++i;
      continue;
    }
    std::string_view tag;
    for (std::string_view known : kTags)
      if (body.substr(i).starts_with(known)) tag = known;
    Check(!tag.empty());
    if (tag[1] == '/') {
      Check(!open.empty() && open.back() == tag[2]);
      open.pop_back();
    } else {
      // Paragraphs hold the formats, never another paragraph.
      Check(tag[1] == 'p' ? open.empty() : !open.empty() && open.front() == 'p');
      open.push_back(tag[1]);
    }
    i += tag.size();
  }
  Check(open.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view rtf(reinterpret_cast<const char*>(data), size);
  const std::string html = RtfToHtml(rtf);
  Check(html.starts_with(kRtfHtmlPrefix) && html.ends_with(kRtfHtmlSuffix));
  const size_t wrapper = kRtfHtmlPrefix.size() + kRtfHtmlSuffix.size();
  // Beyond the wrapper: a paragraph's tags, or the notice of a cut, and at most 8 bytes per input byte.
  Check(html.size() <= wrapper + 7 + kTextCutNotice.size() + 20 + 8 * size);
  CheckBody(std::string_view(html).substr(kRtfHtmlPrefix.size(), html.size() - wrapper));
  return 0;
}
