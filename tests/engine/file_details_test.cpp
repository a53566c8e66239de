#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "engine/FileList.h"
#include "engine/UpdateEngine.h"
#include "tests/engine/ServedControlFile.h"

namespace {

namespace fs = std::filesystem;

// Adds the two later steps to the inherited serving and fetching. One engine serves a whole test,
// so settings and handlers stay in force from one call to the next.
class FileDetails : public ServedControlFile {
 protected:
  // Fetches the control file and builds the file list from it, as a run does.
  int Details(std::string_view text) {
    // A failed fetch is recorded but does not stop the helper, so a broken setup appears as its
    // own failure beside those it causes.
    EXPECT_EQ(Fetch(text), 0);
    engine.reports.clear();
    return engine.GetFileDetails();
  }
  // The file list after pruning, as the descriptions of what is left.
  std::vector<std::string> Pruned(std::string_view text) {
    // The count from GetFileDetails is dropped here; tests that care about it call Details
    // themselves.
    Details(text);
    engine.reports.clear();
    // Kept in a member because the return value is already taken by the descriptions. It is 0
    // while items are left and -1 when none are.
    result = engine.ProcessFileDetails();
    return Descriptions();
  }
  std::vector<std::string> Descriptions() const {
    std::vector<std::string> left;
    for (int i = 0; i < engine.FileList().Count(); ++i) left.push_back(engine.FileList()[i].Description);
    return left;
  }
  // A file section for each description, fetched whatever is installed.
  static std::string Sections(const std::vector<std::string>& descriptions, const std::string& extra = {}) {
    std::string text = "[files]\ncount=" + std::to_string(descriptions.size()) + "\n";
    for (size_t i = 0; i < descriptions.size(); ++i)
      text += "[file" + std::to_string(i + 1) + "]\nurl=https://h/" + std::to_string(i + 1) +
              ".zip\ndescr=" + descriptions[i] + "\n" + extra;
    return text;
  }

