/*
 * Runs the two keys subcommands: one builds a new keys file from options, the other adds a
 * signature to it. KeysCommand picks by the second argument and returns 0 when done or 2 for wrong
 * usage, which its caller answers with the usage text. Making must come first, since signing works
 * on the folder that it filled. Failures in the signing code are not caught here and pass through
 * to the caller.
 */
#include "tools/release/KeysCommands.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>

#include <cxxopts.hpp>

#include "platform/PathText.h"
#include "tools/signing/KeysSigning.h"

namespace fs = std::filesystem;

namespace {

// A keys file is signed offline now and then; a year is the default between two.
constexpr int kDefaultKeysExpiryDays = 365;

// The whole text must be a number: "14d", " 14", an empty text and a value beyond 64 bits all give
// nullopt. A minus sign is accepted, so callers check the range themselves.
std::optional<int64_t> Number(const std::string& text) {
  int64_t value = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps the order and number of the keys given; PublicKeyText turns each argument into the key's
// text.
std::vector<std::string> PublicKeys(const std::vector<std::string>& given) {
  std::vector<std::string> keys;
  for (const std::string& g : given) keys.push_back(PublicKeyText(g));
  return keys;
}

int Make(const std::vector<std::string>& args) {
  cxxopts::Options table("kvrelease keys make");
  table.add_options()("version", "", cxxopts::value<std::string>())(
      "release", "", cxxopts::value<std::vector<std::string>>())(
      "root", "", cxxopts::value<std::vector<std::string>>())("threshold", "", cxxopts::value<std::string>())(
      "expires-in", "", cxxopts::value<std::string>())("folder", "",
                                                       cxxopts::value<std::vector<std::string>>());
  table.parse_positional({"folder"});
  std::vector<char*> argv;
  // Starts at 1 so that "make" stands where the parser expects the program name; with "keys"
  // there, "make" would be taken for a folder.
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  try {
    const cxxopts::ParseResult parsed = table.parse(int(argv.size()), argv.data());
    if (!parsed.count("folder") || parsed["folder"].as<std::vector<std::string>>().size() != 1 ||
        !parsed.count("version") || !parsed.count("release") || !parsed.count("root") ||
        !parsed.count("threshold"))
      return 2;
    const std::optional<int64_t> version = Number(parsed["version"].as<std::string>());
    const std::optional<int64_t> threshold = Number(parsed["threshold"].as<std::string>());
    // Empty only when the option was given but is no number; leaving it out gives the default.
    const std::optional<int64_t> days =
        parsed.count("expires-in") ? Number(parsed["expires-in"].as<std::string>()) : kDefaultKeysExpiryDays;
    // Each value is tested for presence before it is read. The limits also keep the later steps in
    // range: the threshold fits an int, and 3660 days are 316224000 seconds.
    if (!version || *version < 1 || !threshold || *threshold < 1 || *threshold > 100 || !days || *days < 1 ||
        *days > 3660) {
      std::fprintf(stderr,
                   "kvrelease keys make: --version, --threshold and --expires-in take whole numbers\n");
      return 2;
    }
    TNewKeysFile keys;
    keys.version = *version;
    // Days become seconds: the default 365 adds 31536000 to the present time.
    keys.expires = UtcNow() + *days * 86400;
    keys.release_keys = PublicKeys(parsed["release"].as<std::vector<std::string>>());
    keys.root_keys = PublicKeys(parsed["root"].as<std::vector<std::string>>());
    keys.root_threshold = int(*threshold);
    const fs::path file =
        WriteKeysFile(PathFromUtf8(parsed["folder"].as<std::vector<std::string>>()[0]), keys);
    std::printf("wrote %s, version %lld, expires %s; now sign it with %d of its root keys",
                Utf8Path(file).c_str(), static_cast<long long>(keys.version),
                FormatUtcStamp(keys.expires).c_str(), keys.root_threshold);
    std::printf(" (and, when its roots are new, with as many of the roots before)\n");
    return 0;
  } catch (const cxxopts::exceptions::exception& e) {
    std::fprintf(stderr, "kvrelease keys make: %s\n", e.what());
    return 2;
  }
}

}  // namespace

// Sign takes exactly a private key and a folder after its name, and adds one key's signature per
// call, so it is run once for each root key. The count printed is what SignKeysFile returns.
int KeysCommand(const std::vector<std::string>& args) {
  if (args.size() >= 2 && args[1] == "make") return Make(args);
  if (args.size() == 4 && args[1] == "sign") {
    const int lines = SignKeysFile(PathFromUtf8(args[2]), PathFromUtf8(args[3]));
    std::printf("signed %s: %d signature%s\n", Utf8Path(PathFromUtf8(args[3]) / kKeysFileName).c_str(), lines,
                lines == 1 ? "" : "s");
    return 0;
  }
  return 2;
}
