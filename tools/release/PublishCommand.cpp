/*
 * Parses the arguments of publish, calls PublishSteps with one folder or PublishRelease with two,
 * and prints the lines they return. Wrong usage ends in 2 before either is called.
 */
#include "tools/release/PublishCommand.h"

#include <chrono>
#include <cstdio>
#include <cxxopts.hpp>
#include <optional>

#include "platform/PathText.h"
#include "tools/release/ReleasePublishing.h"

namespace {

std::optional<cxxopts::ParseResult> Parse(cxxopts::Options& table, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow the strings of args, which outlive the parse. The subcommand's name stands
  // where argv holds the program name, so it is not parsed as an argument.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  try {
    return table.parse(int(argv.size()), argv.data());
  } catch (const cxxopts::exceptions::exception& e) {
    std::fprintf(stderr, "kvrelease %s: %s\n", args[0].c_str(), e.what());
    return std::nullopt;
  }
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
  // With --steps one folder is expected, without it two, so --steps with two folders returns 2.
  // Without --keep the default of TPublishOptions stays.
  if (options.keep_days < 0 || folders.size() != (steps ? 1u : 2u)) return 2;
  const std::vector<std::string> lines =
      steps ? PublishSteps(PathFromUtf8(folders[0]), options)
            : PublishRelease(PathFromUtf8(folders[0]), PathFromUtf8(folders[1]), options,
                             std::chrono::system_clock::now());
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}
