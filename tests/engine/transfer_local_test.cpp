// The fileUpdate transfer: CopyLocalFile and URLGetFile on local paths, with
// compressed files made by the SZDD encoder and cabinets made by gcab.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/TransferTempFile.h"
#include "engine/cabinet/SzddEncoder.h"
#include "platform/FileIO.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/support/Subprocess.h"

namespace {

// Exercises a real engine on a scratch folder tree and checks what it leaves behind: the target's
// bytes, the reports, the progress entries and the temporary folder. Each test writes its input
// under share, copies towards out through CopyLocalFile or URLGetFile, then compares the engine's
// recorded lists with exact expected ones, so an extra report fails a test just as a missing one
// does. Those lists grow from call to call, which is why tests with several cases clear them in
// between. The last test adds two other holders of temporary files, one killed and one alive, to
// see which files the next copy removes.
class LocalTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.Configure(engine_);
    engine_.UpdateType = fileUpdate;
  }
  // Sources go under share and targets under out, so a source and its copy can have the same file
  // name without being the same path.
  std::string Src(const std::string& name, const std::string& bytes) {
    return folders_.dir.Write("share/" + name, bytes).string();
  }
  std::string Out(const std::string& name) const { return (folders_.Out() / name).string(); }

  TransferFolders folders_;
  TRecordingEngine engine_;
};

TEST_F(LocalTransfer, CopiesInBlocksOf32KiBWithProgressOnTheSource) {
  // 100000 bytes are three full blocks of 32768 (98304) and a last one of 1696, so four entries
  // show a growing position. The fifth repeats 100000 once the data has ended.
  const std::string data = PatternBytes(100000);
  const std::string source = Src("big.bin", data);
  EXPECT_TRUE(engine_.CopyLocalFile(source, Out("copy.bin")));
  EXPECT_EQ(ReadFileBytes(Out("copy.bin")), data);
  EXPECT_EQ(engine_.progress, (std::vector<Progress>{{source, 32768, 100000},
                                                     {source, 65536, 100000},
                                                     {source, 98304, 100000},
                                                     {source, 100000, 100000},
                                                     {source, 100000, 100000}}));
  // Five checks and five message pumps match the five progress entries: cancelling and the message
  // loop get their turn once per entry, the closing one included.
  EXPECT_EQ(engine_.cancel_checks, 5);
  EXPECT_EQ(engine_.Count("PumpMessages"), 5);
  EXPECT_TRUE(engine_.reports.empty());
  EXPECT_TRUE(folders_.TempFiles().empty());
}

TEST_F(LocalTransfer, RefusedCopies) {
  const std::string source = Src("a.bin", "a");
  folders_.dir.Write("share/folder/inside", "x");
  const std::string fifo = (folders_.dir / "share/pipe").string();
  const bool have_pipe = MakeNamedPipe(fifo);
  struct Case {
    const char* name;
    std::string source, target;
    TReport report;
  };
  std::vector<Case> cases = {
      {"equal paths", source, source, {912, source, 10, 3}},
      {"missing source", source + ".missing", Out("a.bin"), {913, source + ".missing", 2, 1}},
      {"folder as source",
       (folders_.dir / "share/folder").string(),
       Out("a.bin"),
       {913, (folders_.dir / "share/folder").string(), 2, 1}},
      {"device as source", "/dev/zero", Out("a.bin"), {913, "/dev/zero", 2, 1}},  // would never end
  };
  if (have_pipe) cases.push_back({"pipe as source", fifo, Out("a.bin"), {913, fifo, 2, 1}});  // would wait
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.reports.clear();
    EXPECT_FALSE(engine_.CopyLocalFile(c.source, c.target));
    EXPECT_EQ(engine_.reports, std::vector<TReport>{c.report});
    // No case may create the target, and because it is checked in each pass, a file left by one
    // case can't be mistaken for the work of another.
    EXPECT_FALSE(std::filesystem::exists(Out("a.bin")));
  }
  EXPECT_EQ(ReadFileBytes(source), "a");
  EXPECT_TRUE(folders_.TempFiles().empty());
}

