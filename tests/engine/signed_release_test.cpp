// Signed releases against nginx: control files signed and files hashed by
// kvrelease's own code, then tampered with the ways a hijacked server,
// mirror or proxy could; nothing of a refused release may be placed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/FailureCauses.h"
#include "engine/ReleaseCrypto.h"
#include "engine/ReleaseState.h"
#include "engine/cabinet/SzddEncoder.h"
#include "platform/AsciiText.h"
#include "platform/PathText.h"
#include "platform/PrivateTempFolder.h"
#include "tests/engine/ScratchUpdateStore.h"
#include "tests/engine/ServedControlFile.h"
#include "tests/peers/FaultServer.h"
#include "tests/support/ScriptedEngineUI.h"
#include "tests/support/Subprocess.h"
#include "tools/signing/ReleaseSigning.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr const char* kControlDoc = "downloads/version7/KVUpdate7.inf";
constexpr const char* kSignatureDoc = "downloads/version7/KVUpdate7.inf.sig";

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  if (fs::exists(folder))
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ChangeOneByte(std::string bytes, size_t at) {
  bytes.at(at) ^= 1;
  return bytes;
}

// A file of a release and the keys of its section besides url.
struct ReleaseFile {
  std::string name;
  std::string bytes;
  std::string keys;
};

class SignedRelease : public ServedControlFile {
 protected:
  static void SetUpTestSuite() {
    ServedControlFile::SetUpTestSuite();
    keys_ = new TempDir;
    fs::create_directories(Keys());
    public_key_ = MakeReleaseKeyPair(Key());
    MakeReleaseKeyPair(OtherKey());
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
    ServedControlFile::TearDownTestSuite();
  }
  void SetUp() override {
    fs::create_directories(dir / "systmp");
    fs::create_directories(dir / "app");
    tmpdir_ = std::make_unique<ScopedSystemTemp>(dir / "systmp");
    cwd_ = std::make_unique<ScopedCurrentDir>(dir / "app");
    ServedControlFile::SetUp();
    engine.UseWinTempDir = true;
    engine.UpdateUpdate = wuuSilent;
    engine.SetLogFileName((dir / "WUPDATE.LOG").string());
    engine.ReleasePublicKey = public_key_;
    log_start_ = nginx_->AccessLogLines().size();
  }

  // A folder name beyond ASCII: the keys' paths must not pass through the ANSI code page on Windows.
  static fs::path Keys() { return *keys_ / "Schlüssel"; }
  static fs::path Key() { return Keys() / "release.key"; }
  static fs::path OtherKey() { return Keys() / "other.key"; }
  std::string Tmp() const { return engine.WinTempDir(); }
  std::string Url(const std::string& name) const { return nginx_->HttpsUrl("/rel/" + name); }
  std::string SignatureUrl() const { return engine.URL + ".sig"; }

  // The control file of these files, each section with the digest of the
  // file as published, written by the signing tool's code.
  std::string ControlFile(const std::vector<ReleaseFile>& files, const std::string& application = "") {
    std::string text = "[update]\ndate=01/02/2025\n" + Expiry() + "[application]\n" + application +
                       "[files]\ncount=" + std::to_string(files.size()) + "\n";
    for (size_t i = 0; i < files.size(); ++i) {
      dir.Write("release/" + files[i].name, files[i].bytes);
      text += "[file" + std::to_string(i + 1) + "]\nurl=" + Url(files[i].name) + "\n" + files[i].keys;
    }
    return WithFileDigests(text, dir / "release");
  }
  // A release stays current for the length of a test run.
  static std::string Expiry() { return "expires=" + FormatUtcStamp(ExpiryAfterDays(1)) + "\n"; }
  static std::string Current(std::string_view control) { return WithExpiry(control, ExpiryAfterDays(1)); }
  // Serves a control file, its signature by `key` and the files.
  void Publish(const std::string& control, const std::vector<ReleaseFile>& files, const fs::path& key) {
    nginx_->WriteDoc(kControlDoc, control);
    nginx_->WriteDoc(kSignatureDoc, SignatureLine(control, key));
    for (const ReleaseFile& f : files) nginx_->WriteDoc("rel/" + f.name, f.bytes);
  }
  std::string Publish(const std::vector<ReleaseFile>& files, const std::string& application = "") {
    const std::string control = ControlFile(files, application);
    Publish(control, files, Key());
    return control;
  }

