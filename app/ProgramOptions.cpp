#include "app/ProgramOptions.h"

#include <cxxopts.hpp>

#include "app/ProgramLog.h"
#include "app/RunOutcome.h"

namespace {

constexpr const char* kProgramName = "KVUpdate.exe";

cxxopts::Options OptionTable() {
  cxxopts::Options options(kProgramName,
                           "Updates the installed Korvel Tools from the update server named in "
                           "KVUpdate.ini beside the program, in a window that starts the check "
                           "at once.");
  options.custom_help("[--log FILE] | --verify | --repair");
  options.add_options()("h,help", "Print this help and exit")("version", "Print the version and exit")(
      "verify",
      "Check every installed file against the record of the installed release, list each one missing or "
      "damaged, and exit (status 1 when there is one)")(
      "repair",
      "Fetch the missing or damaged files of the installed release again from the update server, while it "
      "serves that release, place them, and exit")(
      "log", "Write the log to FILE instead of the default log file", cxxopts::value<std::string>(), "FILE");
  return options;
}

// The argument that named no option: cxxopts names only the letter of a group
// ("-platform" as "p"), which would puzzle whoever typed it.
std::string UnknownOption(const std::vector<std::string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--log") {
      ++i;
      continue;
    }
    if (a.size() > 1 && a[0] == '-' && a != "-h" && a != "--help" && a != "--version" && a != "--verify" &&
        a != "--repair" && !a.starts_with("--log="))
      return a.substr(0, a.find('='));
  }
  return {};
}

std::string ExitStatusSection() {
  std::string text = "Exit status (once the window is closed):\n";
  for (const TExitStatusMeaning& m : kExitStatusMeanings)
    text += "  " + std::to_string(int(m.status)) + "  " + m.meaning + "\n";
  return text;
}

}  // namespace

TProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  if (argv.empty()) argv.push_back(kProgramName);
  TProgramOptions parsed;
  try {
    const cxxopts::ParseResult result = OptionTable().parse(int(argv.size()), argv.data());
    if (!result.unmatched().empty()) {
      parsed.action = TProgramOptions::kUsageError;
      parsed.error = "unexpected argument: " + result.unmatched().front();
      return parsed;
    }
    if (result.count("help")) {
      parsed.action = TProgramOptions::kHelp;
    } else if (result.count("version")) {
      parsed.action = TProgramOptions::kVersion;
    } else if (result.count("verify")) {
      parsed.action = TProgramOptions::kVerify;
    } else if (result.count("repair")) {
      parsed.action = TProgramOptions::kRepair;
    } else if (result.count("log")) {
      parsed.log_file = result["log"].as<std::string>();
      if (parsed.log_file.empty()) {
        parsed.action = TProgramOptions::kUsageError;
        parsed.error = "--log needs a file name";
      }
    }
  } catch (const cxxopts::exceptions::no_such_option&) {
    parsed.action = TProgramOptions::kUsageError;
    parsed.error = "unknown option: " + UnknownOption(arguments);
  } catch (const cxxopts::exceptions::exception& e) {
    parsed.action = TProgramOptions::kUsageError;
    parsed.error = e.what();
  }
  return parsed;
}

std::string ProgramVersionText() { return std::string("Korvel Update ") + KV_PROGRAM_VERSION; }

std::string ProgramHelpText() {
  const std::string log = DefaultLogFile();
  return OptionTable().help() + "\n" + ExitStatusSection() +
         "\nLog file: " + (log.empty() ? std::string("none by default (no home folder)") : log) +
         " unless --log names another; one of " + std::to_string(kLogFileBound / 1024) +
         " KiB or more is renamed to FILE" + kRotatedLogSuffix + " when the program starts.\n";
}

std::optional<TEarlyExit> EarlyExitFor(const TProgramOptions& options) {
  switch (options.action) {
    case TProgramOptions::kHelp:
      return TEarlyExit{ProgramHelpText(), "", esSuccess};
    case TProgramOptions::kVersion:
      return TEarlyExit{ProgramVersionText() + "\n", "", esSuccess};
    case TProgramOptions::kUsageError:
      return TEarlyExit{"", std::string(kProgramName) + ": " + options.error + "\n\n" + ProgramHelpText(),
                        esUsage};
    case TProgramOptions::kUpdate:
    case TProgramOptions::kVerify:
    case TProgramOptions::kRepair:
      break;
  }
  return std::nullopt;
}
