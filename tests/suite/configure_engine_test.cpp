/*
 * Runs a password through scrambling, the stored text form and ConfigureUpdateEngine, and expects
 * the engine to end up with the plain password. The settings are built with the suite's own
 * routines, so the tests prove that the two directions fit together, not what the scrambled text
 * looks like.
 */
#include <gtest/gtest.h>

#include "engine/UpdateEngine.h"
#include "suite/ProgramSettings.h"
#include "suite/WinGenOk.h"

namespace {

TProgramSettings SettingsWith(const std::string& password, const std::string& key) {
  TProgramSettings s;
  s.update_account = "kvupdate";
  s.update_host = "updates.test:8443";
  s.scrambler_key = key;
  TPasswordBlock block{};
  std::u16string plain = Utf8ToUtf16(password), k = Utf8ToUtf16(key);
  // The copy checks no bound, so the password must fit the block; units it leaves over stay zero
  // from the initialiser.
  std::copy(plain.begin(), plain.end(), block.begin());
  UnscrambleText(block.data(), block.size(), k.c_str());  // the same routine scrambles
  s.scrambled_password = FormatPasswordBlock(block);
  return s;
}

TEST(ConfigureUpdateEngine, HandsTheUnscrambledAccountToTheEngine) {
  TUpdateEngine engine;
  TProgramSettings settings = SettingsWith("s3cret-Pass", "KeyOfFourteen!");
  ConfigureUpdateEngine(engine, settings);
  EXPECT_EQ(engine.Password, "s3cret-Pass");
  EXPECT_EQ(engine.UserID, "kvupdate");
  EXPECT_EQ(engine.Port, 22);
  EXPECT_EQ(engine.UpdateUpdate, wuuSilent);
  EXPECT_EQ(engine.URL, "https://updates.test:8443/downloads/version7/KVUpdate7.inf");
  // The stored block is not changed by configuring.
  EXPECT_EQ(settings.scrambled_password, SettingsWith("s3cret-Pass", "KeyOfFourteen!").scrambled_password);
}

TEST(ConfigureUpdateEngine, SixteenCharacterPasswordAndMalformedBlock) {
  TUpdateEngine engine;
  ConfigureUpdateEngine(engine, SettingsWith("0123456789abcdef", "KeyOfFourteen!"));
  EXPECT_EQ(engine.Password, "0123456789abcdef");

  TProgramSettings broken = SettingsWith("x", "KeyOfFourteen!");
  broken.scrambled_password = "not hex";
  // The engine still holds the sixteen-character password here, so the empty result shows that a
  // malformed block clears it.
  ConfigureUpdateEngine(engine, broken);
  EXPECT_EQ(engine.Password, "");
  EXPECT_EQ(engine.UserID, "kvupdate");
}

}  // namespace