  int GetControlFile() { return GetControlFile(engine); }
  static int GetControlFile(TRecordingEngine& e) {
    e.reports.clear();
    return e.GetControlFile();
  }
  // The file walk of an accepted control file.
  int GetFileUpdates() {
    EXPECT_GT(engine.GetFileDetails(), 0);
    engine.reports.clear();
    return engine.GetFileUpdates();
  }
  // The addresses of the documents nginx was asked for during this test, in order.
  std::vector<std::string> Requested() const {
    std::vector<std::string> uris;
    const std::vector<std::string> lines = nginx_->AccessLogLines();
    for (size_t i = log_start_; i < lines.size(); ++i) {
      std::istringstream fields(lines[i]);
      std::string connection, method, uri;
      fields >> connection >> method >> uri;
      uris.push_back(uri);
    }
    return uris;
  }
  bool WasRequested(const std::string& uri) const {
    const std::vector<std::string> uris = Requested();
    return std::find(uris.begin(), uris.end(), uri) != uris.end();
  }
  // Nothing but the control file is left in the private temporary folder:
  // no download, no temporary file, no folder of a fetched signature.
  void ExpectOnlyTheControlFileInTmp() const { EXPECT_THAT(Names(Tmp()), ElementsAre("KVUpdate7.inf")); }

  static TempDir* keys_;
  static std::string public_key_;
  std::unique_ptr<ScopedSystemTemp> tmpdir_;
  std::unique_ptr<ScopedCurrentDir> cwd_;
  size_t log_start_ = 0;
};
TempDir* SignedRelease::keys_ = nullptr;
std::string SignedRelease::public_key_;

TEST_F(SignedRelease, AGoodReleaseIsFetchedAndPlaced) {
  const fs::path target = dir / "target";
  dir.Write("target/tool.dll", "old");
  const std::vector<ReleaseFile> files = {{"tool.dll", "new tool", "targetdir=" + target.string() + "\n"},
                                          {"pkg.zip", "zip bytes", "targetdir={TMP}\\Korvl\n"}};
  Publish(files, "appupdate=1\nappname={APP}\\Korvel7.exe\n");
  EXPECT_EQ(GetControlFile(), 0);
  EXPECT_THAT(engine.ReportIds(), ElementsAre(915, 926, 915));  // the control file, then its signature
  EXPECT_EQ(engine.reports[2].param, SignatureUrl());
  EXPECT_FALSE(engine.AppName().empty());
  ExpectOnlyTheControlFileInTmp();

  EXPECT_EQ(GetFileUpdates(), 0);
  EXPECT_THAT(engine.ReportIds(), ElementsAre(915, 915));
  EXPECT_EQ(ReadFileBytes(target / "tool.dll"), "new tool");
  EXPECT_EQ(ReadFileBytes(Tmp() + "Korvl/pkg.zip"), "zip bytes");
  EXPECT_TRUE(engine.AppClose());
}

// Every way the signature can fail rejects the control file as the text
// signature check does, with the reason first, and before anything in the
// file is read: the application values stay as a fresh engine has them.
TEST_F(SignedRelease, ARefusedSignatureRejectsTheControlFileBeforeItIsRead) {
  const std::vector<ReleaseFile> files = {{"a.bin", "A", ""}};
  const std::string control = ControlFile(files, "appupdate=1\nappname={APP}\\Korvel7.exe\n");
  const std::string good = SignatureLine(control, Key());
  const std::string raw = *DecodeBase64(good.substr(0, good.size() - 1));
  struct Case {
    const char* what;
    std::string control;             // as served
    std::optional<std::string> sig;  // as served; none: no such document
    int reason;                      // 0: accepted
  };
  const std::vector<Case> cases = {
      {"signed as served", control, good, 0},
      {"a line without its break", control, good.substr(0, good.size() - 1), 0},
      {"a line ending in CR LF", control, good.substr(0, good.size() - 1) + "\r\n", 0},
      {"one byte changed after signing", ChangeOneByte(control, control.find("02/2025")), good, 993},
      {"one byte more after signing", control + "\n", good, 993},
      {"signed by another key", control, SignatureLine(control, OtherKey()), 993},
      {"no signature", control, std::nullopt, 991},
      {"an empty signature file", control, "", 991},  // an empty download counts as none
      {"63 bytes", control, EncodeBase64(raw.substr(0, 63)) + "\n", 992},
      {"65 bytes", control, EncodeBase64(raw + "x") + "\n", 992},
      {"not Base64", control, "this is no signature, not even Base64 of one!!!\n", 992},
      {"the URL-safe alphabet", control, std::string(86, '_') + "==\n", 992},
      {"a blank inside", control, good.substr(0, 40) + " " + good.substr(40), 992},
      {"two lines", control, good + good, 992},
      {"a line and an empty one", control, good + "\n", 992},
      {"binary bytes", control, raw, 992},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nginx_->WriteDoc(kControlDoc, c.control);
    fs::remove(nginx_->DocRoot() / kSignatureDoc);
    if (c.sig) nginx_->WriteDoc(kSignatureDoc, *c.sig);
    TRecordingEngine fresh;
    Configure(fresh);
    fresh.ReleasePublicKey = public_key_;
    const int result = GetControlFile(fresh);
    if (c.reason == 0) {
      EXPECT_EQ(result, 0);
      EXPECT_FALSE(fresh.AppName().empty());
      continue;
    }
    EXPECT_EQ(result, 5);
    ASSERT_GE(fresh.reports.size(), 2u);
    const std::vector<TReport> tail(fresh.reports.end() - 2, fresh.reports.end());
    EXPECT_EQ(tail, (std::vector<TReport>{{c.reason, SignatureUrl(), 11, 4}, {927, "", 11, 4}}));
    EXPECT_TRUE(fresh.AppName().empty());
    EXPECT_FALSE(fresh.AppClose());
    EXPECT_EQ(fresh.AppParam(), "");  // not even the blank that reading the file would give
    // The signature was fetched into a folder of its own, gone with it.
    EXPECT_THAT(Names(PrivateTempFolder()), IsEmpty());
  }
}