  // What ProcessFileDetails returned in the latest call of Pruned.
  int result = 0;
};

TEST_F(FileDetails, ReadsEveryKeyOfTheFileSections) {
  // Section and key names are written in mixed case on purpose, since matching ignores case.
  // Numbers may be hexadecimal in two notations: count=0x2 is 2 and newsize=$10 is 16.
  std::string text =
      "[files]\ncount=0x2\n"
      "[FILE1]\nURL=https://updates.example/downloads/program.zip\nlocalversion={TMP}\\main.exe\n"
      "newversion=7,1\nnewsize=$10\nnewchecksum=293\ncustomversion=r71\ndate=21/12/2024\ntime=10:00\n"
      "descr=Program files\\nall of them\ntargetdir={TMP}\\updates\ncompressed=1\nfilesize=1000\n"
      "mandatory=1\npreselect=0\nhidden=1\n";
  EXPECT_EQ(Details(text), 2);
  // Reading two sections gives a single report for the whole list, not one for each file.
  EXPECT_EQ(engine.reports, std::vector<TReport>{TReport({943, "", 3, 0})});
  ASSERT_EQ(engine.FileList().Count(), 2);
  const TFileDescription& a = engine.FileList()[0];
  EXPECT_EQ(a.URL, "https://updates.example/downloads/program.zip");
  // The {TMP} placeholder becomes the temporary folder, and the backslash of the control file
  // becomes the system's own separator.
  EXPECT_EQ(a.LocalVersion, (dir / "tmp" / "main.exe").string());
  EXPECT_EQ(a.NewVersion, "7,1");
  EXPECT_EQ(a.NewSize, 16);
  EXPECT_EQ(a.NewCheckSum, 293);
  EXPECT_EQ(a.NewCustomVer, "r71");
  EXPECT_EQ(a.NewDate, "21/12/2024");
  EXPECT_EQ(a.NewTime, "10:00");
  EXPECT_EQ(a.Description, "Program files\\nall of them");  // no line breaks in descriptions
  // The target folder gains a final separator although the control file gave none; the empty last
  // path part in the expected value produces it.
  EXPECT_EQ(a.TargetDir, (dir / "tmp" / "updates" / "").string());
  EXPECT_TRUE(a.Compressed);
  EXPECT_EQ(a.FileSize, 1000);
  EXPECT_TRUE(a.Mandatory);
  EXPECT_FALSE(a.Preselect);
  EXPECT_TRUE(a.Hidden);
  EXPECT_FALSE(a.Selected);

  // A missing section gives an item of defaults.
  const TFileDescription& b = engine.FileList()[1];
  EXPECT_EQ(b.URL, "");
  EXPECT_EQ(b.LocalVersion, "");
  EXPECT_EQ(b.NewSize, 0);
  // An absent checksum is -1 while an absent size is 0, so 0 remains usable as a given checksum.
  EXPECT_EQ(b.NewCheckSum, -1);
  EXPECT_EQ(b.TargetDir, "");
  EXPECT_FALSE(b.Compressed || b.Mandatory || b.Hidden);
  EXPECT_TRUE(b.Preselect);

  // Values of the wrong kind take the defaults; a target folder keeps a final separator.
  Details(
      "[files]\ncount=1\n[file1]\nnewsize=big\nnewchecksum=\nfilesize=1k\ncompressed=yes\npreselect=no\n"
      "targetdir=/opt/k/\n");
  // Values are taken whole or not at all: filesize=1k gives 0, not 1. "yes" and "no" are not read
  // as flags, so each key falls back to its own default, which is why preselect=no still ends up
  // true. The list has been rebuilt, so references to the earlier items must not be used from here
  // on.
  const TFileDescription& c = engine.FileList()[0];
  EXPECT_EQ(c.NewSize, 0);
  EXPECT_EQ(c.NewCheckSum, -1);
  EXPECT_EQ(c.FileSize, 0);
  EXPECT_FALSE(c.Compressed);
  EXPECT_TRUE(c.Preselect);
  EXPECT_EQ(c.TargetDir, "/opt/k/");
}

TEST_F(FileDetails, CountsWithoutFiles) {
  struct Case {
    const char* text;
    int result;
  } cases[] = {
      {"[update]\ndate=21/12/2024\n", 0},  // no files section
      {"[files]\ncount=0\n[file1]\nurl=https://h/a\n", 0},
      {"[files]\ncount=-3\n[file1]\nurl=https://h/a\n", -3},  // returned as it is
      {"[files]\ncount=two\n[file1]\nurl=https://h/a\n", 0},
      {"[files]\ncount=0x7FFFFFFF\n[file1]\nurl=https://h/a\n", 0},  // no release has that many
  };
  for (const auto& c : cases) {
    // The list is filled with one item first; otherwise an empty list afterwards would not prove
    // that the call cleared it.
    Details(Sections({"earlier"}));
    ASSERT_EQ(engine.FileList().Count(), 1);
    // The return value and the list can disagree: count=-3 comes back as -3 while the list is
    // empty.
    EXPECT_EQ(Details(c.text), c.result) << c.text;
    EXPECT_EQ(engine.FileList().Count(), 0) << c.text;  // the earlier list is gone
    EXPECT_TRUE(engine.reports.empty()) << c.text;
  }
}

TEST_F(FileDetails, ProcessingReportShowsWhatIsCompared) {
  fs::path local = dir.Write("main.exe", "abc");
  // The first file gives nothing to compare, so its report shows the defaults ns=0 and nc=-1. The
  // second names a local file and shows each value as the control file wrote it, including the
  // negative checksum.
  Pruned(
      "[files]\ncount=2\n[file1]\nurl=https://updates.example/d/program.zip?x=1\n"
      "[file2]\nurl=https://updates.example/d/data.zip\nlocalversion=" +
      local.string() + "\nnewversion=7.1\ndate=21/12/2024\nnewsize=12\nnewchecksum=-7\n");
  std::vector<TReport> expected{
      {971, "https://updates.example/d/program.zip?x=1[,nv=,nd=,ns=0,nc=-1]", 0, 0},
      {971, "https://updates.example/d/data.zip[" + local.string() + ",nv=7.1,nd=21/12/2024,ns=12,nc=-7]", 0,
       0},
  };
  EXPECT_EQ(engine.reports, expected);

  engine.HideURLInLogFile = true;
  Pruned("[files]\ncount=1\n[file1]\nurl=https://updates.example/d/program.zip\n");
  // Hiding shortens the address to the part after its last slash; the bracketed values stay as
  // they are.
  EXPECT_EQ(engine.Reports(971)[0].param, "program.zip[,nv=,nd=,ns=0,nc=-1]");
}

TEST_F(FileDetails, DateRuleAndComparisonRule) {
  fs::path local = dir.Write("main.exe", "abc");
  // Fixes the installed file at 21 December 2024, 10:00, the moment the table's dates are measured
  // against. One minute later is kept, the same minute is dropped.
  SetLocalWriteTime(local, 2024, 12, 21, 10, 0);
  std::string lv = "localversion=" + local.string() + "\n";
  struct Case {
    std::string keys;
    bool kept;
    std::vector<int> reports;
  } cases[] = {
      // With a date and a local file only the dates count.
      {lv + "date=21/12/2024\ntime=10:01\n", true, {971}},
      {lv + "date=21/12/2024\ntime=10:00\n", false, {971}},  // equal is up to date
      {lv + "date=21/12/2024\ntime=09:59\n", false, {971}},
      {lv + "date=21/12/2024\n", false, {971}},
      {lv + "date=21/12/2024\ntime=10:01\nnewchecksum=293\n", true, {971}},
      {lv + "date=20/12/2024\nnewchecksum=294\n", false, {971}},
      {lv + "date=2024-12-22\n", false, {971}},  // unreadable: 1 January 1980
      {"localversion=" + (dir / "absent.exe").string() + "\ndate=21/12/2024\n", true, {971}},
      // Without a local file name the comparison decides.
      {"date=21/12/2099\nnewchecksum=294\n", true, {971}},
      {lv + "newchecksum=293\n", false, {971, 944, 930}},
      {lv + "newchecksum=294\n", true, {971, 944}},
      {lv + "newsize=3\n", false, {971, 930}},
      {"", true, {971}},  // nothing to compare: always fetched
  };
  for (const auto& c : cases) {
    // Each row gets a fresh control file, but the local file is shared: three bytes for which
    // checksum 293 counts as up to date and 294 does not.
    auto left = Pruned("[files]\ncount=1\n[file1]\nurl=https://h/a.zip\ndescr=a\n" + c.keys);
    EXPECT_EQ(left.size(), c.kept ? 1u : 0u) << c.keys;
    EXPECT_EQ(result, c.kept ? 0 : -1) << c.keys;
    // The report numbers show which rule decided. An item dropped by its date leaves just 971; one
    // dropped by the comparison adds 930, and 944 appears when a checksum was compared.
    EXPECT_EQ(engine.ReportIds(), c.reports) << c.keys;
  }
  // The size given equals the three bytes of the local file, so the comparison drops the item and
  // 930 is the last report.
  Pruned("[files]\ncount=1\n[file1]\n" + lv + "newsize=3\n");
  EXPECT_EQ(engine.reports.back(), TReport({930, "", 0, 0}));
}

// A release marked timezone=UTC gives its files' times in UTC too, so the
// installed file's time is read as UTC wherever the user is.
TEST_F(FileDetails, TheDateRuleOfAReleaseMarkedUtcComparesInUtcInEveryTimeZone) {
  const fs::path local = dir.Write("main.exe", "abc");
  std::error_code failed;
  // 21 December 2024, 10:00 UTC.
  fs::last_write_time(
      local, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(1734775200)), failed);
  ASSERT_FALSE(failed);
  const std::string file =
      "[files]\ncount=1\n[file1]\ndescr=a\nlocalversion=" + local.string() + "\ndate=21/12/2024\n";
  struct Case {
    const char* zone;
    const char* update;  // keys of [update]
    const char* time;
    bool kept;
  };
  const Case cases[] = {
      {"UTC0", "timezone=UTC\n", "10:30", true},
      {"UTC0", "timezone=UTC\n", "09:30", false},
      {"JST-9", "timezone=UTC\n", "10:30", true},
      {"JST-9", "timezone=UTC\n", "09:30", false},
      {"EST5", "timezone=UTC\n", "10:30", true},
      {"EST5", "timezone=UTC\n", "09:30", false},
      // Unmarked: the user's local time, 19:00 in Tokyo.
      {"JST-9", "", "10:30", false},
      {"JST-9", "", "19:30", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.update + c.time);
    ScopedEnv tz("TZ", c.zone);
    tzset();
    EXPECT_EQ(Pruned(std::string("[update]\n") + c.update + file + "time=" + c.time + "\n").size(),
              c.kept ? 1u : 0u);
  }
  tzset();
}

