#include "platform/LoopbackAddress.h"

#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstring>
#include <memory>
#include <optional>

#include "platform/AsciiText.h"

namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The host as libcurl takes it from the address (userinfo, port and query
// apart, numeric forms of IPv4 written out), brackets of IPv6 included.
std::optional<std::string> AddressHost(const std::string& address) {
  const std::unique_ptr<CURLU, UrlFree> url(curl_url());
  char* host = nullptr;
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, address.c_str(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
    return std::nullopt;
  std::string text(host);
  curl_free(host);
  return text;
}

bool IsLoopbackIPv4(const std::string& host) {
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1 &&
         reinterpret_cast<const unsigned char*>(&addr)[0] == 127;
}

bool IsLoopbackIPv6(const std::string& host) {
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
  in6_addr addr{};
  const std::string inner = host.substr(1, host.size() - 2);
  return inet_pton(AF_INET6, inner.c_str(), &addr) == 1 &&
         std::memcmp(&addr, &in6addr_loopback, sizeof addr) == 0;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  const std::optional<std::string> host = AddressHost(address);
  if (!host) return false;
  // The name "localhost" is this machine by definition, as the two address ranges are.
  return ToLowerAscii(*host) == "localhost" || IsLoopbackIPv4(*host) || IsLoopbackIPv6(*host);
}