TEST_F(SignedRelease, AReleaseKeyThatCannotBeReadRefusesEveryRelease) {
  Publish({{"a.bin", "A", ""}});
  const std::string key = *DecodeBase64(public_key_);
  for (const std::string& setting : {std::string("not a key"), EncodeBase64(key.substr(0, 31)),
                                     EncodeBase64(key + "k"), public_key_ + " ", public_key_.substr(1)}) {
    SCOPED_TRACE(setting);
    engine.ReleasePublicKey = setting;
    EXPECT_EQ(GetControlFile(), 5);
    EXPECT_THAT(engine.ReportIds(), ElementsAre(915, 926, 990, 927));
  }
  EXPECT_FALSE(WasRequested("/" + std::string(kSignatureDoc)));
}

// A file that differs from its digest goes nowhere: not into its target
// folder (also when that is the download folder), not through expansion or
// extraction, not to the restart helper; an older file there stays as it was.
TEST_F(SignedRelease, AChangedFileIsRefusedBeforeItReachesAnyFolder) {
  ASSERT_TRUE(HaveProgram("gcab"));
  dir.Write("cabsrc/readme.txt", "from the cabinet");
  const CommandResult made =
      RunCommand({"gcab", "-c", (dir / "made.cab").string(), "readme.txt"}, (dir / "cabsrc").string());
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::string cabinet = ReadFileBytes(dir / "made.cab");
  const std::string target = (dir / "target").string();
  struct Case {
    const char* what;
    ReleaseFile file;
    bool through_tmp;
    std::string application;
  };
  const std::vector<Case> cases = {
      {"moved into its target", {"tool.dll", "new tool", "targetdir=" + target + "\n"}, true, ""},
      {"straight into its target", {"tool.dll", "new tool", "targetdir=" + target + "\n"}, false, ""},
      {"a cabinet", {"pack.cab", cabinet, "targetdir=" + target + "\ncompressed=1\n"}, true, ""},
      {"MS-compressed", {"tool.dl_", *CompressSzdd("expanded", 'l'), "compressed=1\n"}, true, ""},
      {"an application component", {"Korvel7.exe_new", "new app", ""}, true, "appcomps=Korvel7.exe_new\n"},
  };
  engine.ExtractCAB = true;
  for (const Case& c : cases) {
    for (const bool replaced_later : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (replaced_later ? ", replaced after the control file" : ""));
      for (const fs::path& folder : {fs::path(target), dir / "tmp", fs::path(PrivateTempFolder())}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
      }
      dir.Write("target/tool.dll", "old");
      engine.UseWinTempDir = c.through_tmp;
      Publish({c.file}, c.application);
      const std::string changed = ChangeOneByte(c.file.bytes, c.file.bytes.size() / 2);
      if (!replaced_later) nginx_->WriteDoc("rel/" + c.file.name, changed);
      ASSERT_EQ(GetControlFile(), 0);
      if (replaced_later) nginx_->WriteDoc("rel/" + c.file.name, changed);

      EXPECT_EQ(GetFileUpdates(), -1);
      const std::string url = Url(c.file.name);
      EXPECT_EQ(
          engine.Reports(995),
          (std::vector<TReport>{
              {995, url + " (expected " + Sha256Hex(c.file.bytes) + ", actual " + Sha256Hex(changed) + ")",
               20, 11}}));
      EXPECT_EQ(engine.Reports(946), (std::vector<TReport>{{946, url, 2, 9}}));
      EXPECT_THAT(Names(target), ElementsAre("tool.dll"));
      EXPECT_EQ(ReadFileBytes(target + "/tool.dll"), "old");
      EXPECT_THAT(Names(dir / "app"), IsEmpty());
      // Nothing in the download folder, nor in the other temporary folder.
      ExpectOnlyTheControlFileInTmp();
      EXPECT_THAT(Names(c.through_tmp ? dir / "tmp" : fs::path(PrivateTempFolder())), IsEmpty());
      EXPECT_FALSE(engine.AppCompsIncluded());
      EXPECT_FALSE(engine.AppClose());
    }
  }
}