TEST_F(FileDetails, TheDateRuleUsesTheEngineDateForm) {
  fs::path local = dir.Write("main.exe", "abc");
  // 20 April lies between the two readings of 05/04/2024, so the order of day and month alone
  // decides whether the file is fetched.
  SetLocalWriteTime(local, 2024, 4, 20, 12, 0);
  std::string text =
      "[files]\ncount=1\n[file1]\ndescr=a\nlocalversion=" + local.string() + "\ndate=05/04/2024\n";
  EXPECT_EQ(Pruned(text).size(), 0u);  // 5 April: the installed file is newer
  engine.DateFormat = "mm/dd/yyyy";
  EXPECT_EQ(Pruned(text).size(), 1u);  // 4 May: the new file is newer
}

TEST_F(FileDetails, OnFileVersionCheckJudgesCustomVersions) {
  fs::path local = dir.Write("main.exe", "abc");
  std::vector<std::vector<std::string>> seen;
  // The last argument is both input and output: it arrives with the engine's verdict, and what the
  // handler leaves in it decides whether the item stays.
  engine.OnFileVersionCheck = [&](TUpdateEngine&, const std::string& nv, const std::string& lv,
                                  bool& is_new) {
    seen.push_back({nv, lv, is_new ? "new" : "old"});
    is_new = nv != "r70";
  };
  std::string lv = "localversion=" + local.string() + "\n";
  auto left = Pruned(
      "[files]\ncount=5\n"
      "[file1]\ndescr=a\ncustomversion=r71\n" +
      lv + "newchecksum=294\n" + "[file2]\ndescr=b\ncustomversion=r70\n" + lv + "newchecksum=294\n" +
      "[file3]\ndescr=c\ncustomversion=r70\n" + lv + "newchecksum=293\n" +  // removed before
      "[file4]\ndescr=d\ncustomversion=r70\n" + lv + "date=01/01/2000\n" +  // date rule only
      "[file5]\ndescr=e\n");
  // Item a passes the handler and b is turned down by it. Items c and d are dropped earlier, by
  // checksum and by date, and e has no custom version and stays.
  EXPECT_EQ(left, (std::vector<std::string>{"a", "e"}));
  std::vector<std::vector<std::string>> expected{{"r71", local.string(), "new"},
                                                 {"r70", local.string(), "new"}};
  // Two calls for five items: the handler is asked only about items with a custom version that the
  // comparison has already found to be new.
  EXPECT_EQ(seen, expected);
}

