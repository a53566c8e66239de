// Which hosts a proxy list's exceptions send straight to their server.
#include <gtest/gtest.h>

#include "platform/SystemProxy.h"

namespace {

TEST(BypassesProxy, ExceptionsByNameWildcardAndLocalName) {
  struct Case {
    const char* host;
    const char* exceptions;
    bool bypassed;
  } cases[] = {
      {"updates.example.com", "updates.example.com", true},
      {"UPDATES.Example.COM", "updates.example.com", true},
      {"updates.example.com", "*.example.com", true},
      {"example.com", "*.example.com", false},
      {"updates.example.com.evil", "*.example.com", false},
      {"10.1.2.3", "10.*", true},
      {"110.1.2.3", "10.*", false},
      {"a.b.c", "*", true},
      {"intranet", "<local>", true},
      {"intranet", "<LOCAL>", true},
      {"intranet.example", "<local>", false},
      {"host", "one;two host\tthree", true},
      {"host", ";; ", false},
      {"host", "", false},
      {"updates.example.com", "upd*.example.*", true},
      {"updates.example.com", "*.*.*.*", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BypassesProxy(c.host, c.exceptions), c.bypassed) << c.host << " / " << c.exceptions;
}

}  // namespace