TEST_F(SignedRelease, EveryFileNeedsADigestWhileAKeyIsSet) {
  std::string control = ControlFile({{"a.bin", "A", ""}, {"b.bin", "B", ""}, {"c.bin", "C", ""}});
  // The first loses its digest, the second keeps one digit too few.
  const size_t first = control.find("sha256=");
  control.erase(first, control.find('\n', first) + 1 - first);
  const size_t second = control.find("sha256=");
  control.erase(second + 7, 1);
  Publish(control, {{"a.bin", "A", ""}, {"b.bin", "B", ""}, {"c.bin", "C", ""}}, Key());
  ASSERT_EQ(GetControlFile(), 0);
  EXPECT_EQ(GetFileUpdates(), -1);
  EXPECT_EQ(engine.reports, (std::vector<TReport>{{994, Url("a.bin"), 20, 11},
                                                  {946, Url("a.bin"), 2, 9},
                                                  {994, Url("b.bin"), 20, 11},
                                                  {946, Url("b.bin"), 2, 9},
                                                  {915, Url("c.bin"), 3, 0}}));
  // Not even fetched.
  EXPECT_FALSE(WasRequested("/rel/a.bin"));
  EXPECT_FALSE(WasRequested("/rel/b.bin"));
  EXPECT_EQ(ReadFileBytes(Tmp() + "c.bin"), "C");
}