TEST_F(FileDetails, OnGetFileListPairsEntriesWithItemsByPosition) {
  struct Case {
    const char* name;
    std::vector<std::string> descriptions;
    std::function<void(TStringList&)> edit;
    std::vector<std::string> left;
  } cases[] = {
      {"untouched", {"a", "b"}, [](TStringList&) {}, {"a", "b"}},
      {"an empty description is deselected", {"a", "", "c"}, [](TStringList&) {}, {"a", "c"}},
      {"emptied entries",
       {"a", "b", "c", "d"},
       [](TStringList& l) { l[1].clear(), l[3].clear(); },
       {"a", "c"}},
      // Entries removed from the list deselect nothing; the rest pair by position.
      {"deleted entries",
       {"a", "b", "c", "d"},
       [](TStringList& l) {
         // The entries become b, c, d. Emptying index 1 blanks the entry that reads "c", but the
         // second item is b, so b goes and a, c, d are left.
         l.erase(l.begin());
         l[1].clear();  // now at the second item's position
       },
       {"a", "c", "d"}},
      {"items beyond the entries are kept",
       {"a", "b", "c"},
       [](TStringList& l) {
         // The two entries cover just the first two items: the empty one drops a, "x" keeps b
         // although the text differs, and c has no entry at all.
         l = {"", "x"};
       },
       {"b", "c"}},
      {"entries beyond the items count for nothing", {"a"}, [](TStringList& l) { l.push_back(""); }, {"a"}},
      {"everything deselected",
       {"a", "b"},
       [](TStringList& l) {
         l = {"", ""};
       },
       {}},
  };
  for (const auto& c : cases) {
    std::vector<TStringList> seen;
    // The list is copied before it is edited, so the check below sees what the engine offered, not
    // what the handler made of it.
    engine.OnGetFileList = [&](TUpdateEngine&, TStringList& list) {
      seen.push_back(list);
      c.edit(list);
    };
    auto left = Pruned(Sections(c.descriptions));
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(result, c.left.empty() ? -1 : 0) << c.name;
    // One element in seen also proves that the handler runs once for a whole list, not once for
    // each item.
    EXPECT_EQ(seen, std::vector<TStringList>{c.descriptions}) << c.name;
  }
}