// A file beyond the bound is refused before a block of it is copied.
TEST_F(LocalTransfer, BoundedCopies) {
  const TTransferBound bound{100000, "size given by the update control file"};
  // The bound is inclusive: 100000 bytes pass and 100001 are refused. The order matters, as the
  // second pass expects to find the file that the first one put in place.
  for (const size_t size : {size_t(100000), size_t(100001)}) {
    SCOPED_TRACE(size);
    const std::string source = Src("bounded.bin", PatternBytes(size));
    engine_.reports.clear();
    engine_.progress.clear();
    const bool within = size <= 100000;
    EXPECT_EQ(engine_.CopyLocalFile(source, Out("bounded.bin"), bound), within);
    if (within) {
      EXPECT_EQ(ReadFileBytes(Out("bounded.bin")), PatternBytes(size));
      continue;
    }
    const TReport refused{997, source + " (size given by the update control file, at most 100000 bytes)", 20,
                          12};
    EXPECT_EQ(engine_.reports, std::vector<TReport>{refused});
    EXPECT_TRUE(engine_.progress.empty());
    // The target still has the 100000 bytes of the first pass, so a refused copy leaves an earlier
    // file untouched.
    EXPECT_EQ(ReadFileBytes(Out("bounded.bin")), PatternBytes(100000));
    EXPECT_TRUE(folders_.TempFiles().empty());
  }
}

TEST_F(LocalTransfer, TemporaryFileThatCannotBeCreatedFailsQuietly) {
  const std::string source = Src("q.bin", "q");
  // Replaces the temporary folder set up by the fixture with one that doesn't exist, so the copy
  // fails before it has a file to write to. The return value is the only sign of it, as no report
  // is made.
  engine_.TempDirectory = (folders_.dir / "no-such-folder").string();
  EXPECT_FALSE(engine_.CopyLocalFile(source, Out("q.bin")));
  EXPECT_TRUE(engine_.reports.empty());
  EXPECT_FALSE(std::filesystem::exists(Out("q.bin")));
}

TEST_F(LocalTransfer, CancelBeforeCopiesOneBlockAndThrowsItAway) {
  const std::string source = Src("c.bin", PatternBytes(70000));
  folders_.dir.Write("out/c.bin", "old");
  engine_.Cancel();
  EXPECT_FALSE(engine_.CopyLocalFile(source, Out("c.bin")));
  EXPECT_TRUE(engine_.Cancelled());
  // One entry of 32768 out of 70000 shows that the cancel is noticed after a block has been
  // written, not before the first. The old target survives because the new bytes had only reached
  // the temporary file.
  EXPECT_EQ(engine_.progress, (std::vector<Progress>{{source, 32768, 70000}}));
  EXPECT_EQ(engine_.reports, (std::vector<TReport>{{964, "", 0, 0}}));
  EXPECT_EQ(ReadFileBytes(Out("c.bin")), "old");
  EXPECT_TRUE(folders_.TempFiles().empty());
}

TEST_F(LocalTransfer, ReadOnlyTargetIsReplaced) {
  const std::string source = Src("r.bin", "new");
  auto target = folders_.dir.Write("out/r.bin", "old");
  using std::filesystem::perms;
  // On POSIX systems removing a file depends on the permissions of its folder, not its own, while
  // Windows refuses to delete a read-only file until that attribute is cleared. The copy has to
  // succeed either way.
  std::filesystem::permissions(target, perms::owner_read | perms::group_read | perms::others_read);
  EXPECT_TRUE(engine_.CopyLocalFile(source, target.string()));
  EXPECT_EQ(ReadFileBytes(target), "new");
}

// Unlike a download, a copy whose old target cannot go tries no rename.
TEST_F(LocalTransfer, UndeletableTargetStopsBeforeTheRename) {
  const std::string source = Src("u.bin", "new");
  // Writing a file below out/u.bin makes the target a folder that isn't empty, which can't be
  // deleted as a file whatever rights the test runs with.
  folders_.dir.Write("out/u.bin/inside", "keep");
  EXPECT_FALSE(engine_.CopyLocalFile(source, Out("u.bin")));
  EXPECT_EQ(engine_.reports, (std::vector<TReport>{{972, Out("u.bin"), 19, 6}}));
  EXPECT_EQ(ReadFileBytes(folders_.Log()), "Unable to delete file " + Out("u.bin") + "\r\n");
  // The finished copy stays in the temporary folder when the target can't be replaced. The count
  // is asserted because the next line indexes the first entry.
  auto temps = folders_.TempFiles();
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(ReadFileBytes(folders_.Temp() / temps[0]), "new");
}

