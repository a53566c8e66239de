#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/DateTimeText.h"
#include "engine/UpdateEngine.h"  // TLastURLEntry
#include "platform/SettingsStore.h"

// The store of the last update date and the last control-file address, at the
// place LastURLEntry names: values "LastDate", "LastTime" and "LastURL" of the
// subkey `Section` of the key `Key` under the root `RegRoot` gives.

// The user's date and time separators, in which stored dates and times are written.
struct TUserDateTimeSeparators {
  char Date = '/';
  char Time = ':';
};

struct TStoredUpdateDate {
  double date = kDayNumberOf1980;
  bool store_consulted = false;  // Key and Section were set, so the store was asked
};

// The date of the installed release: with Key and Section set, the stored
// "LastDate" ("dd/mm/yyyy") plus "LastTime" (a key that cannot be opened, or
// a value that cannot be read, leaves 1 January 1980 or the date without its
// time); otherwise the last-write date of `local_file_date_check` in `zone`
// when that names an existing file; otherwise 1 January 1980. (The stored date
// is the release's own, so it needs no zone.)
TStoredUpdateDate ReadLastUpdateDate(const TLastURLEntry& entry,
                                     const std::filesystem::path& local_file_date_check,
                                     const TUserDateTimeSeparators& separators = {},
                                     TFileTimeZone zone = TFileTimeZone::local);
// With Save, Key and Section set: "LastDate" := the date, and "LastTime" :=
// the time ("hh:nn:ss") only when `dt` has a time of day, so a midnight date
// keeps the time stored before. False when nothing was written.
bool WriteLastUpdateDate(const TLastURLEntry& entry, double dt,
                         const TUserDateTimeSeparators& separators = {});

// With Save, Key and Section set, the stored "LastURL" (empty when missing); otherwise empty.
std::string ReadLastURL(const TLastURLEntry& entry);
// With Save, Key and Section set, stores `url` as "LastURL". False when nothing was written.
bool WriteLastURL(const TLastURLEntry& entry, std::string_view url);

// A file's last-write time as a day number in `zone`; nullopt when it is no existing file.
std::optional<double> FileLastWrite(const std::string& file, TFileTimeZone zone);
inline std::optional<double> FileLastWriteLocal(const std::string& file) {
  return FileLastWrite(file, TFileTimeZone::local);
}
