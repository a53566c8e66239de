#pragma once
#include <string>

#include "engine/LastUpdateStore.h"

// The user's own date and time forms, from the locale settings (LC_ALL,
// LC_TIME, LANG), for texts shown to the user and values kept for them.

// The date part of a day number in the locale's short date form ("%x").
std::string FormatUserShortDate(double day_number);
// The locale's date and time separators, in which the last update date is kept.
TUserDateTimeSeparators UserDateTimeSeparators();
