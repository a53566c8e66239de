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
      {"refused s3cret and s3cret", {"s3cret", "abc"}, "refused *** and ***"},  // "abc" is not there
      {"aaaaaaaaa", {"aaaa"}, "******a"},
      {"http://me:s3cret@h/", {"s3cret"}, "http://me:***@h/"},
      {"S3CRET, S3cret", {"s3cret"}, "***, ***"},  // servers and logs change case
      {"s3cret", {"", "s3cret"}, "***"},
      // A secret inside a longer one: the longer one goes whole, in whichever order they come.
      {"abcdef abcd", {"abcd", "abcdef"}, "*** ***"},
      {"abcdef abcd", {"abcdef", "abcd"}, "*** ***"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.text, c.secrets), c.masked) << c.text;
}

// Every length of password is masked; a short one where it stands as a word,
// so that the rest of the text stays readable.
TEST(SecretMasking, ShortSecretsWhereTheyStandAsWords) {
  struct Case {
    std::string text;
    std::string secret;
    std::string masked;
  } cases[] = {
      {"530 Login incorrect for password abc", "abc", "530 Login incorrect for password ***"},
      {"abc abcd xabc ABC", "abc", "*** abcd xabc ***"},
      {"a file named a.zip, abacus", "a", "*** file named ***.zip, abacus"},
      {"pass=pw;pwd=x (pw)", "pw", "pass=***;pwd=x (***)"},
      {"1 2 \303\2511 10", "1", "*** 2 \303\2511 10"},  // a non-ASCII letter is part of the word
      {"wow!! !! a!!b", "!!", "wow*** *** a***b"},      // no letters at its ends: masked anywhere
      {"-x- x-x", "-x", "***- x***"},
      {"", "a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.text, {c.secret}), c.masked) << c.text;
}

// A reply can hold a short password glued to other text, which masking would
// miss: such a reply is not shown at all. Longer passwords are masked.
TEST(SecretMasking, ServerRepliesHoldingAShortSecretAreWithheld) {
  const std::string withheld = "(server reply withheld: contains password)";
  struct Case {
    std::string reply;
    std::vector<std::string> secrets;
    std::string shown;
  } cases[] = {
      {"530 Login incorrect for password abc", {"abc"}, "530 " + withheld},
      {"530 Bad passwordABC.", {"abc"}, "530 " + withheld},
      {"530-Fix it", {"", "x"}, "530 " + withheld},
      {"530 Login incorrect for password hunter22",
       {"hunter22", "abc"},
       "530 Login incorrect for password ***"},
      {"550 No such file", {"abc", "hunter22"}, "550 No such file"},
      {"530 Refused", {"53"}, withheld},  // the code itself holds it
      {"530 Refused", {"0 R"}, withheld},
      {"Refused: ab", {"ab"}, withheld},  // no reply code to keep
      {"53 x", {"x"}, withheld},
  };
  for (const auto& c : cases) EXPECT_EQ(ScreenServerReply(c.reply, c.secrets), c.shown) << c.reply;
  // What is shown stays whole when masked again, as every status text is.
  for (const char* secret : {"a", "ab", "abc"})
    EXPECT_EQ(MaskSecrets(withheld, {secret}), withheld) << secret;
}

TEST(SecretMasking, AddressesShowWithoutTheirUserInformation) {
  struct Case {
    std::string address, shown, user, password;
  } cases[] = {
      {"https://joe:pw@host:8443/a?b=c@d", "https://host:8443/a?b=c@d", "joe", "pw"},
      {"ftp://token@host/", "ftp://host/", "token", ""},
      {"http://u:p@ss:w@host/x", "http://host/x", "u", "p@ss:w"},  // the last '@' ends it
      {"http://u:p@host\\x", "http://host\\x", "u", "p"},
      {"http://@host", "http://host", "", ""},
      {"http://host/path@x", "http://host/path@x", "", ""},
      {"https://host?next=a@b", "https://host?next=a@b", "", ""},
      {"https://host#a@b", "https://host#a@b", "", ""},
      {"/srv/share/a@b:c", "/srv/share/a@b:c", "", ""},  // no address: a local path
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddressForDisplay(c.address), c.shown) << c.address;
    EXPECT_EQ(AddressCredentials(c.address), std::make_pair(c.user, c.password)) << c.address;
  }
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