TEST_F(FileDetails, MandatoryItemsStayWhenDeselected) {
  std::vector<TStringList> seen;
  engine.OnGetFileList = [&](TUpdateEngine&, TStringList& list) {
    seen.push_back(list);
    // Entries for a mandatory and an optional item are both emptied, so the two outcomes stand
    // side by side in one run.
    list[0].clear(), list[1].clear();
  };
  std::string text =
      "[files]\ncount=4\n[file1]\ndescr=core\nmandatory=1\n[file2]\ndescr=extra\n"
      "[file3]\ndescr=docs\n[file4]\nmandatory=1\n";
  // The mandatory item stays, the next one goes, later ones are judged by their own entries:
  // the fourth has an empty description but is mandatory.
  EXPECT_EQ(Pruned(text), (std::vector<std::string>{"core", "docs", ""}));
  EXPECT_EQ(seen, (std::vector<TStringList>{{"core", "extra", "docs", ""}}));
  EXPECT_TRUE(engine.FileList()[0].Mandatory);
  EXPECT_EQ(result, 0);
}

TEST_F(FileDetails, HandlersSeeRemovedItemsGoneAtOnce) {
  // While the list is pruned, a handler finds the items kept so far, then the
  // one being judged, then those still to come; a removed item is gone.
  fs::path local = dir.Write("main.exe", "abc");
  std::string lv = "localversion=" + local.string() + "\n";
  std::vector<std::string> seen;
  engine.OnStatus = [&](TUpdateEngine& e, const std::string& text, int, int) {
    // Other status texts pass through the same event; this keeps the snapshot to the moment an
    // item's processing is announced, before its verdict.
    if (!text.starts_with("Processing file")) return;
    std::string list;
    for (int i = 0; i < e.FileList().Count(); ++i) list += e.FileList()[i].Description;
    seen.push_back(list);
  };
  auto left = Pruned("[files]\ncount=4\n[file1]\ndescr=a\n" + lv + "newsize=3\n[file2]\ndescr=b\n" + lv +
                     "newsize=3\n[file3]\ndescr=c\n[file4]\ndescr=d\n" + lv + "newsize=3\n");
  EXPECT_EQ(left, (std::vector<std::string>{"c"}));
  // Four announcements: a is judged with all four present, b after a has gone, c after b has gone.
  // Since c stays, the list is still "cd" when d is judged, and d is removed after the last
  // snapshot.
  EXPECT_EQ(seen, (std::vector<std::string>{"abcd", "bcd", "cd", "cd"}));
}

