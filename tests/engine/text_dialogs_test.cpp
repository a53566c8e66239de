// The what's-new and licence texts: found by the control file, fetched from
// nginx, read in their encodings, and shown through the scripted UI or handed
// to their events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/ShownText.h"
#include "platform/PathText.h"
#include "platform/PrivateTempFolder.h"
#include "tests/engine/ActionsTestSupport.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The tests share one pattern: serve texts under nginx, pass a control file to Read, then ask
// `release` for a text or show one. The checks rely on `release.reports` starting empty after each
// Read, so a report seen later comes from the call under test.
class TextDialogs : public ServedRelease {
 protected:
  std::vector<int> ReportIds() const { return release.ReportIds(); }
  // What the private temporary folder holds.
  std::vector<std::string> PrivateFolder() const {
    // Names come in whatever order the file system gives, so the tests compare the result with an
    // empty folder or a single name. A check on several names would have to ignore their order.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(PathFromUtf8(PrivateTempFolder())))
      names.push_back(e.path().filename().string());
    return names;
  }
  // Returns the first recorded call of that step, or null when there was none, so callers assert
  // the pointer before using it. It points into the UI's own record and must be used before that
  // record changes.
  const TScriptedEngineUI::Call* Dialog(const std::string& step) const {
    for (const auto& call : ui.Calls())
      if (call.step == step) return &call;
    return nullptr;
  }
};

TEST_F(TextDialogs, TheTextsAreFoundInTheirLanguagesSections) {
  Serve("news.txt", "plain news");
  Serve("news-de.txt", "Neuigkeiten");
  Serve("licence-de.txt", "Lizenz");
  // licence.txt is named here but not served, so a licence fetched from the plain section instead
  // of the German one would fail the test.
  const std::string control =
      "[whatsnew]\nfile=" + Url("news.txt") + "\n[whatsnewDE]\nfile=" + Url("news-de.txt") +
      "\n[eula]\nfile=" + Url("licence.txt") + "\n[eulaDE]\nfile=" + Url("licence-de.txt") + "\n";
  std::vector<std::string> before_download;
  // The address comes by reference and is left as it is, so the fetch goes where the control file
  // says.
  release.OnBeforeFileDownload = [&](TUpdateEngine&, int idx, const std::string& descr, std::string& url) {
    before_download.push_back(std::to_string(idx) + " " + descr + " " + url);
  };

  Read(control);
  auto news = release.GetWhatsNew();
  ASSERT_TRUE(news);
  EXPECT_THAT(*news, ElementsAre("plain news"));
  // The what's-new text has index 0, and its address serves as the description too.
  EXPECT_THAT(before_download, ElementsAre("0 " + Url("news.txt") + " " + Url("news.txt")));
  EXPECT_EQ(release.reports.front(), (TReport{937, "", 12, 0}));
  EXPECT_THAT(ReportIds(), ElementsAre(937, 915));

  release.LanguageID = "DE";
  before_download.clear();
  Read(control);
  auto licence = release.GetEULA();
  ASSERT_TRUE(licence);
  EXPECT_THAT(*licence, ElementsAre("Lizenz"));
  EXPECT_EQ(release.reports.front(), (TReport{939, "", 13, 0}));
  EXPECT_THAT(before_download, IsEmpty());  // the licence has no such event
  // This comes after the check that the event stayed silent, because fetching the what's-new text
  // raises it and would add an entry.
  auto stream = release.GetWhatsNewStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Bytes(), "Neuigkeiten");

  // A language without its own sections has no texts, even where the plain sections name one.
  release.LanguageID = "FR";
  // The German what's-new fetch above left an entry here, which would spoil the emptiness check
  // below.
  before_download.clear();
  Read(control);
  EXPECT_FALSE(release.GetWhatsNew());
  EXPECT_FALSE(release.GetEULAStream());
  // With no section for the language not even 937 or 939 is reported: nothing is tried, which
  // differs from a fetch that fails.
  EXPECT_THAT(release.reports, IsEmpty());
  EXPECT_THAT(before_download, IsEmpty());
}

TEST_F(TextDialogs, TheEventMayFetchTheWhatsNewTextFromElsewhere) {
  Serve("other.txt", "from elsewhere");
  release.OnBeforeFileDownload = [&](TUpdateEngine&, int, const std::string&, std::string& url) {
    url = Url("other.txt");
  };
  Read("[whatsnew]\nfile=" + Url("news.txt") + "\n");
  auto stream = release.GetWhatsNewStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Bytes(), "from elsewhere");
}

