#include "suite/ProgramSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/PathText.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ProgramSettings, DefaultsForEverythingButTheSecrets) {
  TempDir dir;
  // The three files must load alike: a key that is present with an empty value counts as not
  // given, just like a missing key or a missing file.
  for (const std::string& file :
       {(dir / "absent.ini").string(), dir.Write("empty.ini", "").string(),
        dir.Write("blank.ini", "[Update]\nhost=\naccount=\n[Links]\ngroup=\n").string()}) {
    TProgramSettings s = LoadProgramSettings(file);
    EXPECT_EQ(s.update_host, "update.korvel-tools.example") << file;
    EXPECT_EQ(s.update_account, "kvupdate");
    // Only the scheme and the domain of the links are checked, so a default page can move without
    // changing this test.
    for (const std::string& url : {s.group_link_url, s.hint_url, s.download_page_url}) {
      EXPECT_TRUE(url.starts_with("https://")) << url;
      EXPECT_NE(url.find(".korvel-tools.example/"), std::string::npos) << url;
    }
    EXPECT_EQ(s.scrambled_password, "");
    EXPECT_EQ(s.scrambler_key, "");
    EXPECT_EQ(s.ca_bundle, "");
    EXPECT_EQ(s.release_public_key, "");
  }
}

TEST(ProgramSettings, FileOverridesEachValue) {
  TempDir dir;
  // The text mixes letter case, blanks around the equals sign, a comment line and CRLF ends. None
  // of these may reach a value; a carriage return left on the host would break the comparison
  // below.
  auto file = dir.Write("KVUpdate.ini",
                        "; private test server\r\n"
                        "[update]\r\n"
                        "Host = 127.0.0.1:8443\r\n"
                        "ACCOUNT=tester\r\n"
                        "password=0041004200430000000000000000000000000000000000000000000000000000\r\n"
                        "key=Schl\xC3\xBCssel-1234\r\n"
                        "ca_bundle=/etc/kv/ca.pem\r\n"
                        "Release_Key = 11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\r\n"
                        "[LINKS]\r\n"
                        "group=https://group.test/\r\n"
                        "hint=https://hint.test/\r\n"
                        "download=https://download.test/\r\n");
  TProgramSettings s = LoadProgramSettings(file.string());
  EXPECT_EQ(s.update_host, "127.0.0.1:8443");
  EXPECT_EQ(s.update_account, "tester");
  // Loading keeps the block as its hexadecimal text; decoding it is left to ConfigureUpdateEngine.
  EXPECT_EQ(s.scrambled_password, "0041004200430000000000000000000000000000000000000000000000000000");
  EXPECT_EQ(s.scrambler_key, "Schl\xC3\xBCssel-1234");
  EXPECT_EQ(s.ca_bundle, "/etc/kv/ca.pem");
  // The value itself ends in an equals sign, so a line may be split at its first one only.
  EXPECT_EQ(s.release_public_key, "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
  EXPECT_EQ(s.group_link_url, "https://group.test/");
  EXPECT_EQ(s.hint_url, "https://hint.test/");
  EXPECT_EQ(s.download_page_url, "https://download.test/");

  // A file that names only some values keeps the defaults of the rest.
  // Its path is UTF-8 text, also where the system's own is not.
  s = LoadProgramSettings(Utf8Path(dir.Write("f\xC3\xBCr Korvel/partial.ini", "[Update]\naccount=other\n")));
  EXPECT_EQ(s.update_account, "other");
  EXPECT_EQ(s.update_host, "update.korvel-tools.example");
}

std::vector<std::string> Fields(const TProgramSettings& s) {
  return {s.update_host,
          s.update_account,
          s.scrambled_password,
          s.scrambler_key,
          s.group_link_url,
          s.hint_url,
          s.download_page_url,
          s.ca_bundle,
          s.release_public_key,
          s.root_keys,
          s.root_threshold,
          s.product,
          s.channel,
          std::to_string(s.clock_skew_seconds),
          std::to_string(s.health_check_seconds)};
}

// The keys of a settings file, by section, that `text` shows in lines of
// `line` (its first group the section, its second the key).
std::set<std::string> KeysShown(std::istream& in, const std::regex& line) {
  const std::regex section(R"((?://\s*|)\[(\w+)\]\s*)");
  std::set<std::string> keys;
  std::string text, current;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_match(text, m, section)) current = ToLowerAscii(m[1].str());
    if (std::regex_match(text, m, line)) keys.insert(current + "/" + m[1].str());
  }
  return keys;
}

// The sample that an installation gets beside the program sets nothing as it
// comes, shows every key that the program reads, and each in the section
// that it is read from.
TEST(ProgramSettings, TheInstalledSampleShowsEveryKeyThatIsRead) {
  TempDir dir;
  const std::string sample = (SourceDir() / "app/install/KVUpdate.ini").string();
  const std::vector<std::string> defaults = Fields(LoadProgramSettings((dir / "absent.ini").string()));
  EXPECT_EQ(Fields(LoadProgramSettings(sample)), defaults);

  std::ifstream sample_in(sample), header_in(SourceDir() / "suite/ProgramSettings.h");
  const std::set<std::string> shown = KeysShown(sample_in, std::regex(R"(;(\w+)=.*)"));
  EXPECT_EQ(shown, KeysShown(header_in, std::regex(R"(//   (\w+)=.*)")));
  for (const std::string& key : shown) {
    const size_t slash = key.find('/');
    const auto file =
        dir.Write("one.ini", "[" + key.substr(0, slash) + "]\n" + key.substr(slash + 1) + "=7\n");
    EXPECT_NE(Fields(LoadProgramSettings(file.string())), defaults) << key;
  }
}

}  // namespace
