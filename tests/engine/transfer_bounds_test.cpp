// Downloads with a bound: the signature, the control file and the texts by
// their kind, a release's file by the size its control file gives. Against a
// server whose bodies never end, or which announces a length beyond every
// bound, each is stopped at its bound or refused before its body, and reported
// as the bound it passed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ControlFileIni.h"
#include "engine/ReleaseCrypto.h"
#include "engine/TransferTempFile.h"
#include "platform/PrivateTempFolder.h"
#include "tests/engine/ServedControlFile.h"
#include "tests/peers/FaultServer.h"

namespace fs = std::filesystem;
using ::testing::IsEmpty;

namespace {

// What a folder holds of the file `name` and of transfers' temporary files.
std::vector<std::string> Leftovers(const fs::path& folder, const std::string& name) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string found = e.path().filename().string();
    if (found == name || TTransferTempFile::IsTempName(found)) names.push_back(found);
  }
  return names;
}

class TransferBounds : public ServedControlFile {
 protected:
  static void SetUpTestSuite() {
    ServedControlFile::SetUpTestSuite();
    faults_ = new FaultServer;
  }
  static void TearDownTestSuite() {
    delete faults_;
    faults_ = nullptr;
    ServedControlFile::TearDownTestSuite();
  }
  void SetUp() override {
    fs::create_directories(dir / "systmp");
    fs::create_directories(dir / "out");
    tmpdir_ = std::make_unique<ScopedSystemTemp>(dir / "systmp");
    ServedControlFile::SetUp();
    ASSERT_TRUE(faults_->Ok());
  }

  // An engine that records the blocks of the file `name` and the most bytes it
  // held of it. Where that transfer would not stop, the test stops it just past the bound.
  TRecordingEngine& NewEngine(const std::string& name, int64_t bound) {
    engines_.push_back(std::make_unique<TRecordingEngine>());
    TRecordingEngine& e = *engines_.back();
    Configure(e);
    e.UpdateUpdate = wuuSilent;
    e.OnFileProgress = [this, &e, name, bound](TUpdateEngine&, const std::string& file, int pos, int) {
      if (fs::path(file).filename() != name) return;
      ++blocks_;
      most_ = std::max<int64_t>(most_, pos);
      if (pos > bound) e.Cancel();
    };
    most_ = blocks_ = 0;
    return e;
  }

  static FaultServer* faults_;
  std::unique_ptr<ScopedSystemTemp> tmpdir_;
  std::vector<std::unique_ptr<TRecordingEngine>> engines_;
  int64_t most_ = 0;
  int blocks_ = 0;
};

FaultServer* TransferBounds::faults_ = nullptr;

