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
