#pragma once
#include <string>

// The program's own settings, from KVUpdate.ini beside the executable; every
// value but the secrets has a built-in default. Keys (names ignore case):
//
//   [Update]
//   host=update.korvel-tools.example     update server, optionally "host:port"
//   account=kvupdate                      the update account
//   password=<64 hex digits>              scrambled password block (see WinGenOk.h); no default
//   key=<text>                            scrambler key, UTF-8; no default
//   ca_bundle=<path>                      CA certificates for a private update server; optional
//   release_key=<Base64>                  Ed25519 public key of signed releases; optional
//                                         (tools/kvrelease keygen prints it)
//   root_keys=<Base64>,<Base64>,...       root keys of the keys file; optional, and when
//   root_threshold=2                      given, how many must sign it; release_key is not used then
//   product=KorvelTools7                  what a signed release must be for
//   channel=stable                        and the channel it must be on (the user's choice)
//   clock_skew=3600                       seconds the server's clock and this one may differ
//                                         when a signed release's times are checked
//   health_check=30                       seconds the restart helper watches the updated
//                                         application; 0: it is not watched
//   [Links]
//   group=<url>                           the user group's page (link label)
//   hint=<url>                            page on the maker's web site (the link label's hint)
//   download=<url>                        where to install from by hand
//
// An empty value counts as missing.
struct TProgramSettings {
  std::string update_host;         // host of the update server, optionally "host:port"
  std::string update_account;      // account the update server serves
  std::string scrambled_password;  // 64 hex digits: 16 UTF-16 units, scrambled; no default
  std::string scrambler_key;       // no default
  std::string group_link_url;      // the user group's page (link label)
  std::string hint_url;            // page on the maker's web site (link label's hint)
  std::string download_page_url;   // where to install from by hand
  std::string ca_bundle;           // optional CA certificates for a private update server
  std::string release_public_key;  // optional: only releases signed by this key are taken
  std::string root_keys;           // optional: release keys come from the keys file these sign
  std::string root_threshold;
  std::string product;  // a signed release names these two
  std::string channel;
  int clock_skew_seconds = 3600;
  int health_check_seconds = 30;
};

// The name of the settings file beside the executable.
inline constexpr const char* kProgramSettingsFileName = "KVUpdate.ini";

// Reads the settings file; a missing file or key gives the built-in default.
TProgramSettings LoadProgramSettings(const std::string& ini_path);
// The settings of this program, loaded once from KVUpdate.ini beside the executable.
const TProgramSettings& ProgramSettings();
