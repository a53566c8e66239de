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

#include "engine/cabinet/SzddEncoder.h"
#include "platform/AtomicFile.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: szdd_compress [--missing-char=C] INPUT OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix = "--missing-char=";
  int arg = 1;
  std::string missing;
  bool given = false;
  if (arg < argc && std::string(argv[arg]).rfind(prefix, 0) == 0) {
    missing = std::string(argv[arg++]).substr(prefix.size());
    given = true;
  }
  if (argc - arg != 2 || (given && missing.size() != 1)) return Usage();
  std::filesystem::path input = argv[arg], output = argv[arg + 1];
  if (!given) {
    std::string name = input.filename().string();
    if (name.empty()) return Usage();
    missing = name.substr(name.size() - 1);
  }
  std::ifstream in(input, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "szdd_compress: cannot read %s\n", input.string().c_str());
    return 1;
  }
  auto packed = CompressSzdd(data, missing[0]);
  if (!packed) {
    std::fprintf(stderr, "szdd_compress: %s is too large\n", input.string().c_str());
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
