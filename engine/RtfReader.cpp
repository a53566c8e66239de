// One pass over the bytes with an explicit group stack: no recursion, so the
// nesting of the input cannot reach the program's own stack.
#include "engine/RtfReader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/TextDecoding.h"

namespace {

// What a group passes to the groups inside it and gets back at its end.
struct GroupState {
  TRtfFormat format;
  bool skipped = false;  // a destination: none of its text is shown
  int fallback = 1;      // \ucN: the characters that stand in for each \uN
};

// Destinations whose text is not part of the document's text. "\*" marks the
// others, which newer writers add.
constexpr std::string_view kSkippedDestinations[] = {
    "fonttbl",    "colortbl",
    "stylesheet", "info",
    "pict",       "object",
    "objdata",    "header",
    "headerl",    "headerr",
    "headerf",    "footer",
    "footerl",    "footerr",
    "footerf",    "footnote",
    "annotation", "fldinst",
    "listtable",  "listoverridetable",
    "revtbl",     "rsidtbl",
    "generator",  "xmlnstbl",
    "themedata",  "colorschememapping",
    "datastore",  "latentstyles",
    "filetbl",    "nonshppict",
    "private",
};

// Control words that stand for one character.
struct NamedChar {
  std::string_view word;
  char32_t cp;
};
constexpr NamedChar kNamedChars[] = {
    {"tab", '\t'},         {"cell", '\t'},      {"emdash", 0x2014},  {"endash", 0x2013},
    {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C},
    {"rdblquote", 0x201D}, {"enspace", 0x2002}, {"emspace", 0x2003}, {"qmspace", 0x2005},
};

// Control words that end a line.
constexpr std::string_view kBreaks[] = {"par", "line", "sect", "page", "row"};

template <class Table>
bool Contains(const Table& table, std::string_view word) {
  return std::find(std::begin(table), std::end(table), word) != std::end(table);
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u < 0xE000; }

class RtfReader {
 public:
  RtfReader(std::string_view in, TRtfWriter& out) : in_(in), out_(out) {}

  bool Read() {
    while (!done_ && pos_ < in_.size()) {
      const char c = in_[pos_++];
      switch (c) {
        case '{':
          OpenGroup();
          break;
        case '}':
          CloseGroup();
          break;
        case '\\':
          ControlSequence();
          break;
        case '\r':
        case '\n':
          break;  // line ends of the file itself carry no meaning
        default:
          Literal(static_cast<uint8_t>(c));
      }
    }
    FlushSurrogate();
    if (cut_) {
      if (paragraph_characters_ > 0) out_.EndParagraph();
      for (const char c : kTextCutNotice) out_.Char(char32_t(c), {.italic = true});
    }
    return cut_;
  }

 private:
  bool Shown() const { return dropped_ == 0 && !state_.skipped; }

  // True when this character is one of the stand-ins after a \uN.
  bool TakeFallback() {
    if (pending_fallback_ == 0) return false;
    --pending_fallback_;
    return true;
  }

  void OpenGroup() {
    pending_fallback_ = 0;
    if (dropped_ > 0 || stack_.size() >= kMaxRtfGroupDepth) {
      ++dropped_;
      return;
    }
    stack_.push_back(state_);
  }

  void CloseGroup() {
    pending_fallback_ = 0;
    if (dropped_ > 0) {
      --dropped_;
      return;
    }
    if (stack_.empty()) return;  // a stray brace before the document
    FlushSurrogate();
    state_ = stack_.back();
    stack_.pop_back();
    done_ = stack_.empty();  // what follows the document's own group is not part of it
  }

  void Literal(uint8_t byte) {
    if (TakeFallback()) return;
    Text(byte < 0x80 ? char32_t(byte) : Cp1252CodePoint(byte));
  }

  void ControlSequence() {
    if (pos_ >= in_.size()) return;
    if (IsLetter(in_[pos_])) return ControlWord();
    const char symbol = in_[pos_++];
    if (symbol == '\'') return HexCharacter();
    if (symbol == '*') {
      state_.skipped = true;  // a destination that older readers need not know
      return;
    }
    if (TakeFallback()) return;
    switch (symbol) {
      case '\\':
      case '{':
      case '}':
        Text(char32_t(symbol));
        break;
      case '~':
        Text(0xA0);
        break;
      case '_':
        Text(0x2011);
        break;
      case '\r':
      case '\n':
        Break();
        break;
      default:
        break;  // optional hyphens, index marks: nothing to show
    }
  }

  void HexCharacter() {
    if (pos_ + 2 > in_.size()) return;
    const int high = HexValue(in_[pos_]), low = HexValue(in_[pos_ + 1]);
    if (high < 0 || low < 0) return;
    pos_ += 2;
    if (TakeFallback()) return;
    Text(Cp1252CodePoint(uint8_t(high << 4 | low)));
  }

