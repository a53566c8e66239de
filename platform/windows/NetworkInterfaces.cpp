/*
 * Tells whether the machine has a working network interface: one that is up, is not the loopback
 * and has an address beyond IPv6 link-local. The adapter list is fetched into one buffer and
 * walked there. A failure to get the list counts as having none.
 */
#include "platform/NetworkInterfaces.h"

#include <winsock2.h>
// The sockets' header must come first.
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <vector>

namespace {

bool IsLinkLocal6(const sockaddr* address) {
  const auto* a6 = reinterpret_cast<const sockaddr_in6*>(address);
  return IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr);
}

bool HasAddressOfItsOwn(const IP_ADAPTER_ADDRESSES& adapter) {
  // A link-local IPv6 address is given by the system itself without any network answering, so it
  // proves nothing. An IPv4 address is enough.
  for (auto* a = adapter.FirstUnicastAddress; a; a = a->Next) {
    const sockaddr* address = a->Address.lpSockaddr;
    if (address &&
        (address->sa_family == AF_INET || (address->sa_family == AF_INET6 && !IsLinkLocal6(address))))
      return true;
  }
  return false;
}

}  // namespace

bool HaveNetworkInterface() {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result;
  // The list may grow between the two calls: asked again with the size it gave.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The call reads `size` as the room it has and writes back the room it needs, so the next
    // round grows the buffer to fit.
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (result != ERROR_BUFFER_OVERFLOW) break;
  }
  if (result != NO_ERROR) return false;
  // The entries and their addresses point into `buffer`, which must stay unchanged during the
  // walk.
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next)
    if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK && a->OperStatus == IfOperStatusUp && HasAddressOfItsOwn(*a))
      return true;
  return false;
}
