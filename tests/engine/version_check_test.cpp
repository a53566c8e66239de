#include <gtest/gtest.h>
#include <sys/stat.h>
#include <chrono>
#include <ctime>
#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/UpdateEngine.h"
#include "platform/VersionResource.h"
#include "tests/engine/LastUpdatePlace.h"
#include "tests/engine/ServedControlFile.h"
#include "tests/support/MingwProgram.h"
#include "tests/support/Subprocess.h"
#ifdef _WIN32
#include "platform/windows/WideText.h"
#endif

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The short date of the user's locale, as the system writes it.
std::string UserShortDate(int year, int month, int day) {
  SYSTEMTIME date{};
  date.wYear = WORD(year), date.wMonth = WORD(month), date.wDay = WORD(day);
  wchar_t text[128];
  const int n = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, text, 128, nullptr);
  return n > 1 ? Utf8Text(std::wstring_view(text, size_t(n - 1))) : std::string();
}
#endif

// Adds to the served control file a store for the date of the last update. The engine looks there
// only once a test has set LastURLEntry, so a test that does not set it starts with nothing
// stored.
class VersionCheck : public ServedControlFile {
 protected:
  void SetUp() override {
    ServedControlFile::SetUp();
    // The installed release's date is kept here when LastURLEntry names a place.
    store_ = std::make_unique<LastUpdatePlace>(dir);
  }
  // Fetches the control file and checks it, as a run does.
  int Check(std::string_view text) {
    // The check reads the control file that the fetch left behind, so the fetch has to succeed
    // first. Its reports are cleared, and a test sees those of the check alone.
    EXPECT_EQ(Fetch(text), 0);
    engine.reports.clear();
    return engine.DoVersionCheck();
  }
  void StoreInstalledDate(const std::string& date, const std::string& time = {}) {
    std::vector<std::pair<std::string, std::string>> values{{"LastDate", date}};
    // Without a time the key is left out, and the stored day counts from midnight: in ByDate a
    // release of the same day at 00:01 is newer.
    if (!time.empty()) values.emplace_back("LastTime", time);
    store_->Write("Last", values);
    // Save is off, which stops the engine from writing here but not from reading the date.
    engine.LastURLEntry = {false, store_->Key(), "Last", lurLOCALUSER};
  }

  // Held by a pointer so that a test can drop it and set up an unwritable place instead.
  std::unique_ptr<LastUpdatePlace> store_;
};

TEST_F(VersionCheck, ByDate) {
  // Nothing stored, nothing installed: the installed date is 1 January 1980.
  EXPECT_EQ(Check("[update]\ndate=21/12/2024\ndescr=Release 7.1\\nMaintenance release\n"), 6);
#ifdef _WIN32
  const std::string shown = UserShortDate(2024, 12, 21);
#else
  const std::string shown = "12/21/24";  // the C locale's
#endif
  std::vector<TReport> expected{{928, "", 3, 0}, {929, shown, 5, 0}};
  EXPECT_EQ(engine.reports, expected);
  EXPECT_EQ(engine.NewVersionDate(), DayNumber(2024, 12, 21));
  EXPECT_EQ(engine.CurVersionDate(), DayNumber(1980, 1, 1));
  // A backslash and an n in the control file come out as a single carriage return.
  EXPECT_EQ(engine.UpdateDescription(), "Release 7.1\rMaintenance release");
  EXPECT_FALSE(engine.SaveUpdate());

  // The stored date of the last update: the same day is not newer.
  StoreInstalledDate("21/12/2024");
  EXPECT_EQ(Check("[update]\ndate=21/12/2024\n"), 7);
  expected = {{928, "", 3, 0}, {930, "", 4, 0}};
  EXPECT_EQ(engine.reports, expected);
  EXPECT_TRUE(engine.SaveUpdate());

  // Date and time are compared in full.
  EXPECT_EQ(Check("[update]\ndate=21/12/2024\ntime=00:01\n"), 6);
  // 10:00 in the control file equals the stored 10:00:00 and is not newer; one minute more is.
  StoreInstalledDate("21/12/2024", "10:00:00");
  EXPECT_EQ(Check("[update]\ndate=21/12/2024\ntime=10:00\n"), 7);
  EXPECT_EQ(Check("[update]\ndate=21/12/2024\ntime=10:01\n"), 6);
  EXPECT_EQ(engine.NewVersionDate(), DayNumber(2024, 12, 21, 10, 1));
  EXPECT_EQ(engine.CurVersionDate(), DayNumber(2024, 12, 21, 10, 0));
  // The date check decides alone: version texts are not touched.
  EXPECT_EQ(engine.NewVersionInfo(), "");
}