TEST_F(TransferBounds, EndlessOrHugeDownloadsStopAtTheirBound) {
  struct Case {
    const char* what;
    std::string ext, name;  // the file the server answers without end
    int64_t bound;
    std::string kind;
    // Fetches `url` the way an update run does; true when it was taken.
    std::function<bool(TRecordingEngine&, const std::string& url)> fetch;
    std::vector<int> after;  // the reports that follow the bound's
  };
  const std::string key = EncodeBase64(std::string(32, 'k'));
  auto control_file = [](TRecordingEngine& e, const std::string& url) {
    e.URL = url;
    return e.GetControlFile() == cfAccepted;
  };
  // A control file served by nginx that names `url` in `section`.
  auto named_by = [this](const std::string& section) {
    return [this, section](TRecordingEngine& e, const std::string& url) {
      EXPECT_EQ(Fetch(e, section + "\nfile=" + url + "\n"), cfAccepted);
      e.reports.clear();
      return section == "[whatsnew]" ? e.GetWhatsNewStream() != nullptr : e.GetEULAStream() != nullptr;
    };
  };
  const std::vector<Case> cases = {
      {"control file",
       "inf",
       "KVUpdate7.inf",
       TControlFileIni::kMaxControlFileBytes,
       "update control file",
       control_file,
       {925}},
      {"signature",
       "sig",
       "KVUpdate7.inf",
       1024,
       "signature",
       [&](TRecordingEngine& e, const std::string& url) {
         e.ReleasePublicKey = key;
         return control_file(e, url);
       },
       {991, 927}},
      {"what's new", "txt", "news.txt", TUpdateEngine::kMaxTextBytes, "text", named_by("[whatsnew]"), {}},
      {"licence", "rtf", "eula.rtf", TUpdateEngine::kMaxTextBytes, "text", named_by("[eula]"), {}},
      {"a file with its size",
       "bin",
       "f.bin",
       100000,
       "size given by the update control file",
       [this](TRecordingEngine& e, const std::string& url) {
         const std::string control = "[files]\ncount=1\n[file1]\nurl=" + url +
                                     "\ntargetdir=" + (dir / "out").string() + "\nfilesize=100000\n";
         EXPECT_EQ(Fetch(e, control), cfAccepted);
         EXPECT_EQ(e.GetFileDetails(), 1);
         e.reports.clear();
         return e.GetFileUpdates() == srSuccess;
       },
       {946}},
  };
  for (const Case& c : cases) {
    for (const bool announced : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (announced ? ", 10^12 bytes announced" : ", no end"));
      const std::string path =
          (announced ? "/huge-length/" + c.ext + "/1000000000000/" : "/endless/" + c.ext + "/") + c.name;
      const std::string url = faults_->Url(path);
      const std::string file = c.ext == "sig" ? url + ".sig" : url;
      const std::string name = c.ext == "sig" ? c.name + ".sig" : c.name;
      TRecordingEngine& e = NewEngine(name, c.bound);
      EXPECT_FALSE(c.fetch(e, url));
      EXPECT_LE(most_, c.bound);
      // Refused before its body: not a block of it is read.
      if (announced) {
        EXPECT_EQ(blocks_, 0);
      }
      const auto at =
          std::find_if(e.reports.begin(), e.reports.end(), [](const TReport& r) { return r.id == 997; });
      ASSERT_NE(at, e.reports.end());
      EXPECT_EQ(*at, (TReport{997, file + " (" + c.kind + ", at most " + std::to_string(c.bound) + " bytes)",
                              20, 12}));
      std::vector<int> after;
      for (auto r = at + 1; r != e.reports.end(); ++r) after.push_back(r->id);
      EXPECT_EQ(after, c.after);
      EXPECT_FALSE(e.Cancelled());
      for (const fs::path& folder : {dir / "tmp", dir / "out", fs::path(PrivateTempFolder())}) {
        EXPECT_THAT(Leftovers(folder, name), IsEmpty()) << folder;
      }
    }
  }
}

// Without a length the size given is as far as the file may go; a file of
// exactly that size is whole, a byte more fails it.
TEST_F(TransferBounds, TheSizeGivenHoldsWithoutALength) {
  const std::string data(100000, 'd');
  nginx_->WriteDoc("rel/f.bin", data);
  for (const int filesize : {100000, 99999}) {
    SCOPED_TRACE(filesize);
    fs::remove(dir / "out/f.bin");
    TRecordingEngine& e = NewEngine("f.bin", filesize);
    const std::string url = nginx_->HttpsUrl("/chunked/rel/f.bin");
    ASSERT_EQ(Fetch(e, "[files]\ncount=1\n[file1]\nurl=" + url + "\ntargetdir=" + (dir / "out").string() +
                           "\nfilesize=" + std::to_string(filesize) + "\n"),
              cfAccepted);
    ASSERT_EQ(e.GetFileDetails(), 1);
    e.reports.clear();
    const bool whole = filesize == int(data.size());
    EXPECT_EQ(e.GetFileUpdates(), whole ? srSuccess : srFailure);
    EXPECT_LE(most_, filesize);
    if (whole) {
      EXPECT_EQ(ReadFileBytes(dir / "out/f.bin"), data);
    } else {
      EXPECT_EQ(e.ReportIds(), (std::vector<int>{915, 997, 946}));
      EXPECT_FALSE(fs::exists(dir / "out/f.bin"));
    }
  }
}

}  // namespace
