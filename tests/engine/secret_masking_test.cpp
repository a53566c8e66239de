#include "engine/SecretMasking.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecretMasking, MasksUrlPasswordsAndGivenSecrets) {
  struct Case {
    std::string text;
    std::vector<std::string> secrets;
    std::string masked;
  } cases[] = {
      {"http://joe:pw@h:8080/a.zip", {}, "http://joe:***@h:8080/a.zip"},
      {"ftp://anon:@h/f and https://u:p:q@h/", {}, "ftp://anon:***@h/f and https://u:***@h/"},
      {"http://joe@h:8080/a@b", {}, "http://joe@h:8080/a@b"},  // no password; "@" past the host
      {"http://h:8080/", {}, "http://h:8080/"},
      {"://:x@", {}, "://:***@"},
      {"refused s3cret and s3cret", {"s3cret", "abc"}, "refused *** and ***"},  // "abc" is too short
      {"aaaaaaaaa", {"aaaa"}, "******a"},
      {"http://me:s3cret@h/", {"s3cret"}, "http://me:***@h/"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.text, c.secrets), c.masked) << c.text;
}

// A control-file value of some megabytes full of addresses once took minutes
// to mask, which stopped the run.
TEST(SecretMasking, LongTextWithManyAddresses) {
  std::string text;
  while (text.size() < (4u << 20)) text += "h://u/";
  std::string masked = MaskSecrets(text + "http://joe:pw@h/" + text, {"s3cret"});
  EXPECT_TRUE(masked == text + "http://joe:***@h/" + text);  // not printed: megabytes
}

}  // namespace
