// Keys that can change, against nginx: an installation that holds only root
// keys takes the release keys of the keys file that enough of them signed,
// follows a lost release key and new root keys without any change of its
// own, and refuses a keys file that goes back, is signed by too few roots or
// has expired. Keys files are made and signed by kvrelease's own code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/ReleaseCrypto.h"
#include "engine/ReleaseState.h"
#include "tests/engine/ScratchUpdateStore.h"
#include "tests/engine/ServedControlFile.h"
#include "tools/signing/KeysSigning.h"
#include "tools/signing/ReleaseSigning.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

constexpr const char* kFolder = "downloads/version7/";

class ReleaseKeys : public ServedControlFile {
 protected:
  static void SetUpTestSuite() {
    ServedControlFile::SetUpTestSuite();
    keys_ = new TempDir;
    for (const char* name : {"root1a", "root1b", "root1c", "root2a", "root2b", "root2c", "A", "B", "C"})
      public_[name] = MakeReleaseKeyPair(Key(name));
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
    ServedControlFile::TearDownTestSuite();
  }
  void SetUp() override {
    ServedControlFile::SetUp();
    store_ = std::make_unique<ScratchUpdateStore>(dir);
    for (const char* folder : {"served", "history"}) fs::create_directories(dir / folder);
  }

  static fs::path Key(const std::string& name) { return *keys_ / (name + ".key"); }
  static std::vector<std::string> Public(const std::vector<std::string>& names) {
    std::vector<std::string> keys;
    for (const std::string& n : names) keys.push_back(public_[n]);
    return keys;
  }
  static std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& k : Public(names)) text += (text.empty() ? "" : ",") + k;
    return text;
  }
  TLastURLEntry Place(const std::string& installation) const {
    return {true, store_->Entry().Key, installation, lurLOCALUSER};
  }

  // A keys file made in `folder` (the publisher's, where every version stays)
  // and signed by `signers`; then everything there is served.
  void PublishKeys(const fs::path& folder, int64_t version, const std::vector<std::string>& release,
                   const std::vector<std::string>& roots, int threshold,
                   const std::vector<std::string>& signers, TUtcSeconds expires_in = 86400) {
    fs::create_directories(folder);
    WriteKeysFile(folder, {version, UtcNow() + expires_in, Public(release), Public(roots), threshold});
    for (const std::string& s : signers) SignKeysFile(Key(s), folder);
    ServeKeys(folder);
  }
  void ServeKeys(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
      nginx_->WriteDoc(kFolder + e.path().filename().string(), ReadFileBytes(e.path()));
  }
  // A current release signed by the release key `signer`.
  void PublishRelease(const std::string& signer) {
    const std::string control = WithExpiry("[update]\ndate=01/02/2025\n", ExpiryAfterDays(1));
    nginx_->WriteDoc(std::string(kFolder) + "KVUpdate7.inf", control);
    nginx_->WriteDoc(std::string(kFolder) + "KVUpdate7.inf.sig", SignatureLine(control, Key(signer)));
  }
  // The refusals, of an installation that holds root1a-c (2 of them) and
  // keeps what it took at `installation`; empty when the release was taken.
  std::vector<int> Check(const std::string& installation, const std::string& roots = "",
                         const std::string& threshold = "2") {
    TRecordingEngine e;
    Configure(e);
    e.RootKeys = roots.empty() ? Joined({"root1a", "root1b", "root1c"}) : roots;
    e.RootThreshold = threshold;
    e.ReleaseStatePlace = Place(installation);
    const int result = e.GetControlFile();
    std::vector<int> ids;
    for (const TReport& r : e.reports)
      if (r.status == skBadSignature) ids.push_back(r.id);
    EXPECT_EQ(result == cfAccepted, ids.empty());
    return ids;
  }
  int64_t VersionTaken(const std::string& installation) const {
    const std::optional<TTrustedRoots> trusted = ReadTrustedRoots(Place(installation));
    return trusted ? trusted->version : 0;
  }

  static inline TempDir* keys_ = nullptr;
  static inline std::map<std::string, std::string> public_;
  std::unique_ptr<ScratchUpdateStore> store_;
};

// One publisher's history, and installations that meet it at different times.
TEST_F(ReleaseKeys, ALostReleaseKeyAndNewRootKeysNeedNoChangeOnInstallations) {
  const fs::path history = dir / "history";
  const std::vector<std::string> roots1 = {"root1a", "root1b", "root1c"},
                                 roots2 = {"root2a", "root2b", "root2c"};

  PublishKeys(history, 1, {"A"}, roots1, 2, {"root1a", "root1c"});
  PublishRelease("A");
  EXPECT_THAT(Check("early"), ElementsAre());
  EXPECT_EQ(VersionTaken("early"), 1);
  PublishRelease("B");
  EXPECT_THAT(Check("early"), ElementsAre(993, 927));  // not a listed key

  // A lost: the roots list B in its place.
  PublishKeys(history, 2, {"B"}, roots1, 2, {"root1a", "root1b"});
  EXPECT_THAT(Check("early"), ElementsAre());
  EXPECT_EQ(VersionTaken("early"), 2);
  PublishRelease("A");
  EXPECT_THAT(Check("early"), ElementsAre(993, 927));

  // The root keys change: version 3 is signed by enough of the old and of the new ones, and
  // version 4 by the new ones alone, which an installation that missed version 3 cannot check
  // without walking through it.
  PublishKeys(history, 3, {"B"}, roots2, 2, {"root1b", "root1c", "root2a", "root2b"});
  PublishKeys(history, 4, {"C"}, roots2, 2, {"root2b", "root2c"});
  PublishRelease("C");
  EXPECT_THAT(Check("early"), ElementsAre());
  EXPECT_EQ(VersionTaken("early"), 4);
  EXPECT_THAT(Check("installed later with the first root keys"), ElementsAre());
  EXPECT_EQ(VersionTaken("installed later with the first root keys"), 4);
  std::vector<std::string> raw;
  for (const std::string& k : Public(roots2)) raw.push_back(*DecodeBase64(k));
  EXPECT_EQ(ReadTrustedRoots(Place("early"))->roots.keys, raw);
  // Without the copy of version 3 the new roots have nobody to vouch for them.
  fs::remove(nginx_->DocRoot() / kFolder / "KVUpdate7.keys.3");
  EXPECT_THAT(Check("installed after version 3 went"), ElementsAre(987, 927));
  EXPECT_EQ(VersionTaken("installed after version 3 went"), 0);
}