TEST_F(VersionCheck, DatesInAndOutOfTheDateFormat) {
  // 1 June lies between 7 May and 5 July, so swapping day and month turns the result around:
  // 07/05/2024 gives 7 when the day comes first and 6 when the month does. A date that cannot be
  // read becomes 1 January 1980.
  StoreInstalledDate("01/06/2024");
  struct Case {
    const char* format;
    char separator;
    const char* date;
    int result;
    double new_date;
  } cases[] = {
      {"dd/mm/yyyy", '/', "05/07/2024", 6, DayNumber(2024, 7, 5)},
      {"dd/mm/yyyy", '/', "07/05/2024", 7, DayNumber(2024, 5, 7)},
      // Not in the form: unreadable, so never newer.
      {"dd/mm/yyyy", '/', "2024-07-05", 7, DayNumber(1980, 1, 1)},
      {"dd/mm/yyyy", '/', "31/02/2024", 7, DayNumber(1980, 1, 1)},
      {"mm/dd/yyyy", '/', "07/05/2024", 6, DayNumber(2024, 7, 5)},
      {"yyyy-mm-dd", '-', "2024-07-05", 6, DayNumber(2024, 7, 5)},
      {"dd.mm.yyyy", '.', "05/07/2024", 7, DayNumber(1980, 1, 1)},
  };
  for (const auto& c : cases) {
    engine.DateFormat = c.format;
    // The separator has to go with the format: once it is a dot, 05/07/2024 can no longer be read.
    engine.DateSeparator = c.separator;
    EXPECT_EQ(Check(std::string("[update]\ndate=") + c.date + "\n"), c.result) << c.format << " " << c.date;
    EXPECT_EQ(engine.NewVersionDate(), c.new_date) << c.format << " " << c.date;
  }
}

// With no date stored, the write time of the file in localversion serves as the installed date. It
// is 12:00 here, so a release of 11:59 is not newer and one of 12:01 is.
TEST_F(VersionCheck, TheInstalledFileDateStandsInForAMissingStoredDate) {
  fs::path installed = dir.Write("app/main.exe", "x");
  // Set in local time, the clock on which the release's date and time are read.
  SetLocalWriteTime(installed, 2024, 12, 21, 12, 0);
  std::string update =
      "[update]\nlocalversion=" + (dir / "tmp").string() + "/../app/main.exe\ndate=21/12/2024\n";
  EXPECT_EQ(Check(update + "time=11:59\n"), 7);
  EXPECT_EQ(engine.CurVersionDate(), DayNumber(2024, 12, 21, 12, 0));
  EXPECT_EQ(Check(update + "time=12:01\n"), 6);
  // Prefixes are expanded in the path.
  EXPECT_EQ(Check("[update]\nlocalversion={TMP}\\..\\app\\main.exe\ndate=21/12/2024\ntime=11:00\n"), 7);
  // The prefix is replaced and the backslashes become the system's separators, but the ".." stays
  // in the path.
  EXPECT_EQ(engine.LocalFileDateCheck(), (dir / "tmp" / ".." / "app" / "main.exe").string());
}

