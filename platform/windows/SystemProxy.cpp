/*
 * Finds the proxy for an address from the current user's Windows settings. Automatic detection or
 * a configured script is asked first through WinHTTP; when neither answers, the fixed proxy and
 * its bypass list decide. An empty result means a direct connection. The strings WinHTTP allocates
 * are held by small owners, so each return path frees them.
 */
#include "platform/SystemProxy.h"

#include <windows.h>
#include <winhttp.h>

#include "platform/windows/WideText.h"

namespace {

// The texts WinHTTP hands out, freed as it asks.
class TGlobalText {
 public:
  explicit TGlobalText(LPWSTR text = nullptr) : text_(text) {}
  ~TGlobalText() {
    if (text_) GlobalFree(text_);
  }
  // A copy would free the same text twice.
  TGlobalText(const TGlobalText&) = delete;
  TGlobalText& operator=(const TGlobalText&) = delete;
  LPWSTR* Out() { return &text_; }
  LPCWSTR Get() const { return text_; }
  std::string Utf8() const { return text_ ? Utf8Text(text_) : std::string(); }

 private:
  LPWSTR text_;
};

struct TInternetHandle {
  HINTERNET handle;
  ~TInternetHandle() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

// The host of an address, without its user, port or brackets.
std::string HostOf(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The last '@' ends the user part, so an '@' inside a password does not cut the host short.
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  // An IPv6 literal contains colons itself, so it is cut at its bracket before a port is looked
  // for: "[::1]:8080" gives "::1".
  if (!authority.empty() && authority[0] == '[') return authority.substr(1, authority.find(']') - 1);
  return authority.substr(0, authority.find(':'));
}

// What the script or the detection says for `url`: a proxy list, or "" for
// none; nullopt when neither gives an answer, and the fixed settings hold.
std::optional<std::string> ScriptProxy(const std::string& url, bool detect, LPCWSTR script) {
  TInternetHandle session{
      WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
  if (!session.handle) return std::nullopt;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (script) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script;
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  const std::wstring address = WideText(url);
  if (!WinHttpGetProxyForUrl(session.handle, address.c_str(), &options, &info)) return std::nullopt;
  // Both texts are owned before the test below, so they are freed on either return.
  const TGlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
  // A direct connection is an answer too: the empty string, unlike nullopt, keeps SystemProxyFor
  // from going on to the fixed settings.
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || BypassesProxy(HostOf(url), bypass.Utf8()))
    return std::string();
  return proxy.Utf8();
}

}  // namespace

std::optional<std::string> SystemProxyFor(const std::string& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return std::string();
  const TGlobalText script(settings.lpszAutoConfigUrl), proxy(settings.lpszProxy),
      bypass(settings.lpszProxyBypass);
  // Only nullopt falls through to the fixed proxy; an empty `found` is returned as it is.
  if (settings.fAutoDetect || script.Get())
    if (std::optional<std::string> found = ScriptProxy(url, settings.fAutoDetect, script.Get())) return found;
  if (!proxy.Get() || BypassesProxy(HostOf(url), bypass.Utf8())) return std::string();
  return proxy.Utf8();
}
