// Build-time tool: writes the MS-compress (SZDD) form of a file, storing the
// last character of the expanded name in the header.
//   szdd_compress [--missing-char=C] INPUT OUTPUT
// Without --missing-char the last character of INPUT's file name is stored.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "engine/cabinet/SzddEncoder.h"
#include "platform/AtomicFile.h"
#include "platform/PathText.h"
#include "platform/ProgramArguments.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: szdd_compress [--missing-char=C] INPUT OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  const std::string prefix = "--missing-char=";
  size_t arg = 1;
  std::string missing;
  bool given = false;
  if (arg < args.size() && args[arg].rfind(prefix, 0) == 0) {
    missing = args[arg++].substr(prefix.size());
    given = true;
  }
  if (args.size() - arg != 2 || (given && missing.size() != 1)) return Usage();
  const std::filesystem::path input = PathFromUtf8(args[arg]), output = PathFromUtf8(args[arg + 1]);
  if (!given) {
    const std::string name = Utf8Path(input.filename());
    // The header holds one byte: a name ending in a character beyond ASCII needs it given.
    if (name.empty() || static_cast<unsigned char>(name.back()) >= 0x80) return Usage();
    missing = name.substr(name.size() - 1);
  }
  std::ifstream in(input, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "szdd_compress: cannot read %s\n", args[arg].c_str());
    return 1;
  }
  auto packed = CompressSzdd(data, missing[0]);
  if (!packed) {
    std::fprintf(stderr, "szdd_compress: %s is too large\n", args[arg].c_str());
    return 1;
  }
  try {
    WriteFileAtomically(output, *packed);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "szdd_compress: %s\n", e.what());
    return 1;
  }
  return 0;
}