TEST(FileList, AddInsertAndSizes) {
  TFileList list;
  EXPECT_EQ(list.ActiveItem, 0);
  // The reference is held across the later insertions on purpose, to check further down that it
  // still names the same item.
  TFileDescription& added = list.Add();
  EXPECT_EQ(added.NewCheckSum, 0);  // zero values, not the control file's defaults
  EXPECT_FALSE(added.Preselect);
  added.FileSize = 10;
  list.Add().FileSize = 30;
  // Insert puts the new item before the given index: with 10 and 30 in the list, index 1 gives 10,
  // 20, 30.
  list.Insert(1).FileSize = 20;
  list.Insert(-5).FileSize = 5;  // held to the ends
  list.Insert(99).FileSize = 40;
  std::vector<int> sizes;
  for (int i = 0; i < list.Count(); ++i) sizes.push_back(list[i].FileSize);
  EXPECT_EQ(sizes, (std::vector<int>{5, 10, 20, 30, 40}));
  EXPECT_EQ(&list[1], &added);  // items keep their place in memory

  EXPECT_EQ(list.TotalSize(), 105);
  // CompletedSize adds up the items before ActiveItem. With 3 that is 5 + 10 + 20 = 35; negative
  // values count as the start, and values past the end give the full 105.
  struct Case {
    int active, completed;
  } cases[] = {{0, 0}, {-1, 0}, {1, 5}, {3, 35}, {5, 105}, {9, 105}};
  for (const auto& c : cases) {
    list.ActiveItem = c.active;
    EXPECT_EQ(list.CompletedSize(), c.completed) << c.active;
  }
  list.Delete(0);
  list.ActiveItem = 2;
  EXPECT_EQ(list.CompletedSize(), 30);  // 10, 20, 30 with ActiveItem 2
  // The first two items add up to 0x7FFFFFFF + 2, one of the sums that no longer fits a signed
  // 32-bit number; the expected result is its negative wrapped form.
  list[0].FileSize = 0x7FFFFFFF;
  list[1].FileSize = 2;
  EXPECT_EQ(list.CompletedSize(), int32_t(0x80000001u));  // 32 bits, wrapping
}

TEST(FileList, RemoveWhereKeepsTheListWholeWhenItsPredicateThrows) {
  TFileList list;
  for (int size : {1, 2, 3, 4, 5}) list.Add().FileSize = size;
  int visited = 0;
  EXPECT_THROW(list.RemoveWhere([&](TFileDescription& item) {
    // The exception comes on the fourth visit, after 2 has been removed and 1 and 3 kept. 4 has no
    // verdict yet and 5 has not been visited, which leaves 1, 3, 4, 5.
    if (++visited == 4) throw std::runtime_error("handler failed");
    return item.FileSize == 2;
  }),
               std::runtime_error);
  // What was decided holds; the item being visited and the rest stay.
  std::vector<int> sizes;
  for (int i = 0; i < list.Count(); ++i) sizes.push_back(list[i].FileSize);
  EXPECT_EQ(sizes, (std::vector<int>{1, 3, 4, 5}));
  EXPECT_EQ(list.TotalSize(), 13);
  // Four items are left, so index 4 is one past the end; indexing is checked and throws.
  EXPECT_THROW(list[4], std::out_of_range);
}

}  // namespace