TEST_F(TextDialogs, TextsAreReadInTheirEncodings) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A leading mark decides the encoding and is dropped from the text. The 1252 bytes have no mark
  // and are not valid UTF-8, since E9 needs continuation bytes but a space follows. In the UTF-16
  // case AC 20 is U+20AC, the euro sign; the explicit length 12 keeps the zero bytes that would
  // otherwise end the string. A line end closing the text adds no empty line, while "c\r\n\r\nd"
  // has one between its two pairs.
  const std::vector<Case> cases = {
      {"UTF-8", "caf\xC3\xA9\r\nna\xC3\xAFve\r\n", {"caf\xC3\xA9", "na\xC3\xAFve"}},
      {"UTF-8 with its mark", "\xEF\xBB\xBF\xE2\x82\xAC 5\n", {"\xE2\x82\xAC 5"}},
      {"UTF-16 LE with its mark", std::string("\xFF\xFE\xAC\x20 \0\r\0\n\0x\0", 12), {"\xE2\x82\xAC ", "x"}},
      {"Windows-1252", "caf\xE9 \x80\n\x93q\x94", {"caf\xC3\xA9 \xE2\x82\xAC", "\xE2\x80\x9Cq\xE2\x80\x9D"}},
      {"every kind of line end", "a\rb\nc\r\n\r\nd", {"a", "b", "c", "", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve("news.txt", c.bytes);
    Read("[whatsnew]\nfile=" + Url("news.txt") + "\n");
    auto lines = release.GetWhatsNew();
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, c.lines);
    // The stream keeps the bytes as they came.
    auto stream = release.GetWhatsNewStream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Bytes(), c.bytes);
  }
}

TEST_F(TextDialogs, ATextThatCannotBeFetchedIsNone) {
  Read("[whatsnew]\nfile=" + Url("missing.txt") + "\n[eula]\nfile=" + Url("missing.rtf") + "\n");
  EXPECT_FALSE(release.GetWhatsNewStream());
  // A failed fetch is announced like a good one, by 937 and then 915 with the address. The 916
  // that follows carries the HTTP status both as text and as its last number.
  EXPECT_THAT(release.reports, ElementsAre(TReport{937, "", 12, 0}, TReport{915, Url("missing.txt"), 3, 0},
                                           TReport{916, "404", 6, 404}));
  // Asked for after the exact comparison of the reports, to which this fetch would add its own.
  EXPECT_FALSE(release.GetEULA());
  // An address without a file name, and an empty file, which no transfer counts as fetched.
  Serve("empty.txt", "");
  for (const std::string& address : {nginx_->HttpsUrl("/rel/"), Url("empty.txt")}) {
    Read("[whatsnew]\nfile=" + address + "\n");
    EXPECT_FALSE(release.GetWhatsNew()) << address;
  }
  EXPECT_THAT(PrivateFolder(), IsEmpty());
}

TEST_F(TextDialogs, ATextBeyondTheBoundCountsAsNotFetched) {
  // The bound is inclusive: one byte more is refused, exactly kMaxTextBytes is accepted whole.
  Serve("huge.txt", std::string(TUpdateEngine::kMaxTextBytes + 1, 'x'));
  Serve("large.txt", std::string(TUpdateEngine::kMaxTextBytes, 'x'));
  Read("[whatsnew]\nfile=" + Url("huge.txt") + "\n[eula]\nfile=" + Url("large.txt") + "\n");
  EXPECT_FALSE(release.GetWhatsNewStream());
  auto licence = release.GetEULAStream();
  ASSERT_TRUE(licence);
  EXPECT_EQ(licence->Size(), TUpdateEngine::kMaxTextBytes);
  EXPECT_THAT(PrivateFolder(), IsEmpty());
}

TEST_F(TextDialogs, ATextReplacesNoFileOfItsNameAndLeavesNothingBehind) {
  // The control file lands in the private temporary folder, and a text of its name with it.
  release.UseWinTempDir = true;
  // The subfolder gives the text its own address while its last part still equals the control
  // file's name, which is what makes the two collide locally.
  Serve("notes/KVUpdate7.inf", "not the control file");
  const std::string control = "[whatsnew]\nfile=" + Url("notes/KVUpdate7.inf") + "\ncaption=Kept\n";
  Read(control);
  // The rest proves something only if the control file really lies in the folder where texts are
  // fetched to, hence the assertion.
  ASSERT_EQ(release.ControlFileName(), release.WinTempDir() + "KVUpdate7.inf");
  EXPECT_THAT(PrivateFolder(), ElementsAre("KVUpdate7.inf"));
  auto text = release.GetWhatsNewStream();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Bytes(), "not the control file");
  EXPECT_EQ(ReadFileBytes(release.ControlFileName()), control);
  EXPECT_THAT(PrivateFolder(), ElementsAre("KVUpdate7.inf"));
  // The dialog still reads its texts from the control file.
  ui.Script("ShowWhatsNew", true);
  EXPECT_EQ(release.ShowWhatsNew(*text), 0);
  ASSERT_TRUE(Dialog("ShowWhatsNew"));
  // Had the text taken the control file's place, there would be no caption to find and the default
  // "What's new" would appear.
  EXPECT_EQ(Dialog("ShowWhatsNew")->args[0], "Kept");
}

