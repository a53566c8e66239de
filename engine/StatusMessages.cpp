#include "engine/StatusMessages.h"

// A switch over the table: a number given twice does not compile.

TStatusCodes StatusCodesOf(int MsgID) {
  switch (MsgID) {
#define KV_MESSAGE_CODES(name, number, kind, code, text) \
  case name:                                             \
    return {kind, code};
    KV_STATUS_MESSAGES(KV_MESSAGE_CODES)
#undef KV_MESSAGE_CODES
  }
  return {skNoReport, ecNone};
}

std::string_view StatusMessageText(int MsgID) {
  switch (MsgID) {
#define KV_MESSAGE_TEXT(name, number, kind, code, text) \
  case name:                                            \
    return text;
    KV_STATUS_MESSAGES(KV_MESSAGE_TEXT)
#undef KV_MESSAGE_TEXT
  }
  return {};
}

std::string FormatStatusMessage(int MsgID, std::string_view Param) {
  std::string text(StatusMessageText(MsgID));
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, Param);
  return text;
}

namespace {

bool TextFits(std::string_view pattern, std::string_view text) {
  const size_t at = pattern.find("%s");
  if (at == std::string_view::npos) return text == pattern;
  const std::string_view head = pattern.substr(0, at), tail = pattern.substr(at + 2);
  return text.size() >= head.size() + tail.size() && text.starts_with(head) && text.ends_with(tail);
}

}  // namespace

int MessageOfReport(std::string_view StatusStr, int StatusCode, int ErrCode) {
  struct Entry {
    int number;
    TStatusKind kind;
    TErrCode code;
    std::string_view text;
  };
  static constexpr Entry kTable[] = {
#define KV_MESSAGE_ENTRY(name, number, kind, code, text) {number, kind, code, text},
      KV_STATUS_MESSAGES(KV_MESSAGE_ENTRY)
#undef KV_MESSAGE_ENTRY
  };
  for (const Entry& e : kTable) {
    if (e.kind != StatusCode || (e.code != ErrCode && e.code != ecGivenByReport)) continue;
    if (TextFits(e.text, StatusStr)) return e.number;
  }
  return 0;
}