// The what's-new and licence texts are shown only as they were published:
// each needs its sha256 (which kvrelease writes), and a text that is
// missing one or fails it counts as not fetched, so nothing of it is shown.
TEST_F(SignedRelease, ATextIsShownOnlyAsPublished) {
  dir.Write("release/news.txt", "New in 7.1");
  dir.Write("release/licence.rtf", "{\\rtf1 The licence}");
  const std::string published = WithFileDigests("[update]\ndate=01/02/2025\n" + Expiry() +
                                                    "[whatsnew]\ncaption=New\nfile=" + Url("news.txt") +
                                                    "\n[eula]\nfile=" + Url("licence.rtf") + "\n",
                                                dir / "release");
  std::string undigested = published;
  const size_t eula = undigested.find("sha256=", undigested.find("[eula]"));
  undigested.erase(eula, undigested.find('\n', eula) + 1 - eula);
  struct Case {
    const char* what;
    std::string control, news;  // as served
    std::string shown_news, shown_licence;
    std::vector<TReport> refusals;
  };
  const std::vector<Case> cases = {
      {"as published", published, "New in 7.1", "New in 7.1", "{\\rtf1 The licence}", {}},
      {"a text changed on the server",
       published,
       "New in 7.2",
       "",
       "{\\rtf1 The licence}",
       {{995,
         Url("news.txt") + " (expected " + Sha256Hex("New in 7.1") + ", actual " + Sha256Hex("New in 7.2") +
             ")",
         20, 11}}},
      {"a text without its sha256",
       undigested,
       "New in 7.1",
       "New in 7.1",
       "",
       {{994, Url("licence.rtf"), 20, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Publish(c.control, {{"news.txt", c.news, ""}, {"licence.rtf", "{\\rtf1 The licence}", ""}}, Key());
    log_start_ = nginx_->AccessLogLines().size();
    ASSERT_EQ(GetControlFile(), 0);
    engine.reports.clear();
    const std::unique_ptr<TMemoryStream> news = engine.GetWhatsNewStream();
    const std::unique_ptr<TStringList> licence = engine.GetEULA();
    EXPECT_EQ(news ? news->Bytes() : "", c.shown_news);
    EXPECT_EQ(licence && !licence->empty() ? licence->front() : "", c.shown_licence);
    std::vector<TReport> refusals = engine.Reports(994), mismatches = engine.Reports(995);
    refusals.insert(refusals.end(), mismatches.begin(), mismatches.end());
    EXPECT_EQ(refusals, c.refusals);
    // A text without a digest is not even fetched.
    EXPECT_EQ(WasRequested("/rel/licence.rtf"), !c.shown_licence.empty());
    ExpectOnlyTheControlFileInTmp();
  }
}

// The page of the HTML dialog action, the same way: the dialog gets a copy
// that the engine fetched and checked, never the page from its address.
TEST_F(SignedRelease, TheHtmlPageShownIsACheckedCopy) {
  struct PageUI : TScriptedEngineUI {
    void ShowHTMLPage(const std::string& URL, const TInternetOptions& Fetch) override {
      shown.push_back(fs::exists(PathFromUtf8(URL)) ? ReadFileBytes(PathFromUtf8(URL)) : "no file at " + URL);
      TScriptedEngineUI::ShowHTMLPage(URL, Fetch);
    }
    std::vector<std::string> shown;
  };
  dir.Write("release/news.html", "<p>7.1</p>");
  const std::string published =
      WithFileDigests(Current("[action]\nhtmldlg=" + Url("news.html") + "\n"), dir / "release");
  struct Case {
    const char* what;
    std::string control, page;  // as served
    std::vector<std::string> shown;
    int refusal;
  };
  const std::vector<Case> cases = {
      {"as published", published, "<p>7.1</p>", {"<p>7.1</p>"}, 0},
      {"changed on the server", published, "<p>7.2</p>", {}, 995},
      {"without its sha256", Current("[action]\nhtmldlg=" + Url("news.html") + "\n"), "<p>7.1</p>", {}, 994},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Publish(c.control, {{"news.html", c.page, ""}}, Key());
    ASSERT_EQ(GetControlFile(), 0);
    PageUI ui;
    engine.UI = &ui;
    engine.reports.clear();
    EXPECT_EQ(engine.HandleActions(), 0);
    engine.UI = nullptr;
    EXPECT_EQ(ui.shown, c.shown);
    EXPECT_EQ(engine.Reports(994).size() + engine.Reports(995).size(), c.refusal ? 1u : 0u);
    if (c.refusal) {
      EXPECT_THAT(engine.Reports(c.refusal), testing::SizeIs(1));
    }
    ExpectOnlyTheControlFileInTmp();
  }
}

TEST_F(SignedRelease, WithoutAKeyAReleaseIsTakenAsBefore) {
  engine.ReleasePublicKey.clear();
  const std::string old_release = "[files]\ncount=1\n[file1]\nurl=" + Url("old.bin") + "\n";
  nginx_->WriteDoc(kControlDoc, old_release);
  nginx_->WriteDoc("rel/old.bin", "old release");
  fs::remove(nginx_->DocRoot() / kSignatureDoc);
  EXPECT_EQ(GetControlFile(), 0);
  EXPECT_THAT(engine.ReportIds(), ElementsAre(915, 926));
  EXPECT_EQ(GetFileUpdates(), 0);
  EXPECT_EQ(ReadFileBytes(Tmp() + "old.bin"), "old release");
  EXPECT_FALSE(WasRequested("/" + std::string(kSignatureDoc)));

  // A digest that a release gives is still checked, in either letter case.
  const std::vector<ReleaseFile> files = {{"x.bin", "X", "sha256=" + ToUpperAscii(Sha256Hex("X")) + "\n"},
                                          {"y.bin", "Y", "sha256=" + Sha256Hex("not Y") + "\n"}};
  std::string text = "[files]\ncount=2\n";
  for (size_t i = 0; i < files.size(); ++i)
    text += "[file" + std::to_string(i + 1) + "]\nurl=" + Url(files[i].name) + "\n" + files[i].keys;
  Publish(text, files, Key());
  ASSERT_EQ(GetControlFile(), 0);
  EXPECT_EQ(GetFileUpdates(), -1);
  EXPECT_EQ(ReadFileBytes(Tmp() + "x.bin"), "X");
  EXPECT_THAT(engine.Reports(995), testing::SizeIs(1));
  EXPECT_FALSE(fs::exists(Tmp() + "y.bin"));
}

// The whole run: a question of the control file is asked only once its
// signature holds, and only files that match their digests are placed.
TEST_F(SignedRelease, AnUpdateRunInstallsOnlyWhatHoldsUp) {
  const fs::path target = dir / "target";
  const std::vector<ReleaseFile> files = {{"a.dll", "A", "targetdir=" + target.string() + "\n"},
                                          {"b.dll", "B", "targetdir=" + target.string() + "\n"}};
  const std::string control = ControlFile(files) + "[action]\nquery=Install release 7.1?\n";
  struct Case {
    const char* what;
    std::string control;
    std::string b;  // b.dll as served
    std::vector<std::string> placed;
  };
  const std::vector<Case> cases = {
      {"as signed", control, "B", {"a.dll", "b.dll"}},
      {"the control file changed", ChangeOneByte(control, control.find("7.1")), "B", {}},
      {"a file changed", control, "b", {"a.dll"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target);
    Publish(control, files, Key());
    nginx_->WriteDoc(kControlDoc, c.control);
    nginx_->WriteDoc("rel/b.dll", c.b);
    TScriptedEngineUI ui;
    ui.Script("AskYesNo", true);
    TRecordingEngine run;
    run.UI = &ui;
    run.UpdateUpdate = wuuSilent;
    run.UpdateConnect = wucConnectSilent;
    run.CABundle = nginx_->CaBundle().string();
    run.URL = engine.URL;
    run.ForceUpdate = true;
    run.ReleasePublicKey = public_key_;
    int successes = 0;
    run.OnSuccess = [&](TUpdateEngine&) { ++successes; };
    run.DoUpdate(false);
    const bool signature_holds = c.control == control;
    const std::vector<std::string> steps = ui.Steps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "AskYesNo"), signature_holds ? 1 : 0);
    EXPECT_EQ(Names(target), c.placed);
    EXPECT_EQ(successes, c.placed.size() == files.size() ? 1 : 0);
  }
}

// A release on a file share: the signature and the files come through the
// local copy, which checks them the same way.
TEST_F(SignedRelease, ALocalReleaseIsCheckedTheSameWay) {
  const fs::path share = dir / "share";
  const std::string target = (dir / "target").string();
  std::string control = "[files]\ncount=2\n[file1]\nurl=" + (share / "a.dll").string() +
                        "\ntargetdir=" + target + "\n[file2]\nurl=" + (share / "b.dll").string() +
                        "\ntargetdir=" + target + "\n";
  dir.Write("share/a.dll", "A");
  dir.Write("share/b.dll", "B");
  control = WithFileDigests(Current(control), share);
  dir.Write("share/KVUpdate7.inf", control);
  dir.Write("share/KVUpdate7.inf.sig", SignatureLine(control, Key()));
  dir.Write("share/b.dll", "b");  // changed after hashing
  engine.UpdateType = fileUpdate;
  engine.URL = (share / "KVUpdate7.inf").string();
  EXPECT_EQ(GetControlFile(), 0);
  EXPECT_EQ(GetFileUpdates(), -1);
  EXPECT_THAT(Names(target), ElementsAre("a.dll"));
  EXPECT_THAT(engine.Reports(995), testing::SizeIs(1));
  ExpectOnlyTheControlFileInTmp();

  dir.Write("share/KVUpdate7.inf", control + ";");
  EXPECT_EQ(GetControlFile(), 5);
  EXPECT_THAT(engine.Reports(993), testing::SizeIs(1));
}

// The attacks a hostile server, mirror or proxy can make with releases that
// were once validly signed, each against a whole run: refused with a report of
// its own and a cause that says what to do, nothing placed, and the mark of the
// newest release installed moved only by a release that was installed.
TEST_F(SignedRelease, EachAttackIsRefusedWithItsOwnReportAndCause) {
  ScratchUpdateStore store(dir);
  const TLastURLEntry place{true, store.Entry().Key, "Releases", lurLOCALUSER};
  const TUtcSeconds now = UtcNow();
  constexpr TUtcSeconds kHour = 3600, kDay = 86400;
  FaultServer faults;
  ASSERT_TRUE(faults.Ok());
  enum class Served { asSigned, packageChanged, otherKey, withoutSize, withoutEnd };
  struct Attack {
    const char* what;
    TUtcSeconds released;                // from now
    std::optional<TUtcSeconds> expires;  // from now; none: no expires= key
    std::string update;                  // the rest of [update]
    std::optional<TUtcSeconds> newest;   // the mark before the run, from now
    Served served;
    int report;  // 0: installed
    const char* says;
  };
  const std::string ours = "product=KorvelTools7\nchannel=stable\n";
  const std::vector<Attack> attacks = {
      {"a current release", -kHour, kDay, ours, -kDay, Served::asSigned, 0, ""},
      {"expired, within the clock skew", -kDay, -kHour / 2, ours, {}, Served::asSigned, 0, ""},
      {"dated ahead, within the clock skew", kHour / 2, kDay, ours, {}, Served::asSigned, 0, ""},
      {"rollback: an older release served again", -2 * kDay, kDay, ours, -kHour, Served::asSigned, 981,
       "older than the one installed"},
      {"a release withdrawn on purpose", -2 * kDay, kDay, ours + "downgrade=1\n", -kHour, Served::asSigned, 0,
       ""},
      {"freeze: a release signed 60 days ago", -60 * kDay, -46 * kDay, ours, -61 * kDay, Served::asSigned,
       979, "out of date"},
      {"a release signed without an expiry", -kHour, {}, ours, {}, Served::asSigned, 980, "out of date"},
      {"fast-forward: dated three hours ahead",
       3 * kHour,
       kDay,
       ours,
       {},
       Served::asSigned,
       982,
       "ahead of this computer's clock"},
      {"another product under the same key",
       -kHour,
       kDay,
       "product=KorvelTools8\nchannel=stable\n",
       {},
       Served::asSigned,
       983,
       "another product or channel"},
      {"a release that names no product",
       -kHour,
       kDay,
       "channel=stable\n",
       {},
       Served::asSigned,
       983,
       "another product or channel"},
      {"another channel",
       -kHour,
       kDay,
       "product=KorvelTools7\nchannel=beta\n",
       {},
       Served::asSigned,
       984,
       "another product or channel"},
      {"a file without its size", -kHour, kDay, ours, {}, Served::withoutSize, 985, "has no size"},
      {"endless data", -kHour, kDay, ours, {}, Served::withoutEnd, 997, ""},
      {"a package replaced after signing",
       -kHour,
       kDay,
       ours,
       {},
       Served::packageChanged,
       995,
       "damaged in transit"},
      {"a foreign signature", -kHour, kDay, ours, {}, Served::otherKey, 993, "does not match its key"},
  };
  const std::string target = (dir / "target").string();
  dir.Write("release/pkg.dll", std::string(1000, 'p'));
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.what);
    std::optional<TSettingsKey> key = TSettingsKey::Open(SettingsRoot::CurrentUser, place.Key, true);
    ASSERT_TRUE(key && key->DeleteValue(place.Section, "NewestRelease"));
    fs::remove_all(target);
    if (a.newest) {
      ASSERT_TRUE(WriteNewestRelease(place, now + *a.newest));
    }
    const TUtcSeconds last_check = now - 20 * kDay;
    ASSERT_TRUE(WriteLastCurrentCheck(place, last_check));

    const std::string stamp = FormatUtcStamp(now + a.released);  // yyyy-mm-ddThh:mm:ssZ
    const std::string url =
        a.served == Served::withoutEnd ? faults.Url("/endless/dll/pkg.dll") : Url("pkg.dll");
    std::string control = "[update]\ndate=" + stamp.substr(8, 2) + "/" + stamp.substr(5, 2) + "/" +
                          stamp.substr(0, 4) + "\ntime=" + stamp.substr(11, 8) + "\ntimezone=UTC\n" +
                          (a.expires ? "expires=" + FormatUtcStamp(now + *a.expires) + "\n" : "") + a.update +
                          "[files]\ncount=1\n[file1]\nurl=" + url + "\ntargetdir=" + target + "\n";
    control = WithFileDigests(control, dir / "release");
    if (a.served == Served::withoutSize) control.erase(control.find("filesize="), 14);
    Publish(control, {{"pkg.dll", a.served == Served::packageChanged ? std::string(1000, 'q') : "", ""}},
            a.served == Served::otherKey ? OtherKey() : Key());
    if (a.served != Served::packageChanged) nginx_->WriteDoc("rel/pkg.dll", std::string(1000, 'p'));

    TRecordingEngine run;
    run.UpdateUpdate = wuuSilent;
    run.UpdateConnect = wucConnectSilent;
    run.CABundle = nginx_->CaBundle().string();
    run.URL = engine.URL;
    run.ForceUpdate = true;
    run.ReleasePublicKey = public_key_;
    run.ReleaseProduct = "KorvelTools7";
    run.ReleaseChannel = "stable";
    run.ReleaseStatePlace = place;
    run.DoUpdate(false);

    const std::vector<TReport> reports = a.report ? run.Reports(a.report) : std::vector<TReport>{};
    const TReleaseState after = ReadReleaseState(place);
    if (a.report == 0) {
      EXPECT_THAT(Names(target), ElementsAre("pkg.dll"));
      const TUtcSeconds newest = std::max(now + a.released, a.newest ? now + *a.newest : 0);
      EXPECT_EQ(after.newest_release, newest);
      EXPECT_GE(after.last_current_check.value_or(0), now);
      continue;
    }
    ASSERT_EQ(reports.size(), 1u) << testing::PrintToString(run.reports);
    EXPECT_THAT(Names(target), IsEmpty());
    EXPECT_EQ(after.newest_release, a.newest ? std::optional(now + *a.newest) : std::nullopt);
    const TReport& r = reports[0];
    const std::string sentence =
        FailureCauseSentence(CauseOfReport(FormatStatusMessage(r.id, r.param), r.status, r.err));
    EXPECT_THAT(sentence, testing::HasSubstr(a.says));
    if (a.report == 979) {  // the freeze is named as one, with the last time the server was current
      EXPECT_THAT(r.param,
                  testing::HasSubstr("expired " + FormatUtcStamp(now + *a.expires) +
                                     "; a current release was last seen " + FormatUtcStamp(last_check)));
      EXPECT_THAT(sentence, testing::HasSubstr("contact the publisher"));
    }
    if (a.served == Served::withoutEnd) {
      EXPECT_EQ(r.param, url + " (size given by the update control file, at most 1000 bytes)");
    }
  }
}

