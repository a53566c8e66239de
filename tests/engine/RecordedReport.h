#pragma once
#include <ostream>
#include <string>

// One status report as the engine made it.
struct TReport {
  int id = 0;
  std::string param;
  int status = 0, err = 0;
  bool operator==(const TReport&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TReport& r) {
  return out << "[" << r.id << " \"" << r.param << "\" " << r.status << "," << r.err << "]";
}
