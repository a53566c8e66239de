// kvrelease check: a release made by make, broken in the ways a publisher
// breaks one, and the exact line that names each problem.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine/ReleaseCrypto.h"
#include "platform/PathText.h"
#include "tests/support/TempDir.h"
#include "tools/release/PackageWriting.h"
#include "tools/release/ReleaseCheck.h"
#include "tools/release/ReleaseMaking.h"
#include "tools/release/ServedFiles.h"
#include "tools/signing/ReleaseSigning.h"

namespace fs = std::filesystem;

namespace {

// Ends in a slash, so an address in the release is this text followed directly by the served file
// name, as the expected lines below spell out.
constexpr const char* kBase = "https://h/d/";

// A view of the release under "rel" in a temporary folder. It keeps a reference, so the TempDir
// must outlive it, and it caches nothing: text, sizes, digests and names are read from disk at
// each call. That lets a case break the release and then work out its expected lines from what is
// there now.
struct Release {
  const TempDir& dir;
  fs::path Folder() const { return dir / "rel"; }
  fs::path Control() const { return Folder() / "KVUpdate7.inf"; }
  std::string Text() const { return ReadFileBytes(Control()); }
  void Write(const std::string& text) const { dir.Write("rel/KVUpdate7.inf", text); }
  // The first match of `pattern` in the control file becomes `with`.
  void Replace(const std::string& pattern, const std::string& with) const {
    // A pattern that matches nothing leaves the text as it was, without an error. With two file
    // sections, "filesize=\\d+" changes the one in [file1], which comes first.
    Write(std::regex_replace(Text(), std::regex(pattern), with, std::regex_constants::format_first_only));
  }
  std::string Digest(const std::string& name) const {
    return FileSha256Hex(Utf8Path(Folder() / name)).value();
  }
  uintmax_t Size(const std::string& name) const { return fs::file_size(Folder() / name); }
  // The name of the file a section serves, as the control file now gives it.
  std::string Served(const std::string& section) const {
    const TControlFileIni ini = TControlFileIni::Open(Control());
    // The [whatsnew] section gives its address under "file", the file sections under "url".
    return ServedName(ini.ReadText(section, section == "whatsnew" ? "file" : "url"));
  }
  // After a file changed: its size and every digest as they now are.
  void Reseal(const std::string& section, const std::string& name) const {
    // Used after a package is rewritten, so that the check gets past size and digest and reports
    // what is wrong inside the package.
    std::string text = Text();
    std::smatch size;
    // "[^\\[]*" cannot cross the next "[", so the size found belongs to the named section and not
    // to a later one. A failed assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(std::regex_search(text, size, std::regex("\\[" + section + "\\][^\\[]*filesize=(\\d+)")));
    // Group 1 holds just the digits, so the key and the rest of the section stay untouched.
    text.replace(size.position(1), size.length(1), std::to_string(Size(name)));
    Write(text);
    // The new size is already on disk, so reading the text again keeps it while the digests are
    // replaced.
    Write(WithFileDigests(Text(), Folder()));
  }
};

// Runs a table of cases: make a sound release, break it in one way, and compare the whole list of
// problems. A missing line, an extra one or a different order fails the case.
TEST(ReleaseCheck, NamesEachProblemAClientWouldMeet) {
  struct Case {
    const char* what;
    std::function<void(const Release&)> breaks;
    // A function and not a plain list, because served names, sizes and digests are known only once
    // the release has been made and broken.
    std::function<std::vector<std::string>(const Release&)> problems;
  };
  using Lines = std::vector<std::string>;
  const std::vector<Case> cases = {
      {"a release as make wrote it", [](const Release&) {}, [](const Release&) { return Lines{}; }},
      {"misspelt keys and sections",
       [](const Release& r) {
         // The unknown section gets a single line, with none for the key inside it, and runafter
         // gets none although it stands beside the misspelt msgg.
         r.Replace("targetdir=", "targetdri=");
         r.Write(r.Text() + "[aplication]\nappupdate=0\n[action]\nrunafter=x\nmsgg=Hi\n");
       },
       [](const Release&) {
         return Lines{"[file1] targetdri: no client reads this key (did you mean targetdir?)",
                      "[aplication]: no client reads this section (did you mean application?)",
                      "[action] msgg: no client reads this key (did you mean msg?)"};
       }},
      {"a package not in the folder", [](const Release& r) { fs::remove(r.Folder() / r.Served("file2")); },
       [](const Release& r) {
         // The one line expected is about the missing file; its size and digest draw no further
         // lines.
         const std::string name = r.Served("file2");
         return Lines{"[file2] url=https://h/d/" + name + ": " + name + " is not in the release folder"};
       }},
      {"a size and a digest that do not match",
       [](const Release& r) {
         r.Replace("filesize=\\d+", "filesize=12");
         // Sixty-four zeros have the full length of a SHA-256 in hex, so the digest is well formed
         // and merely differs.
         r.Replace("sha256=[0-9a-f]+", "sha256=" + std::string(64, '0'));
       },
       [](const Release& r) {
         const std::string name = r.Served("file1");
         return Lines{"[file1] filesize=12: " + name + " has " + std::to_string(r.Size(name)) + " bytes",
                      "[file1] sha256: does not match " + name + ", whose sha256 is " + r.Digest(name)};
       }},
      {"an address outside the release's",
       [](const Release& r) {
         // Just the start of the address changes. The rest of the name stays, so Served still
         // finds it for the expected line.
         r.Replace("url=https://h/d/korvel7-data", "url=https://elsewhere/korvel7-data");
       },
       [](const Release& r) {
         return Lines{"[file2] url=https://elsewhere/" + r.Served("file2") +
                      ": outside the release's address https://h/d/"};
       }},
      {"a release time still to come, in UTC and in local time",
       [](const Release& r) { r.Replace("date=\\S+", "date=01/01/2999"); },
       [](const Release& r) {
         // "[^]" matches newlines too, so the pattern takes in the whole file and "$1" leaves the
         // time alone. The "\n" before "time=" ties it to the start of a line.
         const std::string time = std::regex_replace(r.Text(), std::regex("[^]*\ntime=(\\S+)[^]*"), "$1");
         return Lines{"[update] date=01/01/2999 time=" + time +
                      ": later than now in UTC, so clients would take the release at every check until then"};
       }},
      {"an unmarked time is the user's",
       [](const Release& r) {
         r.Replace("date=\\S+", "date=01/01/2999");
         r.Replace("time=\\S+", "time=10:00");
         // Without the timezone line the same date and time are read as local, which is why the
         // expected text says "local time" and not "UTC".
         r.Replace("timezone=UTC\n", "");
       },
       [](const Release&) {
         return Lines{
             "[update] date=01/01/2999 time=10:00: later than now in local time, so clients would take the "
             "release "
             "at every check until then"};
       }},
      {"a date not in the form", [](const Release& r) { r.Replace("date=\\S+", "date=2024-12-21"); },
       [](const Release&) {
         return Lines{
             "[update] date=2024-12-21: not a date of the form dd/mm/yyyy, so no client finds the release "
             "newer"};
       }},
      {"a count beyond the file sections", [](const Release& r) { r.Replace("count=2", "count=3"); },
       [](const Release&) { return Lines{"[file3]: missing, though [files] count=3"}; }},
      {"a file section beyond the count", [](const Release& r) { r.Replace("count=2", "count=1"); },
       [](const Release&) { return Lines{"[file2]: beyond [files] count=1, so no client fetches it"}; }},
      {"a package that installs nothing",
       [](const Release& r) {
         r.dir.Write("only/options.ini", "[Options]\n");
         r.dir.Write("only/empty.dat", "");
         // The package takes the place of the one served for [file2], under the same name. Its two
         // sources lie in "only", outside the release folder, so they add nothing else to the
         // release.
         WritePackage(r.Folder() / r.Served("file2"), {r.dir / "only/options.ini", r.dir / "only/empty.dat"});
         r.Reseal("file2", r.Served("file2"));
       },
       [](const Release& r) {
         return Lines{"[file2] " + r.Served("file2") + ": installs nothing, so a client counts it as failed"};
       }},
      {"a damaged package",
       [](const Release& r) {
         // The text starts with the letters a ZIP file starts with but has no archive behind them.
         // Reseal then makes its 13 bytes match the control file, so the damage itself is what
         // gets reported.
         r.dir.Write("rel/" + r.Served("file2"), "PK not really");
         r.Reseal("file2", r.Served("file2"));
       },
       [](const Release& r) {
         return Lines{"[file2] " + r.Served("file2") + ": not a ZIP archive a client can unpack"};
       }},
      {"a text beyond what a client shows",
       [](const Release& r) {
         // 16u << 20 is 16777216, exactly 16 MiB, so one byte more is the smallest text over the
         // limit.
         r.dir.Write("rel/" + r.Served("whatsnew"), std::string((16u << 20) + 1, 'x'));
         r.Write(WithFileDigests(r.Text(), r.Folder()));
       },
       [](const Release& r) {
         const std::string name = r.Served("whatsnew");
         return Lines{"[whatsnew] file=https://h/d/" + name + ": " + name +
                      " has 16777217 bytes, more than the 16 MiB a client shows"};
       }},
      {"a signed release with a file section without its digest",
       [](const Release& r) {
         r.dir.Write("rel/KVUpdate7.inf.sig", "signature\n");
         // The expiry is counted from the time of the run and so stays ahead of it. With product
         // and channel given as well, the digest removed below is the one thing missing.
         r.Write(WithSectionKeys(r.Text(), {{"update",
                                             {{"expires", FormatUtcStamp(ExpiryAfterDays(1))},
                                              {"product", "KorvelTools7"},
                                              {"channel", "stable"}}}}));
         // The newline belongs to the pattern, so the whole line goes and the key is absent, not
         // empty.
         r.Replace("sha256=[0-9a-f]+\n", "");
       },
       [](const Release&) {
         return Lines{"[file1] sha256: missing, so a client with the release key refuses the release"};
       }},
      {"a signed release past its expiry, without its channel and a file's size",
       [](const Release& r) {
         r.dir.Write("rel/KVUpdate7.inf.sig", "signature\n");
         r.Write(WithSectionKeys(r.Text(),
                                 {{"update", {{"expires", "2026-12-01T00:00:00Z"}, {"product", "P"}}}}));
         r.Replace("filesize=\\d+\n", "");
       },
       [](const Release&) {
         // Lines for [update] come before those for [file1]. The product is present and draws no
         // line.
         return Lines{
             "[update] expires=2026-12-01T00:00:00Z: passed, so clients refuse the release as out of date; "
             "kvrelease resign renews it",
             "[update] channel: missing, so a client with the release key refuses the release; kvrelease "
             "sign "
             "writes it",
             "[file1] filesize: missing, so a client with the release key refuses the release"};
       }},
      {"no control file", [](const Release& r) { fs::remove(r.Control()); },
       [](const Release&) { return Lines{"KVUpdate7.inf: not in the release folder"}; }},
  };
  // Every case gets a folder and a release of its own, so damage does not carry over, and the
  // trace names the case in a failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Release release{dir};
    dir.Write("rel/files/Korvel7.exe", "program");
    dir.Write("rel/files/README.TXT", "read me");
    dir.Write("rel/whatsnew.txt", "New");
    MakeRelease(release.Folder(), {kBase, "7.1"});
    // Breaking comes before both the check and the expected lines, since both read the folder as
    // it then is.
    c.breaks(release);
    EXPECT_EQ(CheckRelease(release.Folder()), c.problems(release)) << release.Text();
  }
}

// One release is checked twice without a change in between, so the difference in results comes
// from the address alone.
TEST(ReleaseCheck, TheBaseAddressGivenDecidesWhatIsOutside) {
  TempDir dir;
  dir.Write("rel/files/Korvel7.exe", "program");
  MakeRelease(dir / "rel", {"https://h/d/", {}});
  EXPECT_EQ(CheckRelease(dir / "rel", "https://h/d"), std::vector<std::string>{});
  const std::string name = Release{dir}.Served("file1");
  EXPECT_EQ(CheckRelease(dir / "rel", "https://h/other/"),
            std::vector<std::string>{"[file1] url=https://h/d/" + name +
                                     ": outside the release's address https://h/other/"});
}

}  // namespace