// The mirrors of a signed release stand in, in their order, for a first host
// that does not answer for a file; a file that is not there, or that does not
// match its digest, is no reason to ask another host, and whatever host served
// a file, the same digest holds.
TEST_F(SignedRelease, AFileTheFirstHostDoesNotServeComesFromTheMirrorsInOrder) {
  const fs::path served = dir / "turns";
  fs::create_directories(served);
  FaultServer first(served);
  ASSERT_TRUE(first.Ok());
  const std::string target = (dir / "target").string();
  const std::string good(1000, 'p');
  dir.Write("release/pkg.dll", good);
  nginx_->WriteDoc("rel/pkg.dll", good);
  nginx_->WriteDoc("bad/pkg.dll", std::string(1000, 'q'));
  struct Case {
    const char* what;
    const char* first_answers;  // the status the first host gives the file; "": it serves it
    std::vector<std::string> mirrors;
    std::vector<std::string> asked;  // the mirrors' addresses tried, in order
    bool installed;
    bool signed_ = true;
  };
  const std::string unreachable = "http://127.0.0.1:9/v7/", five_hundred = first.Url("/status/503/"),
                    good_mirror = nginx_->HttpsUrl("/rel/"), bad_mirror = nginx_->HttpsUrl("/bad/"),
                    stalls = first.Url("/stall/1000/4000/");
  const std::vector<Case> cases = {
      {"the first host serves it", "", {good_mirror}, {}, true},
      {"the first host answers 502",
       "502",
       {five_hundred, unreachable, good_mirror, bad_mirror},
       {five_hundred + "pkg.dll", unreachable + "pkg.dll", good_mirror + "pkg.dll"},
       true},
      {"a mirror that stalls past the receive time-out",
       "503",
       {stalls, good_mirror},
       {stalls + "pkg.dll", good_mirror + "pkg.dll"},
       true},
      {"a mirror that changed the file", "503", {bad_mirror, good_mirror}, {bad_mirror + "pkg.dll"}, false},
      {"not on the first host", "404", {good_mirror}, {}, false},
      // The account goes with every request: only the publisher may send them elsewhere.
      {"an unsigned release's mirrors", "503", {good_mirror}, {}, false, false},
      {"every host down",
       "500",
       {unreachable, five_hundred},
       {unreachable + "pkg.dll", five_hundred + "pkg.dll"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target);
    fs::remove(served / "pkg.dll.status");
    std::string mirrors = "[mirrors]\ncount=" + std::to_string(c.mirrors.size()) + "\n";
    for (size_t i = 0; i < c.mirrors.size(); ++i)
      mirrors += "url" + std::to_string(i + 1) + "=" + c.mirrors[i] + "\n";
    const std::string control = WithFileDigests(
        Current("[update]\ndate=01/02/2025\n[files]\ncount=1\n[file1]\nurl=" + first.Url("/turns/pkg.dll") +
                "\ntargetdir=" + target + "\n" + mirrors),
        dir / "release");
    dir.Write("turns/KVUpdate7.inf", control);
    dir.Write("turns/KVUpdate7.inf.sig", SignatureLine(control, Key()));
    dir.Write("turns/pkg.dll", good);
    if (*c.first_answers) dir.Write("turns/pkg.dll.status", c.first_answers);
    TRecordingEngine e;
    e.ReceiveTimeOut = 1000;
    Configure(e);
    e.URL = first.Url("/turns/KVUpdate7.inf");
    if (c.signed_) e.ReleasePublicKey = public_key_;
    e.UpdateUpdate = wuuSilent;
    ASSERT_EQ(GetControlFile(e), cfAccepted);
    ASSERT_EQ(e.GetFileDetails(), 1);
    e.reports.clear();
    EXPECT_EQ(e.GetFileUpdates(), c.installed ? srSuccess : srFailure);
    std::vector<std::string> asked;
    for (const TReport& r : e.Reports(1002)) asked.push_back(r.param);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(fs::exists(fs::path(target) / "pkg.dll"), c.installed);
    if (c.installed) {
      EXPECT_EQ(ReadFileBytes(fs::path(target) / "pkg.dll"), good);
    }
  }
}

}  // namespace
