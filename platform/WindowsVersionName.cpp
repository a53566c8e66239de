/*
 * Turns version numbers into a display name. The platform selects the family: the 9x names come
 * from a switch, the NT names from one of two tables searched for an exact major and minor match.
 * What matches nothing ends as "Unknown".
 */
#include "platform/WindowsVersionName.h"

#include <span>

namespace {

struct NamedVersion {
  uint32_t major, minor;
  const char* workstation;
  const char* other;  // servers and the rest
};

// 6.2 has no row because NtName sends it to the other table.
constexpr NamedVersion kNtVersions[] = {
    {5, 0, "Windows 2000", "Windows 2000"},         {5, 1, "Windows XP", "Windows XP"},
    {5, 2, "Windows 2003", "Windows 2003"},         {6, 0, "Windows Vista", "Windows Server 2008"},
    {6, 1, "Windows 7", "Windows Server 2008R2"},   {6, 3, "Windows 8.1", "Windows Server 2012R2"},
    {6, 4, "Windows 10", "Windows Server Preview"},
};

// What the true version names behind a reported 6.2.
constexpr NamedVersion kVersionsBehind62[] = {
    {6, 2, "Windows 8", "Windows Server 2012"},
    {6, 3, "Windows 8.1", "Windows Server 2012R2"},
    {10, 0, "Windows 10", "Windows Server Preview"},
};

std::string Lookup(std::span<const NamedVersion> table, WindowsVersionNumbers v, bool workstation) {
  for (const NamedVersion& n : table)
    if (n.major == v.major && n.minor == v.minor) return workstation ? n.workstation : n.other;
  return "Unknown";
}

std::string NineXName(const WindowsVersionQuery& q) {
  if (q.version.major != 4) return "Unknown";
  switch (q.version.minor) {
    case 0:
      return "Windows 95";
    case 10:
      // The letter is expected in second place, after a blank: " A" gives the SE name, "A" alone
      // does not.
      return q.service_pack.size() > 1 && q.service_pack[1] == 'A' ? "Windows 98 SE" : "Windows 98";
    case 90:
      return "Windows ME";
  }
  return "Unknown";
}

std::string NtName(const WindowsVersionQuery& q, std::optional<WindowsVersionNumbers> true_version) {
  const bool workstation = q.product_type == kProductWorkstation;
  if (q.version.major <= 4) return "Windows NT";
  // Without a true version, 6.2 looks itself up and gives "Windows 8" or "Windows Server 2012".
  // With 10.0 behind it, a workstation gives "Windows 10".
  if (q.version.major == 6 && q.version.minor == 2)
    return Lookup(kVersionsBehind62, true_version.value_or(q.version), workstation);
  return Lookup(kNtVersions, q.version, workstation);
}

}  // namespace

std::string WindowsVersionName(const WindowsVersionQuery& query,
                               std::optional<WindowsVersionNumbers> true_version) {
  switch (query.platform) {
    case kPlatformWindows9x:
      return NineXName(query);
    case kPlatformWindowsNt:
      return NtName(query, true_version);
  }
  return "Unknown";
}
