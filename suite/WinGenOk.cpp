/*
 * Recovers the update account's password from its scrambled hex form and fills an update engine
 * with it and the other settings. The hex text is parsed into a block, a copy of the block is
 * unscrambled with the cycling key, and the units before its first NUL become UTF-8.
 * FormatPasswordBlock() does the reverse of the parsing.
 */
#include "suite/WinGenOk.h"

#include "engine/ReleaseCrypto.h"
#include "engine/UpdateEngine.h"
#include "platform/ProcessInfo.h"
#include "platform/TextDecoding.h"
#include "suite/ProgramSettings.h"
#include "suite/SuiteLocations.h"

namespace {

constexpr char16_t kLeftAlone = 26;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void UnscrambleText(char16_t* text, size_t capacity, const char16_t* key) {
  if (!text || capacity == 0 || text[0] == 0 || !key || key[0] == 0) return;
  size_t m = 0;
  while (key[m] != 0) ++m;
  size_t k = 0;
  for (size_t i = 0; i < capacity && text[i] != 0; ++i) {
    char16_t x = static_cast<char16_t>(text[i] ^ key[k]);
    // Storing 0 would end the text early: 'A' under the key unit 'A' gives 0 and so stays 'A'.
    if (x != 0 && x != kLeftAlone) text[i] = x;
    // The key advances even past a unit left alone, so both passes pair the same units; `m` is at
    // least 1 after the check at the top.
    k = (k + 1) % m;
  }
}

void UnscramblePassword(char16_t* text, size_t capacity) {
  std::u16string key = Utf8ToUtf16(ProgramSettings().scrambler_key);
  UnscrambleText(text, capacity, key.c_str());
}

std::optional<TPasswordBlock> ParsePasswordBlock(std::string_view hex) {
  // The exact length also keeps the index `i / 4` below inside the block.
  if (hex.size() != kPasswordBlockUnits * 4) return std::nullopt;
  TPasswordBlock block{};
  for (size_t i = 0; i < hex.size(); ++i) {
    int digit = HexValue(hex[i]);
    if (digit < 0) return std::nullopt;
    // Each digit shifts the earlier ones up by four bits: "0041" goes through 0, 0, 4 and ends as
    // 0x41.
    block[i / 4] = static_cast<char16_t>((block[i / 4] << 4) | digit);
  }
  return block;
}

std::string FormatPasswordBlock(const TPasswordBlock& block) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (char16_t unit : block)
    for (int shift = 12; shift >= 0; shift -= 4) hex += kDigits[(unit >> shift) & 0xF];
  return hex;
}

std::string PasswordFromBlock(const TPasswordBlock& block, std::u16string_view key) {
  TPasswordBlock work = block;
  std::u16string key_text(key.substr(0, key.find(u'\0')));
  UnscrambleText(work.data(), work.size(), key_text.c_str());
  // A password may fill the whole block and leave no NUL, so the size bounds the search too.
  size_t n = 0;
  while (n < work.size() && work[n] != 0) ++n;
  return Utf16ToUtf8(std::u16string_view(work.data(), n));
}

void ConfigureUpdateEngine(TUpdateEngine& engine) { ConfigureUpdateEngine(engine, ProgramSettings()); }

void ConfigureUpdateEngine(TUpdateEngine& engine, const TProgramSettings& settings) {
  // The stored block stays scrambled; only the engine gets the plain password.
  TPasswordBlock block = ParsePasswordBlock(settings.scrambled_password).value_or(TPasswordBlock{});
  engine.Password = PasswordFromBlock(block, Utf8ToUtf16(settings.scrambler_key));
  engine.UserID = settings.update_account;
  engine.Port = 22;
  // The host comes from the settings passed in, not from the program-wide ones that
  // ControlFileURL() without arguments would use.
  engine.URL = ControlFileURL(settings.update_host);
  engine.UpdateUpdate = wuuSilent;
  engine.CABundle = settings.ca_bundle;
  engine.ReleasePublicKey = settings.release_public_key;
  engine.RootKeys = settings.root_keys;
  engine.RootThreshold = settings.root_threshold;
  engine.ReleaseProduct = settings.product;
  engine.ReleaseChannel = settings.channel;
  engine.ClockSkewSeconds = settings.clock_skew_seconds;
  engine.HealthCheckSeconds = settings.health_check_seconds;
  engine.ReleaseStatePlace = ReleaseStatePlace(OwnExecutableFolder());
}

// The folder's text itself is hashed, so the same installation reached under another spelling or
// moved elsewhere gets a section of its own.
TLastURLEntry ReleaseStatePlace(const std::string& program_folder) {
  // One section per installation: two copies of the suite keep marks of their own.
  return {true, "Software\\Korvel\\KVUpdate", "Installation " + Sha256Hex(program_folder).substr(0, 16),
          lurLOCALUSER};
}