  void ControlWord() {
    const size_t start = pos_;
    while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;
    const std::string_view word = in_.substr(start, pos_ - start);

    bool negative = false;
    if (pos_ + 1 < in_.size() && in_[pos_] == '-' && IsDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    int64_t value = 0;
    size_t digits = 0;
    for (; pos_ < in_.size() && IsDigit(in_[pos_]); ++pos_, ++digits)
      if (digits < kMaxRtfNumberDigits) value = value * 10 + (in_[pos_] - '0');
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
    value = std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX);

    if (word.size() > kMaxRtfWordLength) {
      TakeFallback();
      return;
    }
    Word(word, digits > 0, int32_t(value));
  }

  void Word(std::string_view word, bool has_param, int32_t param) {
    if (word == "bin") {
      // Binary data, which may hold any byte, braces among them.
      const size_t length = has_param && param > 0 ? size_t(param) : 0;
      pos_ += std::min(length, in_.size() - pos_);
      TakeFallback();
      return;
    }
    if (Contains(kSkippedDestinations, word)) {
      state_.skipped = true;
      return;
    }
    if (word == "uc") {
      state_.fallback = has_param ? std::clamp(param, 0, 255) : 1;
      return;
    }
    if (TakeFallback()) return;
    const bool on = !has_param || param != 0;
    if (word == "u") {
      if (!has_param) return;
      Unit(uint16_t(param));  // negative values stand for units above 32767
      pending_fallback_ = state_.fallback;
    } else if (Contains(kBreaks, word)) {
      Break();
    } else if (word == "b") {
      state_.format.bold = on;
    } else if (word == "i") {
      state_.format.italic = on;
    } else if (word == "ul") {
      state_.format.underline = on;
    } else if (word == "ulnone") {
      state_.format.underline = false;
    } else if (word == "plain") {
      state_.format = {};
    } else {
      for (const NamedChar& named : kNamedChars)
        if (named.word == word) return Text(named.cp);
    }
  }

  void Text(char32_t cp) {
    if (!Shown()) return;
    FlushSurrogate();
    Emit(cp);
  }

  void Break() {
    if (!Shown()) return;
    FlushSurrogate();
    EndParagraph();
  }

  // What is shown is counted; what would go beyond a bound ends the reading.
  bool Full(size_t& count, size_t bound) {
    if (count < bound) {
      ++count;
      return false;
    }
    cut_ = done_ = true;
    return true;
  }

  bool EndParagraph() {
    if (Full(paragraphs_, kMaxShownParagraphs)) return false;
    out_.EndParagraph();
    paragraph_characters_ = format_changes_ = 0;
    return true;
  }

  void Emit(char32_t cp) {
    if (cp == 0 || (cp < 0x20 && cp != '\t')) return;
    if (Full(characters_, kMaxShownCharacters)) return;
    if (paragraph_characters_ == kMaxParagraphCharacters && !EndParagraph()) return;
    ++paragraph_characters_;
    if (state_.format != shown_format_ && format_changes_ < kMaxRtfFormatChanges) {
      ++format_changes_;
      shown_format_ = state_.format;
    }
    out_.Char(cp, shown_format_);
  }

  // One UTF-16 unit of \uN; a pair of them makes one character.
  void Unit(char32_t unit) {
    if (!Shown()) return;
    if (high_surrogate_ != 0) {
      if (IsLowSurrogate(unit)) {
        Emit(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
        high_surrogate_ = 0;
        return;
      }
      FlushSurrogate();
    }
    if (IsHighSurrogate(unit)) {
      high_surrogate_ = unit;
      return;
    }
    Emit(unit);  // a lone low surrogate comes out as U+FFFD
  }

  void FlushSurrogate() {
    if (high_surrogate_ == 0) return;
    high_surrogate_ = 0;
    if (Shown()) Emit(0xFFFD);
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::vector<GroupState> stack_;  // the states of the open groups around this one
  GroupState state_;
  size_t dropped_ = 0;  // groups opened beyond the depth limit and not yet closed
  bool done_ = false;
  int pending_fallback_ = 0;
  char32_t high_surrogate_ = 0;
  TRtfWriter& out_;
  size_t paragraphs_ = 0, characters_ = 0;
  TRtfFormat shown_format_;
  size_t paragraph_characters_ = 0, format_changes_ = 0;  // in the paragraph being shown
  bool cut_ = false;
};

}  // namespace

bool ReadRtf(std::string_view rtf, TRtfWriter& writer) { return RtfReader(rtf, writer).Read(); }
