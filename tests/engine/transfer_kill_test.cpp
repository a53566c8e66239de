// A download killed in the middle (SIGKILL, nothing of it runs after) leaves
// what it had on disk with a record of it, and the next transfer of the
// address fetches little more than what was missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "engine/PartialDownloads.h"
#include "engine/ResumeRules.h"
#include "platform/FileBytes.h"
#include "platform/PrivateTempFolder.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/peers/SharedPeers.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t kSize = 64 << 20;
// Slow enough for the kill to find it in the middle, and for the bytes between
// two records to be a small part of what is missing.
constexpr const char* kMibPerSecond = "8";

class KilledDownload : public TestWithNginx {
 protected:
  pid_t Start(const std::string& url) {
    const std::vector<std::string> args = {KV_PACED_DOWNLOAD,           url,
                                           folders_.Temp().string(),    folders_.OutFolder(),
                                           nginx_->CaBundle().string(), kMibPerSecond};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }
  static std::string Stored(const std::string& url, bool record) {
    return PrivateTempFolder() + "/" +
           (record ? TPartialDownloads::RecordName(url) : TPartialDownloads::DataName(url));
  }
  // The body bytes nginx sent for its last request.
  static int64_t LastBodyBytes() {
    std::istringstream fields(nginx_->AccessLogLines().back());
    std::string connection, method, uri, status;
    int64_t bytes = -1;
    fields >> connection >> method >> uri >> status >> bytes;
    EXPECT_EQ(status, "206");
    return bytes;
  }

  TransferFolders folders_;
};

TEST_F(KilledDownload, ResumesFromNearWhereItWasKilled) {
  const std::string data = PatternBytes(kSize, 11);
  nginx_->WriteDoc("killed.bin", data);
  const std::string url = nginx_->HttpsUrl("/killed.bin"), part = Stored(url, false);
  const pid_t pid = Start(url);
  ASSERT_GT(pid, 0);
  const auto have = [&] {
    std::error_code err;
    const uintmax_t size = fs::file_size(part, err);
    return err ? 0 : size;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (have() < kSize / 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the download ended before it was killed";
  const int64_t had = int64_t(fs::file_size(part));
  ASSERT_LT(had, int64_t(kSize));

  // The record claims no more than the part holds, and only bytes of the file.
  const auto record = ParsePartialRecord(ReadFileBytes(Stored(url, true)));
  ASSERT_TRUE(record);
  EXPECT_LE(record->length, had);
  EXPECT_EQ(record->total, int64_t(kSize));
  EXPECT_TRUE(ReadFileBytes(part).substr(0, size_t(record->length)) ==
              data.substr(0, size_t(record->length)));

  TRecordingEngine e;
  folders_.Configure(e);
  e.URL = nginx_->HttpsUrl("/KVUpdate7.inf");
  e.CABundle = nginx_->CaBundle().string();
  ASSERT_EQ(e.StartConnection(), crConnected);
  EXPECT_TRUE(e.URLGetFile(e.HintConnect(), url, folders_.OutFolder(), false));
  EXPECT_TRUE(ReadFileBytes((folders_.Out() / "killed.bin").string()) == data);
  const int64_t missing = int64_t(kSize) - had;
  EXPECT_LE(LastBodyBytes(), missing + missing / 20) << "had " << had << " of " << kSize;
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(Stored(url, true)));
}

}  // namespace