// A release marked timezone=UTC is compared with the installed file's time as
// UTC wherever the user is; an unmarked one as the user's local time, as always.
TEST_F(VersionCheck, AReleaseTimeMarkedUtcIsComparedAsUtcInEveryTimeZone) {
  const fs::path installed = dir.Write("app/main.exe", "x");
  std::error_code failed;
  // 21 December 2024, 10:00 UTC.
  fs::last_write_time(installed,
                      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(1734775200)),
                      failed);
  ASSERT_FALSE(failed);
  const std::string update = "[update]\nlocalversion=" + installed.string() + "\ndate=21/12/2024\n";
  struct Case {
    const char* zone;  // POSIX form, which both systems' C libraries read
    const char* keys;
    int result;
  };
  const Case cases[] = {
      // The installed file is 10:00 UTC: 19:00 in Tokyo, 05:00 in New York, 00:00 the next day in Kiribati.
      {"UTC0", "time=10:30\ntimezone=UTC\n", 6},
      {"UTC0", "time=09:30\ntimezone=UTC\n", 7},
      {"JST-9", "time=10:30\ntimezone=UTC\n", 6},
      {"JST-9", "time=09:30\ntimezone=UTC\n", 7},
      {"EST5", "time=10:30\ntimezone=UTC\n", 6},
      {"EST5", "time=09:30\ntimezone=UTC\n", 7},
      {"LNT-14", "time=10:30\ntimezone=utc\n", 6},
      {"LNT-14", "time=09:30\ntimezone=utc\n", 7},
      // Unmarked, or marked with a zone the check does not know: the user's local time.
      {"UTC0", "time=10:30\n", 6},
      {"UTC0", "time=09:30\n", 7},
      {"JST-9", "time=10:30\n", 7},
      {"JST-9", "time=18:30\ntimezone=JST\n", 7},
      {"JST-9", "time=19:30\n", 6},
      {"EST5", "time=09:30\n", 6},
      {"EST5", "time=04:30\n", 7},
      {"LNT-14", "time=23:30\n", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.keys);
    ScopedEnv tz("TZ", c.zone);
    tzset();
    EXPECT_EQ(Check(update + c.keys), c.result);
  }
  tzset();
}

// A newer date goes before the unconditional key: against a stored 21 December, the 20th gives 8
// and the 22nd gives 6. The key with an empty value counts as off, so the older date then gives 7.
TEST_F(VersionCheck, Unconditional) {
  EXPECT_EQ(Check("[update]\nunconditional=yes\n"), 8);
  EXPECT_TRUE(engine.reports.empty());
  StoreInstalledDate("21/12/2024");
  EXPECT_EQ(Check("[update]\nunconditional=1\ndate=20/12/2024\n"), 8);
  EXPECT_EQ(Check("[update]\nunconditional=1\ndate=22/12/2024\n"), 6);
  EXPECT_EQ(Check("[update]\nunconditional=\ndate=20/12/2024\n"), 7);
  // 8 skips the file comparison.
  fs::path local = dir.Write("main.exe", "abc");
  // Had the files been compared, 5 against the file's 3 bytes would have given 9.
  EXPECT_EQ(Check("[update]\nunconditional=1\nnewsize=5\nlocalversion=" + local.string() + "\n"), 8);
  EXPECT_TRUE(engine.reports.empty());
}

