/*
 * Checks the mapping from a reported platform, version, product type and service pack to a system
 * name, without asking the running system. Table rows pass through one helper that builds the
 * input and hands over an optional true version, and the returned string is compared with the
 * row's expected name. One table holds numbers with a fixed name, one holds numbers that give
 * "Unknown", and the last covers 6.2, whose name depends on the true version.
 */
#include "platform/WindowsVersionName.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t k9x = kPlatformWindows9x, kNt = kPlatformWindowsNt;
constexpr uint8_t kWorkstation = kProductWorkstation, kServer = 3, kDomainController = 2;

struct Case {
  uint32_t platform, major, minor;
  uint8_t product_type;
  const char* service_pack;
  const char* name;
};

// Without a second argument no true version is passed, so the first two tables test the first
// answer alone. c.name is not read here, which lets the 6.2 test pass rows whose name is empty.
std::string Name(const Case& c, std::optional<WindowsVersionNumbers> true_version = std::nullopt) {
  return WindowsVersionName({c.platform, {c.major, c.minor}, c.product_type, c.service_pack}, true_version);
}

// Tells in the failure message which row failed, since all rows of a table share one EXPECT_EQ. A
// 6.1 server row, for instance, contains "6.1 type 3".
std::string Describe(const Case& c) {
  return std::to_string(c.platform) + " " + std::to_string(c.major) + "." + std::to_string(c.minor) +
         " type " + std::to_string(c.product_type) + " \"" + c.service_pack + "\"";
}

TEST(WindowsVersionName, NamesEveryVersionOfTheTable) {
  // The product type changes the name only from 6.0 on: 5.1 is "Windows XP" even for a server,
  // while 6.0 splits into Vista and Server 2008. 6.2 has no row because its name needs the true
  // version.
  const Case cases[] = {
      {k9x, 4, 0, 0, "", "Windows 95"},
      {k9x, 4, 10, 0, "", "Windows 98"},
      {k9x, 4, 10, 0, " A ", "Windows 98 SE"},
      {k9x, 4, 10, 0, "A", "Windows 98"},    // the second character, not the first
      {k9x, 4, 10, 0, " a ", "Windows 98"},  // and only the capital
      {k9x, 4, 10, 0, " B ", "Windows 98"},
      {k9x, 4, 90, 0, "", "Windows ME"},
      {k9x, 4, 0, kServer, "", "Windows 95"},  // no product types in that family
      {kNt, 3, 51, kWorkstation, "", "Windows NT"},
      {kNt, 4, 0, kWorkstation, "Service Pack 6", "Windows NT"},
      {kNt, 4, 0, kServer, "", "Windows NT"},
      {kNt, 0, 0, kWorkstation, "", "Windows NT"},
      {kNt, 5, 0, kWorkstation, "", "Windows 2000"},
      {kNt, 5, 0, kServer, "", "Windows 2000"},
      {kNt, 5, 1, kWorkstation, "Service Pack 3", "Windows XP"},
      {kNt, 5, 1, kServer, "", "Windows XP"},
      {kNt, 5, 2, kWorkstation, "", "Windows 2003"},
      {kNt, 5, 2, kDomainController, "", "Windows 2003"},
      {kNt, 6, 0, kWorkstation, "", "Windows Vista"},
      {kNt, 6, 0, kServer, "", "Windows Server 2008"},
      {kNt, 6, 1, kWorkstation, "Service Pack 1", "Windows 7"},
      {kNt, 6, 1, kServer, "", "Windows Server 2008R2"},
      {kNt, 6, 1, kDomainController, "", "Windows Server 2008R2"},
      {kNt, 6, 3, kWorkstation, "", "Windows 8.1"},
      {kNt, 6, 3, kServer, "", "Windows Server 2012R2"},
      {kNt, 6, 4, kWorkstation, "", "Windows 10"},
      {kNt, 6, 4, kServer, "", "Windows Server Preview"},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c), c.name) << Describe(c);
}

TEST(WindowsVersionName, EverythingElseIsUnknown) {
  // Several rows lie right beside known numbers, such as 4.1 and 4.91 in the 9x family or 5.3 and
  // 6.5 in NT, so a lookup by range instead of exact number would fail here.
  const Case cases[] = {
      {k9x, 4, 1, 0, "", "Unknown"},
      {k9x, 4, 91, 0, "", "Unknown"},
      {k9x, 3, 10, 0, "", "Unknown"},
      {k9x, 5, 0, 0, "", "Unknown"},
      {kNt, 5, 3, kWorkstation, "", "Unknown"},
      {kNt, 6, 5, kWorkstation, "", "Unknown"},
      {kNt, 7, 0, kWorkstation, "", "Unknown"},
      {kNt, 10, 0, kWorkstation, "", "Unknown"},  // a system's own 10.0, said to a program that declares it
      {0, 4, 0, kWorkstation, "", "Unknown"},     // Win32s
      {3, 4, 0, kWorkstation, "", "Unknown"},     // CE
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c), c.name) << Describe(c);
}

TEST(WindowsVersionName, SixTwoIsNamedByTheTrueVersion) {
  const Case workstation{kNt, 6, 2, kWorkstation, "", ""}, server{kNt, 6, 2, kServer, "", ""};
  struct TrueCase {
    std::optional<WindowsVersionNumbers> true_version;
    const char* workstation;
    const char* server;
  } cases[] = {
      {std::nullopt, "Windows 8", "Windows Server 2012"},  // no answer: 6.2 stands
      {WindowsVersionNumbers{6, 2}, "Windows 8", "Windows Server 2012"},
      {WindowsVersionNumbers{6, 3}, "Windows 8.1", "Windows Server 2012R2"},
      {WindowsVersionNumbers{10, 0}, "Windows 10", "Windows Server Preview"},
      {WindowsVersionNumbers{6, 4}, "Unknown", "Unknown"},  // named as first answer, not as the true one
      {WindowsVersionNumbers{6, 1}, "Unknown", "Unknown"},
      {WindowsVersionNumbers{10, 1}, "Unknown", "Unknown"},
      {WindowsVersionNumbers{11, 0}, "Unknown", "Unknown"},
  };
  for (const auto& c : cases) {
    const std::string what =
        c.true_version ? std::to_string(c.true_version->major) + "." + std::to_string(c.true_version->minor)
                       : std::string("none");
    EXPECT_EQ(Name(workstation, c.true_version), c.workstation) << what;
    EXPECT_EQ(Name(server, c.true_version), c.server) << what;
  }
  // The true version matters only behind 6.2.
  EXPECT_EQ(Name({kNt, 6, 1, kWorkstation, "", ""}, WindowsVersionNumbers{10, 0}), "Windows 7");
  EXPECT_EQ(Name({kNt, 6, 3, kServer, "", ""}, WindowsVersionNumbers{10, 0}), "Windows Server 2012R2");
  // The platform counts as well: a 9x answer of 6.2 must not be looked up by the true version, or
  // this would give "Windows 10".
  EXPECT_EQ(Name({k9x, 6, 2, 0, "", ""}, WindowsVersionNumbers{10, 0}), "Unknown");
}

}  // namespace
