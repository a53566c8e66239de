#pragma once
#include <string>
#include <string_view>

// The engine's numbered message table. "%s" in a text stands for the report's
// parameter. A number without text (18, 908, or one not in the table) gives
// the empty text.
std::string_view StatusMessageText(int MsgID);

// The text of a message with its first "%s" replaced by Param; a text without
// "%s" ignores Param.
std::string FormatStatusMessage(int MsgID, std::string_view Param);