TEST_F(LocalTransfer, FileUpdateTargets) {
  const std::string source = Src("pkg.zip", "zip bytes");
  struct Case {
    const char* name;
    std::string tgt, target;
  };
  // A target that is a folder gets the source's file name added, so pkg.zip lands in out as
  // pkg.zip; any other target is taken as the full name of the copy.
  for (const Case& c : std::vector<Case>{{"folder", folders_.OutFolder(), Out("pkg.zip")},
                                         {"named file", Out("renamed.zip"), Out("renamed.zip")}}) {
    SCOPED_TRACE(c.name);
    engine_.reports.clear();
    engine_.downloaded.clear();
    EXPECT_TRUE(engine_.URLGetFile(engine_.HintConnect(), source, c.tgt, false));
    EXPECT_EQ(ReadFileBytes(c.target), "zip bytes");
    EXPECT_EQ(engine_.reports, (std::vector<TReport>{{915, source, 3, 0}}));
    EXPECT_EQ(engine_.downloaded, std::vector<std::string>{c.target});
  }
  engine_.reports.clear();
  engine_.downloaded.clear();
  // With the source as its own target, 915 is still reported first, then the copy refuses with 912
  // and nothing is added to the downloaded list.
  EXPECT_FALSE(engine_.URLGetFile(engine_.HintConnect(), source, source, false));
  EXPECT_EQ(engine_.ReportIds(), (std::vector<int>{915, 912}));
  EXPECT_TRUE(engine_.downloaded.empty());
}

TEST_F(LocalTransfer, FileUpdateExpandsCompressedFiles) {
  const std::string data = PatternBytes(5000);
  // The second argument is the character that takes the place of the underscore when the file is
  // expanded: 'e' turns tool.ex_ into tool.exe.
  const std::string source = Src("tool.ex_", *CompressSzdd(data, 'e'));
  EXPECT_TRUE(engine_.URLGetFile(engine_.HintConnect(), source, folders_.OutFolder(), true));
  EXPECT_EQ(ReadFileBytes(Out("tool.exe")), data);
  EXPECT_FALSE(std::filesystem::exists(Out("tool.ex_")));
  // The downloaded list has the name under which the file was copied, even though expanding has
  // already removed that packed file.
  EXPECT_EQ(engine_.downloaded, std::vector<std::string>{Out("tool.ex_")});
}

TEST_F(LocalTransfer, FileUpdateExtractsCabinets) {
  ASSERT_TRUE(HaveProgram("gcab"));
  folders_.dir.Write("cabsrc/one.txt", "first");
  folders_.dir.Write("cabsrc/two.txt", "second");
  const std::string cab = (folders_.dir / "share/files.cab").string();
  // The cabinet is written by gcab and not through Src, so its folder has to be made first.
  // Running gcab inside cabsrc lets the members be given as bare names, and they come out directly
  // in the out folder.
  std::filesystem::create_directories(folders_.dir / "share");
  auto made = RunCommand({"gcab", "-c", cab, "one.txt", "two.txt"}, (folders_.dir / "cabsrc").string());
  ASSERT_EQ(made.exit_code, 0) << made.output;
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "deleted");
    engine_.KeepIntermediateFiles = keep;
    engine_.reports.clear();
    EXPECT_TRUE(engine_.URLGetFile(engine_.HintConnect(), cab, folders_.OutFolder(), true));
    EXPECT_EQ(engine_.reports, (std::vector<TReport>{{915, cab, 3, 0}, {965, Out("files.cab"), 3, 0}}));
    EXPECT_EQ(ReadFileBytes(Out("one.txt")), "first");
    EXPECT_EQ(ReadFileBytes(Out("two.txt")), "second");
    // Only the cabinet's copy in out depends on KeepIntermediateFiles; the source in share has to
    // survive the first pass, as the second reads it again.
    EXPECT_EQ(std::filesystem::exists(Out("files.cab")), keep);
  }
}

TEST_F(LocalTransfer, ExpandCompressedFileKeepsWhatIsNotCompressed) {
  const std::string plain = Src("plain.txt", "not compressed");
  // The returned path tells the caller where the contents now are: the same path when nothing was
  // expanded, the new name when the packed file was replaced.
  EXPECT_EQ(engine_.ExpandCompressedFile(plain), plain);
  EXPECT_EQ(ReadFileBytes(plain), "not compressed");
  const std::string packed = Src("data.tx_", *CompressSzdd("packed text", 't'));
  const std::string expanded = (folders_.dir / "share/data.txt").string();
  EXPECT_EQ(engine_.ExpandCompressedFile(packed), expanded);
  EXPECT_EQ(ReadFileBytes(expanded), "packed text");
  EXPECT_FALSE(std::filesystem::exists(packed));
}

}  // namespace

