/*
 * Turns the command lines of publish and verify into option structures, runs the release functions
 * on them and prints the lines they return. Both commands share Parse, which reports a bad option
 * itself and leaves the exit code to its caller. Verify settles the key first and the password
 * second, then makes a single call to VerifyRelease.
 */
#include "tools/release/PublishingCommands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cxxopts.hpp>
#include <optional>

#include "engine/ReleaseCrypto.h"
#include "platform/FileBytes.h"
#include "platform/PathText.h"
#include "tools/release/PasswordPrompt.h"
#include "tools/release/ReleasePublishing.h"
#include "tools/release/ReleaseVerifying.h"

namespace {

std::optional<cxxopts::ParseResult> Parse(cxxopts::Options& table, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The const_cast only fits the type of argv; the strings still belong to args and must outlive
  // the parse.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  try {
    return table.parse(int(argv.size()), argv.data());
  } catch (const cxxopts::exceptions::exception& e) {
    std::fprintf(stderr, "kvrelease %s: %s\n", args[0].c_str(), e.what());
    return std::nullopt;
  }
}

// The release key: its Base64 text, or a file that holds it (a key's .pub).
std::optional<std::string> ReleaseKey(const std::string& given) {
  std::string text = given;
  // The argument is tried as a file first. When the bounded read yields nothing, the argument
  // itself is taken as the Base64 text.
  if (const std::optional<std::string> file = ReadFileBounded(PathFromUtf8(given), 1024)) text = *file;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const std::optional<std::string> key = DecodeBase64(text);
  // Decoding only tests the key's form and length; what is returned is still the Base64 text,
  // without its trailing line ends and spaces.
  if (!key || key->size() != kEd25519KeyBytes) return std::nullopt;
  return text;
}

std::optional<std::string> Password(const std::string& account) {
  // A variable that is set but empty counts as an empty password; the prompt comes only when it is
  // unset.
  if (const char* given = std::getenv("KVRELEASE_PASSWORD")) return std::string(given);
  return PromptForPassword("password of " + account + ": ");
}

}  // namespace

int PublishCommand(const std::vector<std::string>& args) {
  cxxopts::Options table("kvrelease publish");
  table.add_options()("keep", "", cxxopts::value<int>())("steps", "")(
      "folders", "", cxxopts::value<std::vector<std::string>>());
  table.parse_positional({"folders"});
  const std::optional<cxxopts::ParseResult> parsed = Parse(table, args);
  if (!parsed || !parsed->count("folders")) return 2;
  const std::vector<std::string> folders = (*parsed)["folders"].as<std::vector<std::string>>();
  TPublishOptions options;
  if (parsed->count("keep")) options.keep_days = (*parsed)["keep"].as<int>();
  const bool steps = parsed->count("steps") > 0;
  // The number of folders depends on the mode: one for --steps, two for publishing.
  if (options.keep_days < 0 || folders.size() != (steps ? 1u : 2u)) return 2;
  const std::vector<std::string> lines =
      steps ? PublishSteps(PathFromUtf8(folders[0]), options)
            : PublishRelease(PathFromUtf8(folders[0]), PathFromUtf8(folders[1]), options,
                             std::chrono::system_clock::now());
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}

int VerifyCommand(const std::vector<std::string>& args) {
  cxxopts::Options table("kvrelease verify");
  table.add_options()("account", "", cxxopts::value<std::string>())(
      "ca-bundle", "", cxxopts::value<std::string>())("key", "", cxxopts::value<std::string>())(
      "url", "", cxxopts::value<std::vector<std::string>>());
  table.parse_positional({"url"});
  const std::optional<cxxopts::ParseResult> parsed = Parse(table, args);
  // The address is collected as a list so that a second one is noticed and refused as wrong usage.
  if (!parsed || !parsed->count("url") || (*parsed)["url"].as<std::vector<std::string>>().size() != 1)
    return 2;
  TVerifyOptions options;
  options.url = (*parsed)["url"].as<std::vector<std::string>>()[0];
  if (parsed->count("ca-bundle")) options.ca_bundle = (*parsed)["ca-bundle"].as<std::string>();
  if (parsed->count("key")) {
    const std::optional<std::string> key = ReleaseKey((*parsed)["key"].as<std::string>());
    if (!key) {
      std::fprintf(stderr,
                   "kvrelease verify: --key is no release key (the release_key= value or its .pub file)\n");
      // The exit code is 1 and not 2, because the command line was well formed and the usage text
      // would not help.
      return 1;
    }
    options.public_key = *key;
  }
  // This comes after the key, so an unusable --key ends the command before anyone is asked for a
  // password.
  if (parsed->count("account")) {
    options.account = (*parsed)["account"].as<std::string>();
    const std::optional<std::string> password = Password(options.account);
    if (!password) {
      std::fprintf(stderr,
                   "kvrelease verify: no password for %s: set KVRELEASE_PASSWORD or run it on a terminal\n",
                   options.account.c_str());
      return 1;
    }
    options.password = *password;
  }
  const TVerification verification = VerifyRelease(options);
  // The table is printed for a failed verification too; the exit code alone tells the two apart.
  for (const std::string& line : VerificationTable(verification)) std::printf("%s\n", line.c_str());
  return verification.ok ? 0 : 1;
}