TEST_F(TextDialogs, RichTextIsTheFirstFiveBytesInAnyCase) {
  struct Case {
    std::string bytes;
    bool rich;
  };
  for (const Case& c : {Case{"{\\rtf1\\ansi x}", true}, Case{"{\\RtF", true}, Case{"{\\rt", false},
                        Case{"", false}, Case{" {\\rtf1", false}, Case{"\xEF\xBB\xBF{\\rtf1", false}}) {
    TMemoryStream stream(c.bytes);
    // Moving away from the start shows that the check looks at the first bytes wherever the stream
    // stands, and that it rewinds to 0 afterwards, even for an empty or too short stream.
    stream.Seek(3);
    EXPECT_EQ(TUpdateEngine::IsRichText(stream), c.rich) << c.bytes;
    EXPECT_EQ(stream.Position(), 0u);
  }
}

TEST_F(TextDialogs, TheWhatsNewDialogShowsTheTextWithTheControlFilesTexts) {
  struct Case {
    const char* name;
    std::string section;
    std::vector<std::string> texts;  // caption, OK, Cancel
  };
  // A missing key and an empty one differ for the buttons: without okbtn the label is "Ok", with
  // "okbtn=" it is empty.
  const std::vector<Case> cases = {
      {"defaults", "[update]\n", {"What's new", "Ok", "Cancel"}},
      {"given",
       "[whatsnew]\ncaption=New in 7.1\nokbtn=Install\ncancelbtn=Later\n",
       {"New in 7.1", "Install", "Later"}},
      {"empty values: only the caption falls back",
       "[whatsnew]\ncaption=\nokbtn=\ncancelbtn=\n",
       {"What's new", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read(c.section);
    // The literal is split after \xFE because a hex escape takes in every hex digit that follows,
    // so the A would become part of it. The length 10 covers the mark and four two-byte
    // characters, zero bytes included.
    TMemoryStream text(
        std::string("\xFF\xFE"
                    "A\0\r\0\n\0B\0",
                    10));
    ui.Script("ShowWhatsNew", true);
    EXPECT_EQ(release.ShowWhatsNew(text), 0);
    EXPECT_THAT(release.reports, IsEmpty());
    ASSERT_EQ(ui.Calls().size(), 1u);
    const auto& args = ui.Calls()[0].args;
    EXPECT_THAT(std::vector<std::string>(args.begin(), args.begin() + 3), c.texts);
    EXPECT_EQ(args[3], "A\r\nB");  // decoded, the whole text
    EXPECT_EQ(args[4], "plain");
  }

  // Refused: the Cancel button, Escape, the close box, or no UI at all.
  for (TEngineUI* shown : {static_cast<TEngineUI*>(&ui), static_cast<TEngineUI*>(nullptr)}) {
    // No answer is scripted for this part, and the scripted UI then refuses.
    release.UI = shown;
    // No Read runs between the two passes, so the first pass's 938 has to be removed by hand.
    release.reports.clear();
    TMemoryStream rich("{\\rtf1 \\b x}");
    EXPECT_EQ(release.ShowWhatsNew(rich), -1);
    EXPECT_THAT(release.reports, ElementsAre(TReport{938, "", 14, 0}));
  }
  // The pass without a UI recorded nothing, so the last call is the one from the first pass. Its
  // buttons are empty because the control file of the last case above is still in force.
  const auto* rich = &ui.Calls().back();
  EXPECT_THAT(rich->args, ElementsAre("What's new", "", "", "{\\rtf1 \\b x}", "rich"));
}

TEST_F(TextDialogs, ALongPlainTextIsShownUpToItsCutButHandedWholeToTheEvent) {
  Read("[update]\n");
  std::string lines;
  for (size_t i = 0; i <= kMaxShownParagraphs; ++i) lines += "line\r\n";
  TMemoryStream text(lines + "more");
  ui.Script("ShowLicence", true);
  release.ShowEULA(text);
  const auto* shown = Dialog("ShowLicence");
  ASSERT_NE(shown, nullptr);
  const std::string& box = shown->args[4];
  EXPECT_TRUE(box.ends_with("line\r\n" + std::string(kTextCutNotice))) << box.substr(box.size() - 100);
  EXPECT_EQ(box.size(), lines.size() + kTextCutNotice.size());

  size_t handed = 0;
  release.OnDownloadedEULA = [&](TUpdateEngine&, TStringList& list, int&) { handed = list.size(); };
  release.ShowEULA(text);
  EXPECT_EQ(handed, kMaxShownParagraphs + 2);
}

TEST_F(TextDialogs, TheWhatsNewEventDecidesAloneForPlainText) {
  Read("[update]\n");
  std::vector<std::vector<std::string>> seen;
  int answer = 1;
  release.OnDownloadedWhatsNew = [&](TUpdateEngine&, TStringList& text, int& res) {
    // The answer is preset to 1, which means accepted, so a handler that leaves it alone lets the
    // update go on.
    EXPECT_EQ(res, 1);
    seen.push_back(text);
    res = answer;
  };
  TMemoryStream plain("one\ntwo\n");
  EXPECT_EQ(release.ShowWhatsNew(plain), 0);
  answer = 2;
  // The same stream is shown a second time and the event again gets both lines, so the call does
  // not depend on where the first one left the stream.
  EXPECT_EQ(release.ShowWhatsNew(plain), -1);
  EXPECT_THAT(seen, ElementsAre(ElementsAre("one", "two"), ElementsAre("one", "two")));
  EXPECT_THAT(ui.Calls(), IsEmpty());
  EXPECT_THAT(release.reports, IsEmpty());  // no 938 for the event's refusal

  // Rich text is shown, and the event is not asked.
  ui.Script("ShowWhatsNew", true);
  TMemoryStream rich("{\\rtf1 x}");
  // `answer` is still 2 here, so asking the event would have given -1.
  EXPECT_EQ(release.ShowWhatsNew(rich), 0);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_THAT(ui.Steps(), ElementsAre("ShowWhatsNew"));
}

TEST_F(TextDialogs, TheLicenceIsAcceptedOnlyByTheDialogAndTheEventTogether) {
  Read("[eula]\ncaption=Licence\naccept=Yes, I do\n");
  std::vector<std::vector<std::string>> seen;
  int answer = 1;
  release.OnDownloadedEULA = [&](TUpdateEngine&, TStringList& text, int& res) {
    seen.push_back(text);
    text.clear();  // what the event does to its list does not change what is shown
    res = answer;
  };
  struct Case {
    const char* name;
    std::string text;
    int event_answer;
    bool dialog_accepts;
    int result;
    bool shown;
  };
  // For plain text both must agree, and the event is asked even when the dialog declines. For rich
  // text the event replaces the dialog, so `dialog_accepts` is not used in those rows. Both 0 and
  // 7 refuse, so a refusal is not one particular number.
  const std::vector<Case> cases = {
      {"plain, both accept", "Terms\r\nmore terms", 1, true, 0, true},
      {"plain, the dialog declines", "Terms", 1, false, -1, true},
      {"plain, the event refuses", "Terms", 0, true, -1, true},
      {"rich, the event accepts alone", "{\\rtf1 Terms}", 1, false, 0, false},
      {"rich, the event refuses alone", "{\\rtf1 Terms}", 7, true, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The control file is read once for all cases, so the calls and the event's record are emptied
    // here for each.
    ui.ClearCalls();
    seen.clear();
    answer = c.event_answer;
    // An answer is scripted only where a dialog is expected to take it, so the rich cases leave
    // none waiting.
    if (c.shown) ui.Script("ShowLicence", c.dialog_accepts);
    TMemoryStream text(c.text);
    EXPECT_EQ(release.ShowEULA(text), c.result);
    EXPECT_EQ(seen.size(), 1u);
    ASSERT_EQ(ui.Calls().size(), c.shown ? 1u : 0u);
    if (c.shown) {
      EXPECT_THAT(ui.Calls()[0].args,
                  ElementsAre("Licence", "Ok", "Yes, I do", "I do not accept", c.text, "plain"));
    }
  }
  EXPECT_THAT(release.reports, IsEmpty());  // a declined licence is not reported

  // Without the event: the dialog alone, rich text too, with the defaults.
  release.OnDownloadedEULA = nullptr;
  Read("[update]\n");
  ui.Script("ShowLicence", true);
  TMemoryStream rich("{\\RTF1 Terms}");
  EXPECT_EQ(release.ShowEULA(rich), 0);
  // Unlike the what's-new dialog, the licence dialog has an empty default caption.
  EXPECT_THAT(ui.Calls().back().args,
              ElementsAre("", "Ok", "I accept", "I do not accept", "{\\RTF1 Terms}", "rich"));
  release.UI = nullptr;
  // With neither a handler nor a UI nobody can accept, and that counts as declined.
  EXPECT_EQ(release.ShowEULA(rich), -1);
}

}  // namespace
