/*
 * Checks two pure string rules: which file names count as release metadata, and what address a
 * control file's signature has.
 */
#include "engine/ReleaseMetadata.h"

#include <gtest/gtest.h>

namespace {

// A .sig name counts only if the name before it does: KVUpdate7.keys.12.sig passes, a.zip.sig does
// not. Case matters, and a version after .keys must be digits alone.
TEST(ReleaseMetadata, ControlAndKeysFilesAndTheirSignaturesAreNoPackages) {
  struct Case {
    const char* name;
    bool metadata;
  } cases[] = {
      {"KVUpdate7.inf", true},
      {"setup.inf", true},
      {"KVUpdate7.inf.sig", true},
      {".inf", true},
      {"Setup.INF", false},
      {"a.inf.zip", false},
      {"plain.inf2", false},
      {"notes.sig", false},
      {"a.zip.sig", false},
      {"inf", false},
      {"", false},
      {"KVUpdate7.keys", true},
      {"KVUpdate7.keys.sig", true},
      {"KVUpdate7.keys.12", true},
      {"KVUpdate7.keys.12.sig", true},
      {"KVUpdate7.keys.", false},
      {"KVUpdate7.keys.1a", false},
      {"a.12", false},
      {"keys.3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsReleaseMetadata(c.name), c.metadata) << c.name;
}

TEST(ReleaseMetadata, TheSignatureIsBesideTheControlFileBeforeAnyQuery) {
  EXPECT_EQ(SignatureAddress("https://h.example/v7/KVUpdate7.inf"), "https://h.example/v7/KVUpdate7.inf.sig");
  // The query starts at the first '?', so .sig goes before that one and the second stays in the
  // query.
  EXPECT_EQ(SignatureAddress("https://h.example/KVUpdate7.inf?a=1?b"),
            "https://h.example/KVUpdate7.inf.sig?a=1?b");
}

}  // namespace
