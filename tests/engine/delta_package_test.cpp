// Delta packages written and rebuilt: each file unchanged, patched or whole,
// and every doubt about a base or the delta itself refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/delta/DeltaRebuild.h"
#include "engine/delta/DeltaWriting.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Small segments and margins, so that files of a few hundred KiB cross many.
const TDeltaSettings kSmall{64 << 10, 32 << 10, 3};

// The fixed seed gives the same bytes on every run. Random bytes hardly compress, so a small delta
// of such a file can only come from matching it with its base.
std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

// One release step in a scratch folder: Make writes the delta from old/ to new/, Rebuild applies
// it to what is in installed/. A test may spoil the delta or the installed files between the two
// calls.
struct TDeltaFixture {
  TempDir dir;
  // Built from dir, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  fs::path delta = dir / "p.kvdelta";
  std::map<std::string, fs::path> installed;

  struct TFile {
    std::string name, bytes;
    std::optional<std::string> base;  // none: the earlier release has no such file
  };

  // Writes the delta of `files` and installs their bases.
  std::vector<TWrittenEntry> Make(const std::vector<TFile>& files) {
    std::vector<TDeltaSource> sources;
    for (const TFile& file : files) {
      fs::path base;
      if (file.base) {
        // The base is written twice. The writer reads the copy in old/ and the rebuild the one in
        // installed/, so spoiling the installed copy leaves the delta as it was made. Without a
        // base the path stays empty and nothing is entered in installed.
        base = dir.Write("old/" + file.name, *file.base);
        installed[file.name] = dir.Write("installed/" + file.name, *file.base);
      }
      sources.push_back({dir.Write("new/" + file.name, file.bytes), base});
    }
    return WriteDeltaPackage(delta, sources, kSmall);
  }

  std::vector<TRebuiltEntry> Rebuild() {
    const fs::path out = dir / "out";
    // Emptied first, so that a file left by an earlier rebuild cannot pass for this one's result.
    fs::remove_all(out);
    fs::create_directories(out);
    return RebuildDeltaPackage(
        Utf8Path(delta),
        [&](const std::string& name) {
          // The count comes first because operator[] would enter an empty path for an unknown
          // name. An empty string is the answer for a file that is not installed.
          return installed.count(name) ? Utf8Path(installed[name]) : std::string();
        },
        Utf8Path(out));
  }
};

struct TRoundTrip {
  const char* what;
  std::optional<std::string> base;
  std::string file;
  TDeltaKind kind;
};

// Overwrites in place: as many bytes go as come, so the size and all later offsets stay the same
// as long as the text fits before the end.
std::string Edited(std::string bytes, size_t at, std::string_view with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

// 300 KiB make four full segments of 64 KiB and a fifth of 44 KiB. It has to stay above
// kRoundTrips, whose entries copy it while the file's globals are initialised in order.
const std::string kBase = Noise(300 << 10, 1);

const TRoundTrip kRoundTrips[] = {
    {"the same bytes", kBase, kBase, TDeltaKind::unchanged},
    {"a few bytes changed in the middle", kBase, Edited(kBase, 150 << 10, "changed"), TDeltaKind::patch},
    {"bytes inserted near the start, all later ones shifted", kBase, "inserted" + kBase, TDeltaKind::patch},
    {"grown well past the base's end", kBase, kBase + std::string(150 << 10, 'z'), TDeltaKind::patch},
    {"its front cut by less than the margin", kBase, kBase.substr(20 << 10, 200 << 10), TDeltaKind::patch},
    {"nothing in common with the base", kBase, Noise(100 << 10, 3), TDeltaKind::whole},
    {"no base at all", std::nullopt, "a new text file\n", TDeltaKind::whole},
};

TEST(DeltaPackage, EveryFileRebuildsToItsNewBytesByTheSmallestKind) {
  for (const TRoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(c.what);
    TDeltaFixture f;
    const auto written = f.Make({{"a.dat", c.file, c.base}});
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].kind, c.kind);
    // The digest of the base is recorded exactly when the base is used, so for a file kept whole
    // it is empty even if a base was given.
    EXPECT_EQ(written[0].base_sha256.empty(), c.kind == TDeltaKind::whole);
    const auto rebuilt = f.Rebuild();
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0].kind, c.kind);
    if (c.kind == TDeltaKind::unchanged) {
      // An unchanged file is listed in the result but not written to the output folder; whoever
      // installs the result has to keep the installed copy.
      EXPECT_FALSE(fs::exists(f.dir / "out/a.dat"));
    } else {
      EXPECT_EQ(ReadFileBytes(f.dir / "out/a.dat"), c.file);
    }
    if (c.kind == TDeltaKind::patch) {
      // Shows that the patch really draws on the base: the 300 KiB file has to come in under 30
      // KiB, which its random bytes could not do by compression alone.
      EXPECT_LT(fs::file_size(f.delta), c.file.size() / 10);
    }
  }
}