namespace {

// A transfer's temporary file held by another process: killed, it leaves the
// file behind as a crash does; alive, the file is in use.
#ifdef _WIN32
// There the hold on the file is the transfer's handle, which the system
// closes when the process is killed: the object held here stands for the
// other process, and dropping it without removing the file is the kill.
class ChildTransfer {
 public:
  explicit ChildTransfer(const std::string& folder) : temp_(std::make_unique<TTransferTempFile>(folder)) {
    temp_->Append("half", 4);
    temp_->Close();
    // Copied because the test still asks for the path after Kill has dropped the object.
    path_ = temp_->Path();
  }
  void Kill() {
    if (!temp_) return;
    temp_->Keep();
    temp_.reset();
  }
  const std::string& Path() const { return path_; }

 private:
  std::unique_ptr<TTransferTempFile> temp_;
  std::string path_;
};
#else
class ChildTransfer {
 public:
  // Returns once the child has sent its path and a newline, which it does only after writing and
  // closing the file. The parent therefore never looks for a file that is still being made.
  explicit ChildTransfer(const std::string& folder) {
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      TTransferTempFile temp(folder);
      temp.Append("half", 4);
      temp.Close();
      const std::string line = temp.Path() + "\n";
      // _exit ends the child without running the exit handlers and buffered output it inherited
      // from the test program.
      if (write(report[1], line.data(), line.size()) != ssize_t(line.size())) _exit(1);
      // The child must never return into the test, and temp must never be destroyed there. The
      // loop puts it back to sleep if a handled signal wakes it.
      for (;;) pause();
    }
    // With its own copy of the write end open, the parent would wait forever in read if the child
    // died before sending the newline.
    close(report[1]);
    char c;
    while (read(report[0], &c, 1) == 1 && c != '\n') path_ += c;
    close(report[0]);
  }
  ~ChildTransfer() { Kill(); }
  void Kill() {
    // Makes a second call harmless, as the destructor calls Kill again after a test has. It also
    // covers a failed fork: kill with a pid of -1 would signal every process the user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Waits until the process is really gone, so that the next transfer can't still find it
    // holding the file, and no zombie is left.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& Path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};
#endif

TEST_F(LocalTransfer, TemporaryFilesOfKilledTransfersAreRemovedByTheNextOne) {
  const std::string temp = folders_.Temp().string();
  ChildTransfer killed(temp), alive(temp);
  killed.Kill();
  ASSERT_FALSE(killed.Path().empty());
  // The file has to outlive its writer first; otherwise its absence after the copy would prove
  // nothing about the cleaning.
  ASSERT_TRUE(std::filesystem::exists(killed.Path()));
  // Names of the same look that are not the engine's stay.
  folders_.dir.Write("tmp/WUPD.TMP", "not a number");
  folders_.dir.Write("tmp/wupd1a.tmp", "another case");
  folders_.dir.Write("tmp/WUPD12345.TMP", "five digits");
  std::filesystem::create_directory(folders_.Temp() / "WUPD2B.TMP");
  // Links are a privilege on Windows: there the case goes without one.
  std::error_code no_link;
  std::filesystem::create_symlink(folders_.dir / "share", folders_.Temp() / "WUPD3C.TMP", no_link);

  EXPECT_TRUE(engine_.CopyLocalFile(Src("a.bin", "a"), Out("a.bin")));
  EXPECT_FALSE(std::filesystem::exists(killed.Path()));
  // Read as the engine reads: a live writer's file on Windows opens only when shared for deletion.
  TFileHandle held = OpenRegularFileForReading(alive.Path());
  char text[8] = {};
  // Eight bytes are asked for and four come back, so the live transfer's file is neither removed
  // nor changed in length.
  EXPECT_EQ(ReadFully(held.Get(), text, sizeof text), 4);
  EXPECT_EQ(std::string(text, 4), "half");
  std::vector<std::string> left = folders_.TempFiles();
  // A folder is listed in no fixed order and the live file's name isn't known beforehand, so both
  // lists are sorted before they are compared.
  std::sort(left.begin(), left.end());
  const std::string alive_name = std::filesystem::path(alive.Path()).filename().string();
  std::vector<std::string> expected{"WUPD.TMP", "WUPD12345.TMP", "WUPD2B.TMP", alive_name, "wupd1a.tmp"};
  if (!no_link) expected.push_back("WUPD3C.TMP");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

}  // namespace
