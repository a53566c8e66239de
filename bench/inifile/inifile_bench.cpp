// Times parsing a control file of 200,000 sections, and finding each one,
// for names aimed at the hash table the reader once kept and for ordinary
// names of the same length, and prints both times and their ratio (about 1
// when the names make no difference). A third file of the same size holds
// long names that differ only at their ends, the costliest names to order.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "tests/support/CollidingSectionNames.h"

namespace {

constexpr size_t kSections = 200000;

std::string ControlFile(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += "[" + name + "]\n";
  return text;
}

std::vector<std::string> OrdinaryNames() {
  std::vector<std::string> names;
  for (size_t i = 0; i < kSections; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%08zu", i);
    names.push_back(name);
  }
  return names;
}

// Milliseconds for one parse and one look-up of every section; exits when one is missing.
double ParseAndFindAll(const std::string& text, const std::vector<std::string>& names) {
  auto start = std::chrono::steady_clock::now();
  IniFile ini = IniFile::FromText(text);
  for (const auto& name : names)
    if (!ini.HasSection(name)) {
      std::fprintf(stderr, "section %s not found\n", name.c_str());
      std::exit(1);
    }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Names of 100 characters of which the first 91 are the same, as many as fill `bytes`.
std::vector<std::string> SharedPrefixNames(size_t bytes) {
  std::vector<std::string> names;
  for (size_t i = 0, size = 0; size < bytes; ++i) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%09zu", i);
    names.push_back(std::string(91, 'p') + tail);
    size += names.back().size() + 3;
  }
  return names;
}

}  // namespace

int main() {
  const std::vector<std::string> plain_names = OrdinaryNames(),
                                 aimed_names = CollidingSectionNames(kSections);
  const std::string plain = ControlFile(plain_names), aimed = ControlFile(aimed_names);
  const std::vector<std::string> long_names = SharedPrefixNames(plain.size());
  const std::string shared = ControlFile(long_names);
  std::printf("ordinary names: %zu sections, %.2f MB; aimed names: %zu sections, %.2f MB\n",
              plain_names.size(), plain.size() / 1e6, aimed_names.size(), aimed.size() / 1e6);
  std::printf("long names with one prefix: %zu sections, %.2f MB\n", long_names.size(), shared.size() / 1e6);
  double best_plain = 1e300, best_aimed = 1e300, best_shared = 1e300;
  for (int round = 1; round <= 5; ++round) {
    double p = ParseAndFindAll(plain, plain_names), a = ParseAndFindAll(aimed, aimed_names),
           l = ParseAndFindAll(shared, long_names);
    std::printf("round %d: ordinary %.1f ms, aimed %.1f ms, long %.1f ms\n", round, p, a, l);
    best_plain = std::min(best_plain, p);
    best_aimed = std::min(best_aimed, a);
    best_shared = std::min(best_shared, l);
  }
  std::printf("best of 5: ordinary %.1f ms, aimed %.1f ms, long %.1f ms\n", best_plain, best_aimed,
              best_shared);
  std::printf("ratio aimed/ordinary %.2f, long/ordinary %.2f\n", best_aimed / best_plain,
              best_shared / best_plain);
  return 0;
}
