#include "engine/ReleaseMetadata.h"

#include <gtest/gtest.h>

namespace {

TEST(ReleaseMetadata, ControlFilesAndTheirSignaturesAreNoPackages) {
  struct Case {
    const char* name;
    bool metadata;
  } cases[] = {
      {"KVUpdate7.inf", true}, {"setup.inf", true},  {"KVUpdate7.inf.sig", true},
      {".inf", true},          {"Setup.INF", false}, {"a.inf.zip", false},
      {"plain.inf2", false},   {"notes.sig", false}, {"a.zip.sig", false},
      {"inf", false},          {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsReleaseMetadata(c.name), c.metadata) << c.name;
}

TEST(ReleaseMetadata, TheSignatureIsBesideTheControlFileBeforeAnyQuery) {
  EXPECT_EQ(SignatureAddress("https://h.example/v7/KVUpdate7.inf"), "https://h.example/v7/KVUpdate7.inf.sig");
  EXPECT_EQ(SignatureAddress("https://h.example/KVUpdate7.inf?a=1?b"),
            "https://h.example/KVUpdate7.inf.sig?a=1?b");
}

}  // namespace
