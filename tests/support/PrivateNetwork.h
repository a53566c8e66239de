#pragma once
#include <string>

// Moves the calling thread into a network namespace of its own whose loopback
// is up, and back when the object goes: servers it starts may take any port
// there (80 too) without meeting the machine's. Needs root (CI runs these
// tests as root); Ok() says whether it worked, Error() why not.
class PrivateNetwork {
 public:
  PrivateNetwork();
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  int old_ = -1;  // the namespace to go back to
  std::string error_;
};
