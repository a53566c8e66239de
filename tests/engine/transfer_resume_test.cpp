// Downloads cut off and finished by a later transfer of the same address:
// against nginx (ranges with ETag and Last-Modified) and the fault server's
// /resume files (cuts, changed versions, servers that get ranges wrong).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>

#include "engine/PartialDownloads.h"
#include "engine/TransferTempFile.h"
#include "platform/PrivateTempFolder.h"
#include "platform/StaleTempFiles.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/peers/SharedPeers.h"

namespace {

namespace fs = std::filesystem;

// The contents of version `tag` of a fault server /resume file.
std::string Version(size_t n, const std::string& tag) {
  unsigned seed = 0;
  for (unsigned char c : tag) seed += c;
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i + seed % 251) % 251);
  return s;
}

constexpr size_t kSize = 20000;
constexpr int kBlock = 4096;

class ResumedDownload : public TestWithNginxAndFaults {
 protected:
  // A fresh engine for each transfer, as a new run (or a new start of the
  // program) would have: nothing but the store carries a part over.
  TRecordingEngine& NewEngine() {
    engines_.push_back(std::make_unique<TRecordingEngine>());
    TRecordingEngine& e = *engines_.back();
    folders_.Configure(e);
    e.URL = nginx_->HttpsUrl("/KVUpdate7.inf");
    e.CABundle = nginx_->CaBundle().string();
    EXPECT_EQ(e.StartConnection(), crConnected);
    e.reports.clear();
    return e;
  }
  bool Get(TRecordingEngine& e, const std::string& url) {
    return e.URLGetFile(e.HintConnect(), url, folders_.OutFolder(), false);
  }
  // A /resume path of its own for each use, as the server counts requests by path.
  static std::string ResumePath(const std::string& script) {
    static int serial = 0;
    return "/resume/" + std::to_string(kSize) + "/" + script + "/f" + std::to_string(++serial) + ".bin";
  }
  std::string Out(const std::string& name) const { return (folders_.Out() / name).string(); }
  static std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  // The names of the store's files.
  static std::set<std::string> Kept() {
    std::set<std::string> kept;
    for (const auto& e : fs::directory_iterator(PrivateTempFolder()))
      if (TPartialDownloads::IsPartialName(e.path().filename().string()))
        kept.insert(e.path().filename().string());
    return kept;
  }
  static std::set<std::string> KeptFor(const std::string& url) {
    return {TPartialDownloads::DataName(url), TPartialDownloads::RecordName(url)};
  }
  std::string Stored(const std::string& url, bool record) const {
    return PrivateTempFolder() + "/" +
           (record ? TPartialDownloads::RecordName(url) : TPartialDownloads::DataName(url));
  }
  // A transfer of the fault server's /resume file `path` whose first answer is cut.
  void CutAt(const std::string& path) {
    TRecordingEngine& e = NewEngine();
    EXPECT_FALSE(Get(e, faults_->Url(path)));
    EXPECT_EQ(e.ReportIds(), (std::vector<int>{915, 908}));
  }

  TransferFolders folders_;
  std::vector<std::unique_ptr<TRecordingEngine>> engines_;
};

