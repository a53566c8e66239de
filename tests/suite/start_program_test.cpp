/*
 * Starts real programs through StartProgram and learns what reached them from a file they write:
 * their current folder, their argument count and the arguments. A recorder plays the program, an
 * executable on Windows and a shell script elsewhere, and both write the same format so that one
 * test can serve both. Because the started program runs on by itself, a test checks the returned
 * value first and then polls for the file. Documents take another way, through the registry on
 * Windows and xdg-open elsewhere, and have tests per system.
 */
#include "suite/StartAnAppU.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/PathText.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#ifdef _WIN32
#include "platform/ProcessInfo.h"
#include "platform/windows/WideText.h"
#endif

namespace {

namespace fs = std::filesystem;

// The started program is detached: wait (bounded) for the file it writes to be complete.
std::string WaitForLines(const fs::path& file, size_t lines) {
  // 200 rounds of 50 ms give the program about ten seconds.
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(file)) {
      const std::string text = ReadFileBytes(file);
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // This text matches no expected record, so a timeout shows up as a readable mismatch in the
  // caller's comparison.
  return "(not written)";
}

// The current folder a started program reports.
std::string AsSeenByTheProgram(const fs::path& folder) {
#ifdef _WIN32
  return Utf8Path(fs::absolute(folder).make_preferred());
#else
  // The temporary folder may be reached through a link, which canonical resolves.
  return fs::canonical(folder).string();
#endif
}

#ifdef _WIN32
// Writes its current folder, its number of arguments and the arguments after
// the first into the file its first argument names (start_program_probe.cpp).
std::string Recorder() { return OwnExecutableFolder() + "start_program_probe.exe"; }

// Documents of a kind of the test's own are opened by the recorder, registered
// as the system's own kinds are (Wine's shell reads the machine's classes
// only); the registration goes with the object.
class RecordingDocumentKind {
 public:
  static constexpr const wchar_t* kExtension = L".kvrecorded";
  static constexpr const wchar_t* kKind = L"KorvelTest.Recorded";
  explicit RecordingDocumentKind(const fs::path& log) {
    SetDefault(kExtension, L"KorvelTest.Recorded");
    // The shell puts the document's path in place of %1, so the recorder gets the log as its first
    // argument and the document as its second. The quotes keep paths with blanks whole.
    SetDefault(std::wstring(kKind) + L"\\shell\\open\\command",
               L"\"" + WideText(Recorder()) + L"\" \"" + log.wstring() + L"\" \"%1\"");
  }
  ~RecordingDocumentKind() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kExtension);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kKind);
  }
  // A copy would delete the registration when it ends, while the first object still relies on it.
  RecordingDocumentKind(const RecordingDocumentKind&) = delete;
  RecordingDocumentKind& operator=(const RecordingDocumentKind&) = delete;

 private:
  // ASSERT_EQ returns from the function it stands in, which works only in a void function and not
  // in a constructor; hence this helper. A null value name sets the key's default value, and the
  // size is in bytes with the closing zero included.
  static void SetDefault(const std::wstring& key, const std::wstring& value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, value.c_str(),
                              DWORD((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
};
#else
fs::path WriteExecutable(const TempDir& dir, std::string_view name, std::string_view text) {
  const fs::path path = dir.Write(name, text);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  return path;
}

// The same record as the Windows recorder's, by a script.
std::string Recorder(const TempDir& dir) {
  // The count is taken before shift drops the output path, so it includes that path. Writing to a
  // .tmp name and renaming means that the awaited file is complete once it appears.
  return WriteExecutable(dir, "prog.sh",
                         "#!/bin/sh\n"
                         "out=\"$1\"; count=$#; shift\n"
                         "{ pwd; echo \"$count\"; printf '%s\\n' \"$@\"; } > \"$out.tmp\"\n"
                         "mv \"$out.tmp\" \"$out\"\n")
      .string();
}
#endif

std::string RecorderIn([[maybe_unused]] const TempDir& dir) {
#ifdef _WIN32
  return Recorder();
#else
  return Recorder(dir);
#endif
}

TEST(StartProgram, RunsProgramInWorkingFolderWithSplitParameters) {
  TempDir dir;
  const fs::path work = dir / "work folder \xC3\xA9";
  fs::create_directories(work);
  const fs::path out = dir / "out.txt";
  // Quotes group words and are removed, while the backslash before "last" is an ordinary character
  // and has to survive. With the output path that makes three arguments, and the record has four
  // lines: folder, count and two arguments.
  const std::string params = "\"" + Utf8Path(out) + "\" \"two words\" \\last";
  ASSERT_TRUE(StartProgram(RecorderIn(dir), Utf8Path(work), params));
  EXPECT_EQ(WaitForLines(out, 4), AsSeenByTheProgram(work) + "\n3\ntwo words\n\\last\n");
}

TEST(StartProgram, FailsWhenNothingCanBeStarted) {
  TempDir dir;
#ifdef _WIN32
  // A program by its name, which the system refuses to load.
  const fs::path garbage = dir.Write("garbage.exe", "\x01\x02 not a program format\n");
  // A program that does start, so that in the last case the missing folder is the sole reason to
  // fail.
  const std::string program = Recorder();
#else
  // It gets the execute permission so that the refusal comes from its content and not from its
  // mode.
  const fs::path garbage = WriteExecutable(dir, "garbage.bin", "\x01\x02 not a program format\n");
  const std::string program = WriteExecutable(dir, "ok.sh", "#!/bin/sh\nexit 0\n").string();
#endif
  struct Case {
    const char* what;
    std::string file;
    std::string working_folder;
  } cases[] = {
      {"missing program", Utf8Path(dir / "Korvel7.exe"), Utf8Path(dir.path())},
      {"empty name", "", Utf8Path(dir.path())},
      {"the system refuses the file", Utf8Path(garbage), Utf8Path(dir.path())},
      {"missing working folder", program, Utf8Path(dir / "no such folder")},
  };
  for (const Case& c : cases) EXPECT_FALSE(StartProgram(c.file, c.working_folder, "")) << c.what;
}

#ifdef _WIN32
TEST(StartProgram, HandsDocumentsToTheProgramOfTheirKind) {
  TempDir dir;
  const fs::path log = dir / "opened.txt";
  RecordingDocumentKind kind(log);
  // The kind is the extension's, whatever the letter case.
  const fs::path document = dir.Write("notes.KVRecorded", "text");
  const fs::path work = dir / "work";
  fs::create_directories(work);
  ASSERT_TRUE(StartProgram(Utf8Path(document), Utf8Path(work), "ignored for documents"));
  // The count of 2 covers the log and the document, which shows that the given parameters were
  // dropped.
  EXPECT_EQ(WaitForLines(log, 3), AsSeenByTheProgram(work) + "\n2\n" + Utf8Path(document) + "\n");
}

TEST(StartProgram, DocumentOfNoKnownKindFails) {
  TempDir dir;
  const fs::path document = dir.Write("notes.kvunknownkind", "text");
  EXPECT_FALSE(StartProgram(Utf8Path(document), Utf8Path(dir.path()), ""));
}
#else
TEST(StartProgram, HandsDocumentsToTheDesktopOpener) {
  TempDir dir;
  const fs::path bin = dir / "bin";
  const fs::path log = dir / "opened.txt";
  // This script takes the opener's name and records its folder, its argument count and the
  // document.
  WriteExecutable(dir, "bin/xdg-open",
                  "#!/bin/sh\n{ pwd; echo \"$#\"; echo \"$1\"; } > \"" + log.string() + ".tmp\"\nmv \"" +
                      log.string() + ".tmp\" \"" + log.string() + "\"\n");
  // Written without execute permission, so despite its .exe name it is handed over as a document.
  const fs::path document = dir.Write("Korvel7.exe", "MZ: a program of another system, not runnable here");
  {
    // The test's folder comes first so that its xdg-open is found before an installed one; the
    // system folders stay because the script needs mv. The changed PATH has to last only until the
    // program is started.
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    ASSERT_TRUE(StartProgram(document.string(), dir.path().string(), "ignored for documents"));
  }
  EXPECT_EQ(WaitForLines(log, 3), fs::canonical(dir.path()).string() + "\n1\n" + document.string() + "\n");
}

TEST(StartProgram, DocumentWithoutDesktopOpenerFails) {
  TempDir dir;
  const fs::path document = dir.Write("notes.txt", "text");
  // The folder is never created and is the whole PATH, so no opener can be found even where the
  // system has one.
  ScopedEnv path("PATH", (dir / "empty-bin").string());
  EXPECT_FALSE(StartProgram(document.string(), dir.path().string(), ""));
}
#endif

}  // namespace