TEST_F(VersionCheck, BySizeAndChecksum) {
  // The byte sum comes out one below the plain total: 97 + 98 + 99 is 294 and gives 293.
  fs::path abc = dir.Write("abc.exe", "abc");  // byte sum 293, engine CRC-32 0x6C8D9D41
  fs::path empty = dir.Write("empty.exe", "");
  // By the same count a single byte of 1 gives 0. A sum of 0 passes for whatever was wanted: with
  // newchecksum=77 the result is 7, and the report shows 77:77.
  fs::path sum_zero = dir.Write("zero.exe", std::string(1, '\x01'));  // byte sum 0
  struct Case {
    // Numbers may be decimal or hexadecimal, with 0x or $ in front. Negative ones count as not
    // given, so no comparison is made and nothing is reported.
    std::string keys;
    fs::path local;
    // vcUpdateOnly leaves an empty or missing file alone and gives 7. vcAlways calls it outdated:
    // 9 for the empty file by size, 10 for the missing one by checksum.
    TUpdateVersionCheck check;
    // Chooses the sum that newchecksum is held against. 293 fits abc.exe as a byte sum, but gives
    // 10 once the CRC-32 is used.
    bool crc32;
    int result;
    std::vector<int> reports;
  } cases[] = {
      {"newsize=3\n", abc, vcUpdateOnly, false, 7, {932, 930}},
      {"newsize=4\n", abc, vcUpdateOnly, false, 9, {932, 929}},
      {"newsize=1000\n", empty, vcUpdateOnly, false, 7, {932, 930}},
      {"newsize=1000\n", empty, vcAlways, false, 9, {932, 929}},
      {"newsize=0x3\n", abc, vcUpdateOnly, false, 7, {932, 930}},
      {"newchecksum=293\n", abc, vcUpdateOnly, false, 7, {931, 944, 930}},
      {"newchecksum=294\n", abc, vcUpdateOnly, false, 10, {931, 944, 929}},
      // With a size as well only the checksum is compared.
      {"newchecksum=293\nnewsize=4\n", abc, vcUpdateOnly, false, 7, {931, 944, 930}},
      {"newchecksum=$6C8D9D41\n", abc, vcUpdateOnly, true, 7, {931, 944, 930}},
      {"newchecksum=293\n", abc, vcUpdateOnly, true, 10, {931, 944, 929}},
      {"newchecksum=77\n", sum_zero, vcUpdateOnly, false, 7, {931, 944, 930}},
      // A missing file is outdated only under vcAlways.
      {"newchecksum=77\n", dir / "absent.exe", vcUpdateOnly, false, 7, {931, 930}},
      {"newchecksum=77\n", dir / "absent.exe", vcAlways, false, 10, {931, 929}},
      // Nothing to compare with.
      {"newsize=3\n", "", vcAlways, false, 7, {}},
      {"newsize=-3\nnewchecksum=-1\n", abc, vcAlways, false, 7, {}},
  };
  for (const auto& c : cases) {
    engine.VersionCheck = c.check;
    engine.UseCRC32 = c.crc32;
    std::string text = "[update]\n" + c.keys;
    if (!c.local.empty()) text += "localversion=" + c.local.string() + "\n";
    EXPECT_EQ(Check(text), c.result) << c.keys << c.local;
    EXPECT_EQ(engine.ReportIds(), c.reports) << c.keys << c.local;
  }
  engine.UseCRC32 = false;
  Check("[update]\nnewchecksum=294\nlocalversion=" + abc.string() + "\n");
  // The file's own sum stands first and the wanted one second.
  EXPECT_EQ(engine.Reports(944),
            std::vector<TReport>{TReport({944, "Checksum compare of " + abc.string() + ":293:294", 3, 0})});
  Check("[update]\nnewchecksum=77\nlocalversion=" + sum_zero.string() + "\n");
  EXPECT_EQ(engine.Reports(944)[0].param, "Checksum compare of " + sum_zero.string() + ":77:77");
}

