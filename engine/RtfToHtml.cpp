// Rich text into the few HTML elements a read-only text box needs.
#include "engine/RtfToHtml.h"

#include "platform/TextDecoding.h"

namespace {

// Text and the tags around it. Tags nest as <p><b><i><u>, so a change closes
// only the tags from the first one that changes inwards and reopens them.
class HtmlWriter : public TRtfWriter {
 public:
  HtmlWriter() { html_ += kRtfHtmlPrefix; }

  void Char(char32_t cp, const TRtfFormat& format) override {
    if (!in_paragraph_) {
      html_ += "<p>";
      in_paragraph_ = true;
    }
    Format(format);
    switch (cp) {
      case '&':
        html_ += "&amp;";
        break;
      case '<':
        html_ += "&lt;";
        break;
      case '>':
        html_ += "&gt;";
        break;
      case '"':
        html_ += "&quot;";
        break;
      default:
        AppendUtf8(html_, cp);
    }
  }

  void EndParagraph() override {
    if (!in_paragraph_) {
      html_ += "<p>&nbsp;</p>";
      return;
    }
    Format({});
    html_ += "</p>";
    in_paragraph_ = false;
  }

  std::string Finish() {
    if (in_paragraph_) EndParagraph();
    html_ += kRtfHtmlSuffix;
    return std::move(html_);
  }

 private:
  static bool Level(const TRtfFormat& f, int level) {
    return level == 0 ? f.bold : level == 1 ? f.italic : f.underline;
  }
  void Format(const TRtfFormat& wanted) {
    static constexpr std::string_view kOpen[] = {"<b>", "<i>", "<u>"}, kClose[] = {"</b>", "</i>", "</u>"};
    int first = 0;
    while (first < 3 && Level(open_, first) == Level(wanted, first)) ++first;
    if (first == 3) return;
    for (int level = 2; level >= first; --level)
      if (Level(open_, level)) html_ += kClose[level];
    for (int level = first; level < 3; ++level)
      if (Level(wanted, level)) html_ += kOpen[level];
    open_ = wanted;
  }

  std::string html_;
  TRtfFormat open_;
  bool in_paragraph_ = false;
};

}  // namespace

std::string RtfToHtml(std::string_view rtf) {
  HtmlWriter writer;
  ReadRtf(rtf, writer);
  return writer.Finish();
}
