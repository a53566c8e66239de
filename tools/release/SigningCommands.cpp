/*
 * Turns the arguments of the two signing subcommands into calls of the signing library and reports
 * the result. Both go through SignArguments, which checks the arguments before a key or control
 * file is opened and prints the reason for a bad option or expiry. PrintSigned then reads the
 * written control file back. A TSigningError is not caught here and reaches the caller.
 */
#include "tools/release/SigningCommands.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include <cxxopts.hpp>

#include "engine/ControlFileIni.h"
#include "platform/PathText.h"
#include "tools/release/ReleaseLayout.h"
#include "tools/signing/ReleaseSigning.h"

namespace fs = std::filesystem;

namespace {

struct TSignArguments {
  fs::path key, control;
  TSigning signing;
};

// A year is as long as a release should go without being signed anew.
constexpr int kMaxExpiryDays = 366;

// cxxopts' own reading of numbers does not compile without warnings here; 0 for what is no number.
int Days(const std::string& text) {
  // The whole text has to be a number: "30" gives 30, while "30d", "+30" and a value too large for
  // an int give 0, which the range check in SignArguments then refuses.
  int days = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), days);
  return failed == std::errc() && end == text.data() + text.size() ? days : 0;
}

std::optional<TSignArguments> SignArguments(const std::vector<std::string>& args, bool names_release) {
  // args must not be empty: its first element names the subcommand and takes the place of the
  // program name that cxxopts skips.
  cxxopts::Options table("kvrelease " + args[0]);
  table.add_options()("expires-in", "", cxxopts::value<std::string>())(
      "paths", "", cxxopts::value<std::vector<std::string>>());
  // Without these options in the table, resign fails on --product or --channel with a cxxopts
  // exception, reported below as wrong usage.
  if (names_release)
    table.add_options()("product", "", cxxopts::value<std::string>())("channel", "",
                                                                      cxxopts::value<std::string>());
  table.parse_positional({"paths"});
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which outlive the parse.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  try {
    const cxxopts::ParseResult parsed = table.parse(int(argv.size()), argv.data());
    // Exactly two paths are taken, the private key first and the control file or its folder
    // second; another count ends without a message from here.
    if (!parsed.count("paths") || parsed["paths"].as<std::vector<std::string>>().size() != 2)
      return std::nullopt;
    const std::vector<std::string>& paths = parsed["paths"].as<std::vector<std::string>>();
    TSignArguments result{PathFromUtf8(paths[0]), PathFromUtf8(paths[1]), {}};
    std::error_code no_folder;
    // A folder stands for the control file of the usual name inside it. The error code keeps a
    // path that cannot be examined from throwing here; it is then taken as a file.
    if (fs::is_directory(result.control, no_folder)) result.control /= ControlFileName();
    if (parsed.count("expires-in")) result.signing.expiry_days = Days(parsed["expires-in"].as<std::string>());
    // Checked even when the option is absent, so the default in TSigning has to lie in this range
    // too.
    if (result.signing.expiry_days < 1 || result.signing.expiry_days > kMaxExpiryDays) {
      std::fprintf(stderr, "kvrelease %s: --expires-in takes 1 to %d days\n", args[0].c_str(),
                   kMaxExpiryDays);
      return std::nullopt;
    }
    if (parsed.count("product")) result.signing.product = parsed["product"].as<std::string>();
    if (parsed.count("channel")) result.signing.channel = parsed["channel"].as<std::string>();
    return result;
  } catch (const cxxopts::exceptions::exception& e) {
    std::fprintf(stderr, "kvrelease %s: %s\n", args[0].c_str(), e.what());
    return std::nullopt;
  }
}

void PrintSigned(const fs::path& control, const fs::path& sig) {
  // The values shown come from the file on disk, so they include a product or channel that was
  // already there or filled in while signing.
  const TControlFileIni ini = TControlFileIni::Open(control);
  std::printf("wrote %s and %s: %s, channel %s, expires %s\n", Utf8Path(control).c_str(),
              Utf8Path(sig).c_str(), ini.ReadText("update", "product").c_str(),
              ini.ReadText("update", "channel").c_str(), ini.ReadText("update", "expires").c_str());
  std::printf("sign it anew (kvrelease resign) before then, or clients refuse it as out of date\n");
}

}  // namespace

int SignCommand(const std::vector<std::string>& args) {
  const std::optional<TSignArguments> parsed = SignArguments(args, true);
  if (!parsed) return 2;
  // The signing call is an argument, so it has finished before PrintSigned opens the control file.
  PrintSigned(parsed->control, SignControlFile(parsed->key, parsed->control, parsed->signing));
  return 0;
}

int ResignCommand(const std::vector<std::string>& args) {
  const std::optional<TSignArguments> parsed = SignArguments(args, false);
  if (!parsed) return 2;
  PrintSigned(parsed->control, ResignControlFile(parsed->key, parsed->control, parsed->signing.expiry_days));
  return 0;
}
