// What the update run reports about its surroundings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include "engine/UpdateEngine.h"
#include "platform/OsRelease.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

TEST(EnvironmentInfo, TheSystemsNameFromOsRelease) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
       "(bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted \\ kept'\n", "Single quoted \\ kept"},
      {"PRETTY_NAME=\"Escaped \\\"quote\\\" \\$HOME \\\\ and \\n\"\n", "Escaped \"quote\" $HOME \\ and \\n"},
      {"PRETTY_NAME=Unquoted\\ words\n", "Unquoted words"},
      {"# PRETTY_NAME=\"commented\"\nNAME=Fedora\nVERSION=\"40 (Workstation)\"\n", "Fedora 40 (Workstation)"},
      {"NAME=Arch\nPRETTY_NAME=\n", "Arch"},
      {"ID=unknown\n", "Linux"},  // the format's own default
      {"", "Linux"},
  };
  // PRETTY_NAME wins when it has a value; otherwise NAME and VERSION are joined by a blank, and an
  // absent VERSION leaves "Arch" alone. Inside double quotes a backslash goes only before a
  // character it escapes, so \$ becomes $ while \n keeps both its characters.
  for (const auto& c : cases) EXPECT_EQ(OsReleaseName(c.text), c.name) << c.text;
  TUpdateEngine engine;
  // The real system's name differs between machines, so it is only required not to be empty.
  EXPECT_FALSE(engine.GetOSVersion().empty());
}

TEST(EnvironmentInfo, TheBuildTagHasFiveCharacters) {
  TUpdateEngine engine;
  // Written out: the test library's expressions differ between the systems.
  const std::string tag = engine.GetIDE();
  // Ends the test on a wrong length, since the lines below index up to the fifth character.
  ASSERT_EQ(tag.size(), 5u) << tag;
  EXPECT_THAT(tag.substr(0, 3), ::testing::AnyOf("GCC", "CLG", "CXX"));
  // The casts matter: isdigit is undefined for a negative value, which a plain char may hold.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(tag[3])) &&
              std::isdigit(static_cast<unsigned char>(tag[4])))
      << tag;
}

TEST(EnvironmentInfo, BrowserAndDevelopmentEnvironmentsFromTheMachineSettings) {
#ifdef _WIN32
  GTEST_SKIP() << "the machine's settings are files in a folder of the test's choosing on Linux only; "
                  "the registry store has its own test";
#endif
  TempDir machine;
  // Declared after the folder and so destroyed before it: the variable stops pointing there before
  // the folder goes.
  ScopedEnv root("KV_MACHINE_SETTINGS_FOLDER", machine.path().string());
  TUpdateEngine engine;
  // Three answers are kept apart: no key gives "(not found)", a key without the value gives an
  // empty text, and a value is given as it stands. The same engine is asked throughout, so an
  // answer remembered from an earlier call would fail.
  EXPECT_EQ(engine.GetIEVersion(), "(not found)");
  EXPECT_EQ(engine.GetInstalledIDEs(), "");
  machine.Write("Software/Microsoft/Internet Explorer/Version Vector.ini", "Other=1\n");
  EXPECT_EQ(engine.GetIEVersion(), "");  // the key without the value
  machine.Write("Software/Microsoft/Internet Explorer/Version Vector.ini", "IE=11.0000\n");
  EXPECT_EQ(engine.GetIEVersion(), "11.0000");

  // The file's existence alone makes the key: an empty one counts, and so does one with nothing
  // but a subsection. Qt is written first yet comes last in the result, which rules out the order
  // of creation.
  machine.Write("Software/Qt/QtCreator/10.ini", "");
  machine.Write("Software/GNU/GCC/12.ini", "");
  machine.Write("Software/LLVM/Clang/14.ini", "[Sub]\n");
  std::filesystem::create_directories(machine / "Software/GNU/GCC/13.ini");    // a folder is no key
  EXPECT_EQ(engine.GetInstalledIDEs(), "G12C14Q10");                           // in the table's order
  EXPECT_FALSE(std::filesystem::exists(machine / "Software/GNU/GCC/10.ini"));  // only read
}

}  // namespace
