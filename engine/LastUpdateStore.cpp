/*
 * Keeps the date and address of the last update in the settings store, and turns file times into
 * day numbers of the same kind. Reading the date needs only a key and a section; the other store
 * functions need Save as well. ReadLastUpdateDate asks either the store or the file, never both:
 * once the store is consulted, a missing or unreadable value does not fall back to the file's
 * time.
 */
#include "engine/LastUpdateStore.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/FileIO.h"
#include "platform/PathText.h"

namespace {

bool CanRead(const TLastURLEntry& entry) { return !entry.Key.empty() && !entry.Section.empty(); }
bool CanWrite(const TLastURLEntry& entry) { return entry.Save && CanRead(entry); }

std::optional<TSettingsKey> OpenPlace(const TLastURLEntry& entry) {
  // Any root other than lurLOCALMACHINE counts as the current user's.
  SettingsRoot root =
      entry.RegRoot == lurLOCALMACHINE ? SettingsRoot::LocalMachine : SettingsRoot::CurrentUser;
  return TSettingsKey::Open(root, entry.Key, true);
}

}  // namespace

std::optional<double> FileLastWrite(const std::string& file, TFileTimeZone zone) {
  using namespace std::chrono;
  if (!IsRegularFile(file)) return std::nullopt;
  std::error_code failed;
  const auto written = std::filesystem::last_write_time(PathFromUtf8(file), failed);
  if (failed) return std::nullopt;
  // floor rounds down before 1970 too, so half a second before the epoch becomes second -1 plus
  // 500 ms, and the milliseconds are never negative.
  const auto since_epoch = floor<milliseconds>(file_clock::to_sys(written)).time_since_epoch();
  const time_t whole = time_t(floor<seconds>(since_epoch).count());
  const auto millis = (since_epoch - floor<seconds>(since_epoch)).count();
  std::tm parts{};
  const bool split = zone == TFileTimeZone::utc ? ::gmtime_r(&whole, &parts) : ::localtime_r(&whole, &parts);
  if (!split) return std::nullopt;
  // std::tm counts years from 1900 and months from 0.
  auto day = EncodeDayNumber(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  if (!day) return std::nullopt;
  // A leap second, 60, is held to 59, so the sum stays at or below 86399.999 and the fraction of a
  // day below 1. For example, 06:00 gives 21600 / 86400 = 0.25.
  double seconds =
      parts.tm_hour * 3600.0 + parts.tm_min * 60.0 + std::min(parts.tm_sec, 59) + double(millis) / 1000.0;
  return CombineDateAndTime(*day, seconds / 86400.0);
}

TStoredUpdateDate ReadLastUpdateDate(const TLastURLEntry& entry,
                                     const std::filesystem::path& local_file_date_check,
                                     const TUserDateTimeSeparators& separators, TFileTimeZone zone) {
  TStoredUpdateDate result;
  if (CanRead(entry)) {
    // Set before the key is opened, so it stays true when opening fails and the default date is
    // returned.
    result.store_consulted = true;
    auto key = OpenPlace(entry);
    if (!key) return result;
    std::string date_text = key->ReadString(entry.Section, "LastDate").value_or("");
    std::string time_text = key->ReadString(entry.Section, "LastTime").value_or("");
    if (date_text.empty()) return result;
    // The separator is a single char with no terminator after it, so the view must be given its
    // length of 1.
    auto date = ParseDateText(date_text, "dd/mm/yyyy", std::string_view(&separators.Date, 1));
    if (!date) return result;
    result.date = *date;
    // The date is already in the result, so a missing or unreadable time leaves it at midnight.
    if (time_text.empty()) return result;
    if (auto time = ParseTimeText(time_text, std::string_view(&separators.Time, 1)))
      result.date = CombineDateAndTime(*date, *time);
    return result;
  }
  if (!local_file_date_check.empty())
    if (auto written = FileLastWrite(Utf8Path(local_file_date_check), zone)) result.date = *written;
  return result;
}

bool WriteLastUpdateDate(const TLastURLEntry& entry, double dt, const TUserDateTimeSeparators& separators) {
  if (!CanWrite(entry)) return false;
  auto parts = DecodeDayNumber(dt);
  if (!parts) return false;
  std::vector<std::pair<std::string, std::string>> values{
      {"LastDate", FormatDateText(dt, std::string_view(&separators.Date, 1))}};
  bool has_time = parts->hour || parts->minute || parts->second || parts->millisecond;
  if (has_time) values.emplace_back("LastTime", FormatTimeText(dt, std::string_view(&separators.Time, 1)));
  auto key = OpenPlace(entry);
  // Both values go to the store in one call; a key that did not open gives false.
  return key && key->WriteStrings(entry.Section, values);
}

std::string ReadLastURL(const TLastURLEntry& entry) {
  if (!CanWrite(entry)) return {};
  auto key = OpenPlace(entry);
  return key ? key->ReadString(entry.Section, "LastURL").value_or("") : std::string();
}

bool WriteLastURL(const TLastURLEntry& entry, std::string_view url) {
  if (!CanWrite(entry)) return false;
  auto key = OpenPlace(entry);
  return key && key->WriteString(entry.Section, "LastURL", url);
}