// The first transfer loses its connection before byte 12000 and keeps what
// it got; the second asks for the rest. Whatever the server makes of that,
// the file in place is one whole version, byte for byte.
TEST_F(ResumedDownload, CutOffDownloadIsFinishedOrStartedOver) {
  struct Case {
    const char* name;
    std::string script;     // the first request is cut
    bool appended;          // the second transfer appends to the kept part
    std::string validator;  // the first answer's
    std::string version;    // of the file in place
    size_t requests;        // the server's in all
  };
  const std::vector<Case> cases = {
      {"the rest by ETag", "cut12000,ok", true, "\"a\"", "a", 2},
      {"the rest by Last-Modified", "cut12000+lm,lm", true, "date", "a", 2},
      {"another version since: the whole new one", "cut12000+tagA,tagB", false, "\"A\"", "B", 2},
      {"Range ignored", "cut12000,norange", false, "\"a\"", "a", 2},
      {"a range other than the one asked", "cut12000,badrange", false, "\"a\"", "a", 3},
      {"the rest of another version (If-Range ignored)", "cut12000+tagA,noifrange+tagB", false, "\"A\"", "B",
       3},
      {"416 to a range", "cut12000,r416", false, "\"a\"", "a", 3},
      // If-Range ignored, and no validator that tells which file the rest is of.
      {"the rest of another version without a validator", "cut12000+tagA,noifrange+tagB+bare", false, "\"A\"",
       "B", 3},
      {"the rest of another version with only its date", "cut12000+tagA,noifrange+tagB+lm", false, "\"A\"",
       "B", 3},
      {"the rest without a validator", "cut12000,noifrange+bare", false, "\"a\"", "a", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ResumePath(c.script), url = faults_->Url(path), target = Out(NameOf(path));
    CutAt(path);
    EXPECT_EQ(Kept(), KeptFor(url));
    EXPECT_EQ(fs::file_size(Stored(url, false)), 12000u);
    EXPECT_FALSE(fs::exists(target));

    TRecordingEngine& e = NewEngine();
    EXPECT_TRUE(Get(e, url));
    EXPECT_TRUE(ReadFileBytes(target) == Version(kSize, c.version));
    EXPECT_EQ(e.ReportIds(), std::vector<int>{915});
    EXPECT_EQ(e.downloaded, std::vector<std::string>{target});
    // Positions go on from the kept bytes; the size is always the whole file's.
    ASSERT_FALSE(e.progress.empty());
    EXPECT_EQ(e.progress.front(), (Progress{target, (c.appended ? 12000 : 0) + kBlock, int(kSize)}));
    EXPECT_EQ(e.progress.back(), (Progress{target, int(kSize), int(kSize)}));

    const std::vector<std::string> asked = faults_->RangesAsked(path);
    ASSERT_EQ(asked.size(), c.requests);
    EXPECT_EQ(asked[0], "range=- if-range=-");
    EXPECT_EQ(asked[1].rfind("range=bytes=12000- if-range=", 0), 0u) << asked[1];
    if (c.validator == "date") {
      EXPECT_NE(asked[1].find(" GMT"), std::string::npos) << "Last-Modified's date: " << asked[1];
    } else {
      EXPECT_EQ(asked[1], "range=bytes=12000- if-range=" + c.validator);
    }
    if (c.requests == 3) {
      EXPECT_EQ(asked[2], "range=- if-range=-");
    }
    EXPECT_TRUE(Kept().empty());
    EXPECT_TRUE(folders_.TempFiles().empty());
  }
}

// A range answer without a length whose body goes on past the file's end:
// the transfer stops at the whole file's length and fails, keeping and placing
// nothing; the next one fetches the whole file.
TEST_F(ResumedDownload, RangeAnswerBeyondItsTotalFails) {
  const std::string path = ResumePath("cut12000,endless,ok"), url = faults_->Url(path),
                    target = Out(NameOf(path));
  CutAt(path);
  TRecordingEngine& e = NewEngine();
  int most = 0;
  e.on_progress = [&](int pos) {
    most = std::max(most, pos);
    if (pos > int(kSize)) e.Cancel();  // where the transfer would not stop, the test does
  };
  EXPECT_FALSE(Get(e, url));
  EXPECT_LE(most, int(kSize));
  EXPECT_EQ(e.reports, (std::vector<TReport>{{915, url, 3, 0}, {908, url, 20, 10}}));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(Kept().empty());
  EXPECT_TRUE(folders_.TempFiles().empty());

  TRecordingEngine& next = NewEngine();
  EXPECT_TRUE(Get(next, url));
  EXPECT_TRUE(ReadFileBytes(target) == Version(kSize, "a"));
  EXPECT_EQ(faults_->RangesAsked(path).back(), "range=- if-range=-");
}

// A transfer cut again while it finishes a part keeps the longer part; the
// next one goes on from there.
TEST_F(ResumedDownload, PartCutAgainGrows) {
  const std::string path = ResumePath("cut12000,cut16000,ok"), url = faults_->Url(path);
  CutAt(path);
  TRecordingEngine& second = NewEngine();
  EXPECT_FALSE(Get(second, url));
  EXPECT_EQ(second.ReportIds(), (std::vector<int>{915, 908}));
  // Less than a block was left before each cut.
  EXPECT_EQ(second.progress.front(), (Progress{Out(NameOf(path)), 16000, int(kSize)}));
  EXPECT_EQ(fs::file_size(Stored(url, false)), 16000u);

  TRecordingEngine& third = NewEngine();
  EXPECT_TRUE(Get(third, url));
  EXPECT_EQ(third.progress.front().pos, int(kSize));
  EXPECT_TRUE(ReadFileBytes(Out(NameOf(path))) == Version(kSize, "a"));
  EXPECT_EQ(faults_->RangesAsked(path),
            (std::vector<std::string>{"range=- if-range=-", "range=bytes=12000- if-range=\"a\"",
                                      "range=bytes=16000- if-range=\"a\""}));
  EXPECT_TRUE(Kept().empty());
}

// A failing status is the server's answer about the file, not a lost
// connection: the part goes, and the next transfer asks for the whole file.
TEST_F(ResumedDownload, FailingStatusDropsTheKeptPart) {
  const std::string path = ResumePath("cut12000,s500,ok"), url = faults_->Url(path);
  CutAt(path);
  TRecordingEngine& second = NewEngine();
  EXPECT_FALSE(Get(second, url));
  EXPECT_EQ(second.reports, (std::vector<TReport>{{915, url, 3, 0}, {916, "500", 6, 500}}));
  EXPECT_TRUE(Kept().empty());
  TRecordingEngine& third = NewEngine();
  EXPECT_TRUE(Get(third, url));
  EXPECT_EQ(faults_->RangesAsked(path).back(), "range=- if-range=-");
}

// Nothing is kept of an answer that gives no way to ask for the rest: no
// validator, a weak one, ranges refused, or no length.
TEST_F(ResumedDownload, NothingIsKeptWhereTheRestCannotBeAskedFor) {
  for (const std::string& path : {ResumePath("cut12000+weak"), ResumePath("cut12000+refuse"),
                                  std::string("/cut/20000/12000/plain.bin")}) {
    SCOPED_TRACE(path);
    CutAt(path);
    EXPECT_TRUE(Kept().empty());
    EXPECT_TRUE(folders_.TempFiles().empty());
  }
  nginx_->WriteDoc("chunked.bin", PatternBytes(1 << 20));
  TRecordingEngine& e = NewEngine();
  e.on_progress = [&](int pos) {
    if (pos >= 8192) e.Cancel();
  };
  EXPECT_FALSE(Get(e, nginx_->HttpsUrl("/chunked/chunked.bin")));
  EXPECT_TRUE(Kept().empty());
  EXPECT_TRUE(folders_.TempFiles().empty());
}

// A Stop keeps the part; a transfer cancelled before its first block keeps it
// as it was; the next one fetches only the rest, with the rules of nginx.
TEST_F(ResumedDownload, StoppedDownloadFromNginxFetchesOnlyTheRest) {
  const std::string data = PatternBytes(1 << 20);
  nginx_->WriteDoc("stopped.bin", data);
  const std::string url = nginx_->HttpsUrl("/stopped.bin"), target = Out("stopped.bin");
  {
    TRecordingEngine& e = NewEngine();
    e.on_progress = [&](int pos) {
      if (pos >= 64 * 1024) e.Cancel();
    };
    EXPECT_FALSE(Get(e, url));
    EXPECT_EQ(e.ReportIds(), (std::vector<int>{915, 964, 908}));
  }
  EXPECT_EQ(Kept(), KeptFor(url));
  const uintmax_t kept = fs::file_size(Stored(url, false));
  EXPECT_EQ(kept, 64u * 1024);
  EXPECT_TRUE(ReadFileBytes(Stored(url, false)) == data.substr(0, kept));
  {
    TRecordingEngine& e = NewEngine();
    e.Cancel();
    EXPECT_FALSE(Get(e, url));
    EXPECT_EQ(e.ReportIds(), (std::vector<int>{915, 908}));
    EXPECT_EQ(fs::file_size(Stored(url, false)), kept);
  }
  TRecordingEngine& e = NewEngine();
  EXPECT_TRUE(Get(e, url));
  EXPECT_TRUE(ReadFileBytes(target) == data);
  EXPECT_EQ(e.ReportIds(), std::vector<int>{915});
  EXPECT_EQ(e.progress.front(), (Progress{target, int(kept) + kBlock, int(data.size())}));
  const std::string last = nginx_->AccessLogLines().back();
  EXPECT_NE(last.find(" GET /stopped.bin 206 " + std::to_string(data.size() - kept) +
                      " \"bytes=" + std::to_string(kept) + "-\" \"\""),
            std::string::npos)
      << last;
  EXPECT_TRUE(Kept().empty());
  EXPECT_TRUE(folders_.TempFiles().empty());
}

// An account in the address is no part of which file it is: it is not kept
// with the part, and the same address with it finishes the part.
TEST_F(ResumedDownload, KeptRecordHoldsNoUserInformation) {
  const std::string data = PatternBytes(1 << 20, 9);
  nginx_->WriteDoc("account.bin", data);
  const std::string plain = nginx_->HttpsUrl("/private/account.bin");
  const std::string url = "https://" + nginx_->User() + ":" + nginx_->Password() + "@" + plain.substr(8);
  {
    TRecordingEngine& e = NewEngine();
    e.on_progress = [&](int pos) {
      if (pos >= 64 * 1024) e.Cancel();
    };
    EXPECT_FALSE(Get(e, url));
  }
  ASSERT_EQ(Kept(), KeptFor(plain));
  const std::string record = ReadFileBytes(Stored(plain, true));
  EXPECT_EQ(record.find(nginx_->Password()), std::string::npos) << record;
  EXPECT_EQ(record.find(nginx_->User()), std::string::npos) << record;
  TRecordingEngine& e = NewEngine();
  EXPECT_TRUE(Get(e, url));
  EXPECT_EQ(e.progress.front().pos, 64 * 1024 + kBlock);
  EXPECT_TRUE(ReadFileBytes(Out("account.bin")) == data);
}

TEST_F(ResumedDownload, FileChangedOnNginxIsFetchedWhole) {
  nginx_->WriteDoc("changed.bin", PatternBytes(1 << 20, 3));
  const std::string url = nginx_->HttpsUrl("/changed.bin");
  {
    TRecordingEngine& e = NewEngine();
    e.on_progress = [&](int pos) {
      if (pos >= 64 * 1024) e.Cancel();
    };
    EXPECT_FALSE(Get(e, url));
  }
  ASSERT_EQ(Kept(), KeptFor(url));
  // The same length, another time: a new ETag and Last-Modified.
  const std::string data = PatternBytes(1 << 20, 5);
  const fs::path doc = nginx_->WriteDoc("changed.bin", data);
  fs::last_write_time(doc, fs::last_write_time(doc) + std::chrono::hours(1));
  TRecordingEngine& e = NewEngine();
  EXPECT_TRUE(Get(e, url));
  EXPECT_TRUE(ReadFileBytes(Out("changed.bin")) == data);
  EXPECT_EQ(e.progress.front().pos, kBlock);
  const std::string last = nginx_->AccessLogLines().back();
  EXPECT_NE(last.find(" GET /changed.bin 200 " + std::to_string(data.size()) + " \"bytes=65536-\" \"\""),
            std::string::npos)
      << last;
  EXPECT_TRUE(Kept().empty());
}

// The names of the three kinds of file that cleaners remove when their writer
// is gone: no cleaner takes another's.
TEST_F(ResumedDownload, CleanersKnowOnlyTheirOwnNames) {
  const std::string partial = TPartialDownloads::DataName("https://h/f.zip");
  const std::string record = TPartialDownloads::RecordName("https://h/f.zip");
  struct Case {
    std::string name;
    bool transfer, partial, beside;
  };
  for (const Case& c : std::vector<Case>{{partial, false, true, false},
                                         {record, false, true, false},
                                         {"WUPD1A2B.TMP", true, false, false},
                                         {PartNameBeside(partial), false, false, true},
                                         {"WPRT0123456789ABCDEF.TMP", false, false, false},
                                         {"WPRT0123456789abcdef.DAT", false, false, false},
                                         {"WPRT0123456789ABCDE.DAT", false, false, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TTransferTempFile::IsTempName(c.name), c.transfer);
    EXPECT_EQ(TPartialDownloads::IsPartialName(c.name), c.partial);
    EXPECT_EQ(IsPartName(c.name), c.beside);
  }
}

// With the private temporary folder as the transfers' own (as a run has it),
// the next transfer there removes a temporary file whose writer is gone, and
// the kept part with it would be a lost download: it must stay.
TEST_F(ResumedDownload, KeptPartOutlivesTheCleanersOfOtherTransfers) {
  const std::string path = ResumePath("cut12000,ok"), url = faults_->Url(path);
  auto in_private_folder = [&]() -> TRecordingEngine& {
    TRecordingEngine& e = NewEngine();
    e.UseWinTempDir = true;
    return e;
  };
  EXPECT_FALSE(Get(in_private_folder(), url));
  const std::string stale = PrivateTempFolder() + "/WUPD1.TMP";
  std::ofstream(stale) << "left by a transfer that was killed";
  nginx_->WriteDoc("other.bin", "another file");
  EXPECT_TRUE(Get(in_private_folder(), nginx_->HttpsUrl("/other.bin")));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(Kept(), KeptFor(url));
  TRecordingEngine& e = in_private_folder();
  EXPECT_TRUE(Get(e, url));
  EXPECT_EQ(e.progress.front().pos, 12000 + kBlock);
  EXPECT_TRUE(ReadFileBytes(Out(NameOf(path))) == Version(kSize, "a"));
}

// Parts kept for a week at most, halves without the other, and a record dated
// in the future (a clock set back) go when the next transfer begins.
TEST_F(ResumedDownload, OldPartsAndLeftoversAreRemoved) {
  struct Case {
    const char* name;
    std::chrono::hours age;
    bool resumed;
  };
  for (const Case& c : std::vector<Case>{{"six days", std::chrono::hours(-6 * 24), true},
                                         {"eight days", std::chrono::hours(-8 * 24), false},
                                         {"two days ahead", std::chrono::hours(2 * 24), false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = ResumePath("cut12000,ok"), url = faults_->Url(path);
    CutAt(path);
    fs::last_write_time(Stored(url, true), fs::file_time_type::clock::now() + c.age);
    const std::string lone_data = PrivateTempFolder() + "/WPRT0123456789ABCDEF.DAT";
    const std::string lone_record = PrivateTempFolder() + "/WPRTFEDCBA9876543210.INF";
    std::ofstream(lone_data) << "bytes without a record";
    std::ofstream(lone_record) << "[partial]\nurl=https://h/x\nvalidator=\"x\"\ntotal=10\nlength=5\n";
    TRecordingEngine& e = NewEngine();
    EXPECT_TRUE(Get(e, url));
    EXPECT_FALSE(fs::exists(lone_data));
    EXPECT_FALSE(fs::exists(lone_record));
    EXPECT_EQ(faults_->RangesAsked(path).back().rfind("range=bytes=12000-", 0) == 0, c.resumed);
    EXPECT_TRUE(ReadFileBytes(Out(NameOf(path))) == Version(kSize, "a"));
    EXPECT_TRUE(Kept().empty());
  }
}

// A part that does not match its record is not trusted: the whole file is
// fetched and the part removed. Bytes past the record's length (a transfer
// killed after writing them, before recording them) are cut off, and the rest
// is asked for from there.
TEST_F(ResumedDownload, DamagedPartsStartOver) {
  struct Case {
    const char* name;
    std::function<void(const std::string& data, const std::string& record)> damage;
    bool resumed = false;
  };
  const std::vector<Case> cases = {
      {"bytes missing", [](const std::string& data, const std::string&) { fs::resize_file(data, 11999); }},
      {"bytes added, not recorded",
       [](const std::string& data, const std::string&) { std::ofstream(data, std::ios::app) << "torn"; },
       true},
      {"no record", [](const std::string&, const std::string& record) { fs::remove(record); }},
      {"record unreadable",
       [](const std::string&, const std::string& record) { std::ofstream(record) << "\x01"; }},
      {"record of another address",
       [](const std::string&, const std::string& record) {
         std::string text = ReadFileBytes(record);
         text.replace(text.find("url=") + 4, 4, "ftp:");
         std::ofstream(record, std::ios::trunc) << text;
       }},
      {"length beyond the whole",
       [](const std::string&, const std::string& record) {
         std::string text = ReadFileBytes(record);
         text.replace(text.find("total=20000"), 11, "total=11000");
         std::ofstream(record, std::ios::trunc) << text;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ResumePath("cut12000,ok"), url = faults_->Url(path);
    CutAt(path);
    c.damage(Stored(url, false), Stored(url, true));
    TRecordingEngine& e = NewEngine();
    EXPECT_TRUE(Get(e, url));
    EXPECT_EQ(faults_->RangesAsked(path).back(),
              c.resumed ? "range=bytes=12000- if-range=\"a\"" : "range=- if-range=-");
    EXPECT_TRUE(ReadFileBytes(Out(NameOf(path))) == Version(kSize, "a"));
    EXPECT_TRUE(Kept().empty());
  }
}

// The file list of a new control file ends the parts of files it no longer names.
TEST_F(ResumedDownload, PartsOfFilesNotInTheReleaseAreRemoved) {
  const std::string named = ResumePath("cut12000,ok"), dropped = ResumePath("cut12000,ok");
  CutAt(named);
  CutAt(dropped);
  ASSERT_EQ(Kept().size(), 4u);
  const fs::path control =
      folders_.dir.Write("KVUpdate7.inf", "[files]\ncount=2\n[file1]\nurl=" + faults_->Url(named) +
                                              "\n[file2]\nurl=https://h/new.zip\n");
  TRecordingEngine& e = NewEngine();
  e.SetControlFileName(control.string());
  EXPECT_EQ(e.GetFileDetails(), 2);
  EXPECT_EQ(Kept(), KeptFor(faults_->Url(named)));
}

}  // namespace
