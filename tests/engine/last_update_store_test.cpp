/*
 * Writes and reads the last-update date and address through the free functions of the store, then
 * checks both the returned values and the exact bytes of the INI file behind them. Each test
 * points XDG_CONFIG_HOME into its own temporary folder before the first store call, so the user's
 * settings stay out of it. The entry passed in decides what is allowed: its key, section and Save
 * flag select between reading, writing and falling back to a file's date or to 1980.
 */
#include "engine/LastUpdateStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/TempDir.h"

namespace {

// A date is a day number whose fraction is the time of day: adding 10.0 / 24 gives 10:00, adding
// 0.75 gives 18:00.
constexpr double k21December2024 = 45647;

// Sets one variable for a scope and puts the earlier state back afterwards. Only the pointer to
// the name is kept, so the name must outlive the object; the tests pass literals. tzset() follows
// each change because TZ may be the variable, and local-time conversions may otherwise keep the
// old zone.
class Environment {
 public:
  Environment(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    setenv(name, value.c_str(), 1);
    tzset();
  }
  ~Environment() {
    // A variable that was absent is removed again, since an empty value is not the same as none.
    old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_);
    tzset();
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TLastURLEntry Configured(bool save = true) { return {save, "Korvel\\Update", "Last", lurLOCALUSER}; }

// The backslash in the entry's key becomes a folder level and ".ini" is added to its last part.
std::filesystem::path StoreFile(const TempDir& dir) { return dir / "Korvel/Update.ini"; }

TEST(LastUpdateStore, RoundTripOfDatesWithAndWithoutTime) {
  TempDir dir;
  Environment env("XDG_CONFIG_HOME", dir.path().string());
  auto entry = Configured();
  double ten_o_clock = k21December2024 + 10.0 / 24;
  ASSERT_TRUE(WriteLastUpdateDate(entry, ten_o_clock));
  EXPECT_EQ(ReadFileBytes(StoreFile(dir)), "[Last]\nLastDate=21/12/2024\nLastTime=10:00:00\n");
  auto read = ReadLastUpdateDate(entry, {});
  EXPECT_TRUE(read.store_consulted);
  // 1e-9 of a day is about 0.09 ms, enough for rounding in the fraction but far below one second.
  EXPECT_NEAR(read.date, ten_o_clock, 1e-9);

  // Midnight writes the date only: the earlier time stays.
  ASSERT_TRUE(WriteLastUpdateDate(entry, k21December2024 + 3));
  EXPECT_EQ(ReadFileBytes(StoreFile(dir)), "[Last]\nLastDate=24/12/2024\nLastTime=10:00:00\n");
  // The kept time is added to the new date, so a midnight written over 10:00 reads back as 10:00
  // of the new day.
  EXPECT_NEAR(ReadLastUpdateDate(entry, {}).date, k21December2024 + 3 + 10.0 / 24, 1e-9);

  // The user's separators are the ones written and read.
  TUserDateTimeSeparators dots{'.', '.'};
  ASSERT_TRUE(WriteLastUpdateDate(entry, k21December2024 + 0.75, dots));
  EXPECT_EQ(ReadFileBytes(StoreFile(dir)), "[Last]\nLastDate=21.12.2024\nLastTime=18.00.00\n");
  EXPECT_NEAR(ReadLastUpdateDate(entry, {}, dots).date, k21December2024 + 0.75, 1e-9);
  EXPECT_EQ(ReadLastUpdateDate(entry, {}).date, kDayNumberOf1980);  // unreadable with '/'
}

TEST(LastUpdateStore, UnreadableValuesEndTheReading) {
  TempDir dir;
  Environment env("XDG_CONFIG_HOME", dir.path().string());
  // The date decides first: without a readable one, even a valid time is dropped and the result is
  // the 1980 default. Section and value names match in any case.
  struct Case {
    const char* content;
    double expected;
  } cases[] = {
      {"[Last]\nLastDate=21/12/2024\nLastTime=25:00:00\n", k21December2024},  // the date without the time
      {"[Last]\nLastDate=2024-12-21\nLastTime=10:00:00\n", kDayNumberOf1980},
      {"[Last]\nLastTime=10:00:00\n", kDayNumberOf1980},
      {"[last]\nlastdate=21/12/2024\n", k21December2024},
  };
  for (const auto& c : cases) {
    dir.Write("Korvel/Update.ini", c.content);
    EXPECT_DOUBLE_EQ(ReadLastUpdateDate(Configured(), {}).date, c.expected) << c.content;
  }
}

TEST(LastUpdateStore, WhatIsReadAndWrittenDependsOnTheSettings) {
  TempDir dir;
  Environment env("XDG_CONFIG_HOME", (dir / "cfg").string());
  auto file = dir.Write("main.exe", "x");
  // 21 December 2024, 10:00 UTC.
  timespec times[2] = {{1734775200, 0}, {1734775200, 0}};
  // Sets access and modification time alike, so the expected date is independent of when the test
  // runs.
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  Environment tz("TZ", "XYZ-1");  // one hour east of UTC, no daylight saving

  // No key: the installed file's date, in local time, stands for the installed release.
  TLastURLEntry none;
  auto read = ReadLastUpdateDate(none, file);
  EXPECT_FALSE(read.store_consulted);
  // 10:00 UTC is 11:00 in the zone set above, hence 11.0 / 24. The tolerance is about 9 ms here.
  EXPECT_NEAR(read.date, k21December2024 + 11.0 / 24, 1e-7);
  EXPECT_EQ(ReadLastUpdateDate(none, dir / "absent.exe").date, kDayNumberOf1980);
  EXPECT_EQ(ReadLastUpdateDate(none, {}).date, kDayNumberOf1980);
  EXPECT_FALSE(WriteLastUpdateDate(none, k21December2024));
  EXPECT_FALSE(WriteLastURL(none, "https://host/a.inf"));

  // Key and section without Save: the date is read (and the store counts as consulted), never written.
  auto read_only = Configured(false);
  read = ReadLastUpdateDate(read_only, file);
  EXPECT_TRUE(read.store_consulted);
  EXPECT_EQ(read.date, kDayNumberOf1980);  // the file's date is not used then
  EXPECT_FALSE(WriteLastUpdateDate(read_only, k21December2024));
  EXPECT_FALSE(WriteLastURL(read_only, "https://host/a.inf"));
  EXPECT_EQ(ReadLastURL(read_only), "");

  ASSERT_TRUE(WriteLastURL(Configured(), "https://host/downloads/version7/KVUpdate7.inf"));
  EXPECT_EQ(ReadLastURL(Configured()), "https://host/downloads/version7/KVUpdate7.inf");
  EXPECT_EQ(ReadLastURL(read_only), "");  // reading the address needs Save as well
}

TEST(LastUpdateStore, AStoreThatCannotBeWrittenLeavesTheDefaults) {
  TempDir dir;
  dir.Write("plain", "a regular file");
  // A folder below a regular file cannot be created by any user, root included, which removing
  // permissions would not guarantee.
  Environment env("XDG_CONFIG_HOME", (dir / "plain/cfg").string());
  auto entry = Configured();
  EXPECT_FALSE(WriteLastUpdateDate(entry, k21December2024 + 0.5));
  EXPECT_FALSE(WriteLastURL(entry, "https://host/a.inf"));
  auto read = ReadLastUpdateDate(entry, {});
  EXPECT_EQ(read.date, kDayNumberOf1980);
  // The flag tells that the entry names a store, not that a value was found in it.
  EXPECT_TRUE(read.store_consulted);
  EXPECT_EQ(ReadLastURL(entry), "");
}

}  // namespace