// What a hostile server can do with keys files, each refused with its own
// report; the version taken stays.
TEST_F(ReleaseKeys, AKeysFileThatGoesBackIsSignedByTooFewOrHasExpiredIsRefused) {
  const std::vector<std::string> roots1 = {"root1a", "root1b", "root1c"},
                                 roots2 = {"root2a", "root2b", "root2c"};
  PublishKeys(dir / "history", 1, {"A"}, roots1, 2, {"root1a", "root1b"});
  PublishKeys(dir / "history", 2, {"A"}, roots1, 2, {"root1a", "root1b"});
  PublishRelease("A");
  ASSERT_THAT(Check("installation"), ElementsAre());
  struct Attack {
    const char* what;
    std::function<void()> serve;
    std::vector<int> reports;
  };
  const std::vector<Attack> attacks = {
      {"version 1 served again, validly signed", [&] { ServeKeys(dir / "history-1"); }, {988, 927}},
      {"signed by one root key of two",
       [&] {
         PublishKeys(dir / "one", 3, {"A", "B"}, roots1, 2, {"root1a"});
       },
       {987, 927}},
      {"one root key's signature twice",
       [&] {
         PublishKeys(dir / "twice", 3, {"A", "B"}, roots1, 2, {"root1a"});
         const std::string line = ReadFileBytes(dir / "twice/KVUpdate7.keys.sig");
         nginx_->WriteDoc(std::string(kFolder) + "KVUpdate7.keys.sig", line + line);
       },
       {987, 927}},
      {"new roots that only they signed",
       [&] {
         PublishKeys(dir / "usurped", 3, {"B"}, roots2, 2, {"root2a", "root2b"});
       },
       {987, 927}},
      {"new roots that the old ones signed but not they themselves",
       [&] {
         PublishKeys(dir / "unaccepted", 3, {"B"}, roots2, 2, {"root1a", "root1b", "root2a"});
       },
       {987, 927}},
      {"expired",
       [&] {
         PublishKeys(dir / "expired", 3, {"A"}, roots1, 2, {"root1a", "root1b"}, -7200);
       },
       {989, 927}},
      {"changed after signing",
       [&] {
         PublishKeys(dir / "changed", 3, {"A"}, roots1, 2, {"root1a", "root1b"});
         std::string text = ReadFileBytes(dir / "changed/KVUpdate7.keys");
         text.replace(text.find("release_keys=") + 13, public_["A"].size(), public_["B"]);
         nginx_->WriteDoc(std::string(kFolder) + "KVUpdate7.keys", text);
       },
       {987, 927}},
      {"no signatures", [&] { fs::remove(nginx_->DocRoot() / kFolder / "KVUpdate7.keys.sig"); }, {986, 927}},
      {"no keys file", [&] { fs::remove(nginx_->DocRoot() / kFolder / "KVUpdate7.keys"); }, {986, 927}},
  };
  // The publisher's folder as version 1 left it, for the replay.
  fs::create_directories(dir / "history-1");
  for (const char* name : {"KVUpdate7.keys.1", "KVUpdate7.keys.1.sig"})
    fs::copy_file(dir / "history" / name,
                  dir / "history-1" /
                      (std::string(name) == "KVUpdate7.keys.1" ? "KVUpdate7.keys" : "KVUpdate7.keys.sig"));
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.what);
    ServeKeys(dir / "history");
    a.serve();
    EXPECT_EQ(Check("installation"), a.reports);
    EXPECT_EQ(VersionTaken("installation"), 2);
  }
}

TEST_F(ReleaseKeys, RootKeysOrAThresholdThatCannotBeReadRefuseEveryRelease) {
  PublishKeys(dir / "history", 1, {"A"}, {"root1a", "root1b", "root1c"}, 2, {"root1b", "root1c"});
  PublishRelease("A");
  const std::string roots = Joined({"root1a", "root1b", "root1c"});
  struct Case {
    const char* what;
    std::string roots, threshold;
  } cases[] = {
      {"a threshold above the keys", roots, "4"},
      {"the same key thrice for a threshold of 2", Joined({"root1a", "root1a", "root1a"}), "2"},
      {"no threshold", roots, ""},
      {"a threshold of 0", roots, "0"},
      {"a key cut short", roots.substr(0, roots.size() - 2), "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(Check(c.what, c.roots, c.threshold), ElementsAre(1001, 927));
  }
  // Blanks beside the commas are allowed.
  EXPECT_THAT(Check("as configured", public_["root1c"] + " , " + public_["root1b"], "2"), ElementsAre());
}

}  // namespace