// A check that read a pipe would wait for a writer, and one that read a device
// would never end: neither is an installed file.
TEST_F(VersionCheck, PipesDevicesAndFoldersAreNoInstalledFile) {
#ifdef _WIN32
  // Pipes are no files there, but a path names one all the same: one without
  // a writer, with an instance for every opening.
  const fs::path device = "NUL", fifo = "\\\\.\\pipe\\kvtest-" + std::to_string(GetCurrentProcessId());
  std::vector<HANDLE> pipes;
  for (int i = 0; i < 100; ++i) {
    pipes.push_back(CreateNamedPipeW(fifo.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr));
    ASSERT_NE(pipes.back(), INVALID_HANDLE_VALUE);
  }
  // Opening the path once proves that it reaches a pipe. Without this the checks below would also
  // pass for a path that names nothing.
  const HANDLE reader = CreateFileW(fifo.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << "the path names the pipe";
  CloseHandle(reader);
  std::vector<fs::path> locals = {device, dir.path(), fifo};
#else
  const fs::path device = "/dev/zero", fifo = dir / "pipe.exe";
  std::vector<fs::path> locals = {device, dir.path()};
  // Where no pipe can be made its cases are left out, and the CRC-32 check at the end then meets a
  // missing file, for which 0 is right as well.
  if (MakeNamedPipe(fifo)) locals.push_back(fifo);
#endif
  for (const fs::path& local : locals) {
    for (const char* keys : {"newchecksum=77\n", "newsize=3\n", "newversion=7.0.5.0\n"}) {
      for (bool crc32 : {false, true}) {
        SCOPED_TRACE(local.string() + " " + keys + (crc32 ? " CRC-32" : ""));
        engine.UseCRC32 = crc32;
        engine.VersionCheck = vcUpdateOnly;
        EXPECT_EQ(Check("[update]\n" + std::string(keys) + "localversion=" + local.string() + "\n"), 7);
        engine.VersionCheck = vcAlways;
        // Under vcAlways these paths are outdated like missing files. Which number comes back
        // depends on the key, so the test asks only that it is not 7.
        EXPECT_NE(Check("[update]\n" + std::string(keys) + "localversion=" + local.string() + "\n"), 7);
      }
    }
  }
  EXPECT_EQ(TUpdateEngine::GetFileCRC32(device.string()), 0u);
  EXPECT_EQ(TUpdateEngine::GetFileCRC32(fifo.string()), 0u);
  EXPECT_EQ(TUpdateEngine::FileCheckSum(fifo.string()), -1);
#ifdef _WIN32
  for (HANDLE pipe : pipes) CloseHandle(pipe);
#endif
}

TEST_F(VersionCheck, ByVersion) {
  if (!HaveMingwTools()) GTEST_SKIP() << "the MinGW binutils are not installed";
  fs::path versioned = BuildProgram(dir, "main", "7,0,5,0");
  fs::path unversioned = BuildProgram(dir, "plain", "");
  fs::path text_file = dir.Write("readme.txt", "not a program");
  struct Case {
    const char* newversion;
    fs::path local;
    TUpdateVersionCheck check;
    int result;
    // A comparison that is carried out turns both texts into four-part versions. Otherwise they
    // stay as given: newversion as written, and the path of the local file in place of its
    // version.
    std::string new_info, cur_info;
  } cases[] = {
      {"7.1", versioned, vcUpdateOnly, 11, "7.1.0.0", "7.0.5.0"},
      {"7,1,0,0", versioned, vcUpdateOnly, 11, "7.1.0.0", "7.0.5.0"},
      {"7.0.5", versioned, vcUpdateOnly, 7, "7.0.5.0", "7.0.5.0"},
      {"7.0.4.9", versioned, vcUpdateOnly, 7, "7.0.4.9", "7.0.5.0"},
      // An unknown lower half is never newer, and the texts stay as read.
      {"7.1.0.0.1", versioned, vcUpdateOnly, 7, "7.1.0.0.1", versioned.string()},
      {"7.1", dir / "absent.exe", vcUpdateOnly, 7, "7.1", (dir / "absent.exe").string()},
      {"7.1", dir / "absent.exe", vcAlways, 11, "7.1", (dir / "absent.exe").string()},
      {"7.1", unversioned, vcUpdateOnly, 7, "7.1", unversioned.string()},
      {"7.1", unversioned, vcAlways, 11, "7.1.0.0", "65535.65535.65535.65535"},
      {"7.1", text_file, vcAlways, 11, "7.1.0.0", "65535.65535.65535.65535"},
      // Signed halves: an unknown version is above any major number from 32768 on.
      {"32768.0", unversioned, vcAlways, 7, "32768.0.0.0", "65535.65535.65535.65535"},
  };
  for (const auto& c : cases) {
    engine.VersionCheck = c.check;
    int result = Check(std::string("[update]\nnewversion=") + c.newversion +
                       "\nlocalversion=" + c.local.string() + "\n");
    // The upper half of 7.1 is 7 * 65536 + 1 = 458753, above the -1 of an unknown version. That of
    // 32768.0 is -2147483648 as a signed number, below -1, so it is not newer.
    EXPECT_EQ(result, c.result) << c.newversion << " " << c.local;
    EXPECT_EQ(engine.NewVersionInfo(), c.new_info) << c.newversion << " " << c.local;
    EXPECT_EQ(engine.CurVersionInfo(), c.cur_info) << c.newversion << " " << c.local;
    // The two ends of the list are enough here; the whole of it is compared once after the loop.
    EXPECT_EQ(engine.reports.front(), TReport({933, "", 3, 0}));
    EXPECT_EQ(engine.reports.back().id, c.result == 7 ? 930 : 929);
  }
  Check("[update]\nnewversion=7,1\nlocalversion=" + versioned.string() + "\n");
  // The report keeps newversion as written, 7,1, next to its full form 7.1.0.0.
  std::vector<TReport> expected{
      {933, "", 3, 0},
      {944, "Version compare of " + versioned.string() + ":7.0.5.0 with 7,1:7.1.0.0", 3, 0},
      {929, "7.1.0.0", 5, 0}};
  EXPECT_EQ(engine.reports, expected);
  EXPECT_EQ(TUpdateEngine::VersionToStr(TUpdateEngine::GetFileVersion(versioned.string())), "7.0.5.0");
  EXPECT_EQ(TUpdateEngine::VersionToStr(TUpdateEngine::GetFileVersion(text_file.string())),
            "65535.65535.65535.65535");
  // The system's reading (on Windows its own calls) and the walk of the file agree.
  auto text = [](const std::optional<PeFixedFileVersion>& v) {
    // Finding nothing has a text of its own, so two readers that both find no version compare as
    // equal.
    return v ? std::to_string(v->file_version_ms) + "," + std::to_string(v->file_version_ls) : "none";
  };
  for (const fs::path& file : {versioned, unversioned, text_file})
    EXPECT_EQ(text(SystemFileVersion(file)), text(ReadPeFileVersion(file))) << file;
  EXPECT_EQ(text(ReadPeFileVersion(versioned)), std::to_string(7 << 16) + "," + std::to_string(5 << 16));
}

// The handler finds allow already set by the checks before it: true for a newer date or an
// unconditional release, false for nothing new. What it leaves there decides, so true gives 12
// whatever the earlier number was, and false gives 7.
TEST_F(VersionCheck, OnCustomValidateHasTheLastWord) {
  struct Case {
    const char* update;
    bool allow_on_entry;
    // Without a value the handler leaves allow as it found it.
    std::optional<bool> set;
    int result;
  } cases[] = {
      {"", false, true, 12},
      {"", false, std::nullopt, 7},
      {"date=21/12/2024\n", true, std::nullopt, 12},
      {"date=21/12/2024\n", true, false, 7},
      {"unconditional=1\n", true, std::nullopt, 12},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    // Captures locals of this turn by reference. Each turn puts in a new handler before its Check;
    // the last one must not be called once the loop is over.
    engine.OnCustomValidate = [&](TUpdateEngine&, const std::string& msg, const std::string& param,
                                  bool& allow) {
      // Taken before allow is changed, so it shows what the checks had decided.
      seen = {msg, param, allow ? "allow" : "deny"};
      if (c.set) allow = *c.set;
    };
    EXPECT_EQ(
        Check(std::string("[update]\n") + c.update + "[custom]\nvalidatemsg=Is it ok?\nvalidateparam=7.1\n"),
        c.result)
        << c.update;
    std::vector<std::string> expected{"Is it ok?", "7.1", c.allow_on_entry ? "allow" : "deny"};
    EXPECT_EQ(seen, expected) << c.update;
  }
}

TEST_F(VersionCheck, AFileOutsideTheIniLayoutIsNoNewVersion) {
  EXPECT_EQ(Check("<html><body>Moved</body></html>\n"), 7);
  EXPECT_TRUE(engine.reports.empty());
  // The length is given because the text starts with a null byte, where a plain literal would end.
  // 13 is 3 bytes, the 8 of [update], one null and the literal's own closing null.
  EXPECT_EQ(Check(std::string("\x00\x01\x02[update]\x00", 13)), 7);
}

TEST_F(VersionCheck, StoreOfTheLastUpdate) {
  // With Save on, the engine's own calls write to the store, which the other tests fill by hand.
  engine.LastURLEntry = {true, store_->Key(), "Last", lurLOCALUSER};
  engine.UpdateDatePut(DayNumber(2024, 12, 21, 10, 30));
  EXPECT_EQ(store_->Text("Last"), "[Last]\nLastDate=21/12/2024\nLastTime=10:30:00\n");
  EXPECT_EQ(engine.UpdateDateGet(), DayNumber(2024, 12, 21, 10, 30));
  // Midnight stores the date only; the earlier time stays.
  engine.UpdateDatePut(DayNumber(2024, 12, 24));
  EXPECT_EQ(store_->Text("Last"), "[Last]\nLastDate=24/12/2024\nLastTime=10:30:00\n");
  // What is read back is therefore not what was put in: midnight of 24 December returns as 10:30
  // of that day.
  EXPECT_EQ(engine.UpdateDateGet(), DayNumber(2024, 12, 24, 10, 30));
  // The check then reads what was stored.
  EXPECT_EQ(Check("[update]\ndate=24/12/2024\ntime=10:30\n"), 7);
  EXPECT_EQ(Check("[update]\ndate=24/12/2024\ntime=10:31\n"), 6);
  engine.URLPut("https://updates.example/downloads/version7/KVUpdate7.inf");
  EXPECT_EQ(engine.URLGet(), "https://updates.example/downloads/version7/KVUpdate7.inf");

  // Without Save nothing is written, but the date is still read.
  engine.LastURLEntry.Save = false;
  engine.UpdateDatePut(DayNumber(2025, 1, 1, 9, 0));
  engine.URLPut("https://elsewhere.example/x.inf");
  EXPECT_EQ(
      store_->Text("Last"),
      "[Last]\nLastDate=24/12/2024\nLastTime=10:30:00\nLastURL=https://updates.example/downloads/version7/"
      "KVUpdate7.inf\n");
  EXPECT_EQ(engine.UpdateDateGet(), DayNumber(2024, 12, 24, 10, 30));
  // Unlike the date, the address is not read without Save, although LastURL is still in the store.
  EXPECT_EQ(engine.URLGet(), "");
}

TEST_F(VersionCheck, AStoreThatCannotBeWrittenLeavesTheCheckGoingOn) {
  // The writable place is dropped first, so that two of them never stand over the same folder at
  // once.
  store_.reset();
  LastUpdatePlace unwritable(dir, LastUpdatePlace::kUnwritable);
  engine.LastURLEntry = {true, unwritable.Key(), "Last", lurLOCALUSER};
  engine.UpdateDatePut(DayNumber(2024, 12, 21, 10, 30));
  engine.URLPut("https://updates.example/KVUpdate7.inf");
  EXPECT_EQ(engine.URLGet(), "");
  // The failed write raises nothing, and reading falls back to the date used when nothing is
  // stored. That is why the release of 21 December 2024 still counts as new below, though that
  // very day was put just before.
  EXPECT_EQ(engine.UpdateDateGet(), DayNumber(1980, 1, 1));
  EXPECT_EQ(Check("[update]\ndate=21/12/2024\n"), 6);
  EXPECT_EQ(engine.CurVersionDate(), DayNumber(1980, 1, 1));
}

}  // namespace
