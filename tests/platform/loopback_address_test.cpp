// Which addresses name this machine itself: decided by the host that the
// address parses to, whatever the rest of it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/LoopbackAddress.h"

namespace {

TEST(LoopbackAddress, OnlyTheParsedHostCounts) {
  struct Case {
    std::string address;
    bool loopback;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1/KVUpdate7.inf", true},
      {"https://127.0.0.1:8443/downloads/version7/KVUpdate7.inf", true},
      {"http://127.45.6.7/", true},
      {"http://127.255.255.255:80/", true},
      {"https://localhost/", true},
      {"https://LocalHost:8443/x", true},
      {"http://[::1]/", true},
      {"http://[::1]:8080/KVUpdate7.inf", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"ftp://user:secret@127.0.0.1:2121/version7/", true},
      {"http://2130706433/", true},  // 127.0.0.1 as one number, as a resolver takes it
      // The loopback text elsewhere than in the host.
      {"https://host.example/?127.0.0.1", false},
      {"https://host.example/KVUpdate7.inf#127.0.0.1", false},
      {"https://host.example/127.0.0.1/KVUpdate7.inf", false},
      {"https://127.0.0.1@host.example/", false},
      {"https://localhost:8443@host.example/", false},
      {"https://user:127.0.0.1@host.example/", false},
      {"https://127.0.0.1.host.example/", false},
      {"https://localhost.host.example/", false},
      {"https://host.example:127/", false},
      // Near misses.
      {"http://128.0.0.1/", false},
      {"http://126.255.255.255/", false},
      {"http://[::2]/", false},
      {"http://[::1/", false},
      {"http://127.0.0.1.5/", false},
      {"", false},
      {"https://", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;
}

}  // namespace