TEST(DeltaPackage, FilesKeepThePackagesOrder) {
  TDeltaFixture f;
  // The names are out of alphabetical order and the kinds are mixed, so sorting by name or
  // grouping by kind would change the result.
  f.Make({{"b.exe", Edited(kBase, 10, "x"), kBase},
          {"a.txt", "new\n", std::nullopt},
          {"c.dat", "same", "same"}});
  const auto rebuilt = f.Rebuild();
  ASSERT_EQ(rebuilt.size(), 3u);
  EXPECT_EQ(rebuilt[0].name, "b.exe");
  EXPECT_EQ(rebuilt[1].name, "a.txt");
  EXPECT_EQ(rebuilt[2].name, "c.dat");
  EXPECT_EQ(rebuilt[2].kind, TDeltaKind::unchanged);
}

// What may be wrong with the installed base or the delta, each refused.
struct TDoubt {
  const char* what;
  // Runs after Make and before Rebuild, on a fixture that is whole until then.
  std::function<void(TDeltaFixture&)> spoil;
  const char* reason;
};

// Rewrites the whole file with a few bytes replaced. The stream is a temporary, closed at the end
// of its statement, so the change is on disk before Rebuild reads it. A literal passed here ends
// at its first zero byte.
void Overwrite(const fs::path& file, size_t at, std::string_view with) {
  std::string bytes = ReadFileBytes(file);
  bytes.replace(at, with.size(), with);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void Cut(const fs::path& file, size_t keep) { fs::resize_file(file, keep); }

TEST(DeltaPackage, EveryDoubtIsRefusedNamingTheFile) {
  // The edit lies at 200 KiB, far from byte 5000 where one case alters the base. That base keeps
  // its size, so the damage shows only in the digest of the rebuilt file, while the base cut to
  // 1000 bytes is refused as a base.
  const std::string file = Edited(kBase, 200 << 10, "patched");
  // The fixed offsets 0, 11, 12 and 22 follow the layout of the package's header, and 22 also
  // needs the name to lie there. A change of the format has to move them, or a case meets another
  // refusal than the one it names.
  const TDoubt doubts[] = {
      {"a base changed by one byte", [](TDeltaFixture& f) { Overwrite(f.installed["a.exe"], 5000, "!"); },
       "a.exe: the rebuilt file's sha256 is not the release's"},
      {"a base of another size", [](TDeltaFixture& f) { Cut(f.installed["a.exe"], 1000); },
       "a.exe: its installed base is not the delta's base"},
      {"a base not installed", [](TDeltaFixture& f) { f.installed.erase("a.exe"); },
       "a.exe: its installed base cannot be opened"},
      {"a frame damaged",
       [](TDeltaFixture& f) { Overwrite(f.delta, fs::file_size(f.delta) - 40, "\xff\xff\xff"); }, "a.exe"},
      {"the delta cut short in a frame", [](TDeltaFixture& f) { Cut(f.delta, fs::file_size(f.delta) - 3); },
       "is cut short"},
      {"the delta cut short in its header", [](TDeltaFixture& f) { Cut(f.delta, 12); }, "is cut short"},
      {"bytes after the last file", [](TDeltaFixture& f) { std::ofstream(f.delta, std::ios::app) << "x"; },
       "holds more than its files"},
      {"a name that leaves the folder", [](TDeltaFixture& f) { Overwrite(f.delta, 22, "/"); },
       "no bare name of its own"},
      {"a segment beyond the bound of memory", [](TDeltaFixture& f) { Overwrite(f.delta, 11, "\x7f"); },
       "more memory than a delta may"},
      {"no delta at all", [](TDeltaFixture& f) { Overwrite(f.delta, 0, "PK"); }, "is no delta package"},
  };
  for (const TDoubt& d : doubts) {
    SCOPED_TRACE(d.what);
    TDeltaFixture f;
    f.Make({{"a.exe", file, kBase}});
    d.spoil(f);
    try {
      f.Rebuild();
      // Reached only when the spoiled package was accepted. The failure is recorded without ending
      // the test, so the remaining cases still run.
      ADD_FAILURE() << "rebuilt";
    } catch (const TDeltaError& e) {
      EXPECT_THAT(e.what(), HasSubstr(d.reason));
    }
  }
}

}  // namespace
