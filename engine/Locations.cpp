// Location prefixes, the temporary folder, and the names derived from URLs.
#include <cctype>

#include "engine/PrefixScan.h"
#include "engine/UpdateEngine.h"
#include "platform/AsciiText.h"
#include "platform/KnownFolders.h"
#include "platform/PathRoutines.h"
#include "platform/PrivateTempFolder.h"
#include "platform/ProcessInfo.h"

namespace {

// Text without `c` comes back whole, which lets URLtoFile chain the cuts without checking which
// separators are present.
std::string AfterLast(const std::string& text, char c) {
  size_t at = text.rfind(c);
  return at == std::string::npos ? text : text.substr(at + 1);
}

// Credentials in a URL's user information: everything but the unreserved and
// sub-delimiter characters is percent-encoded, so a "@", ":" or "/" in them
// cannot move the request to another host.
std::string EscapeUserInfo(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-._~!$&'()*+,;=").find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else {
      out += '%';
      // The unsigned char in the loop keeps both indexes within 0 to 15, also for bytes above 127;
      // "@" is 0x40 and becomes "%40".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Names match exactly, in upper case. An unknown name leaves `s` as the caller passed it, and
// ExpandPrefixes passes an empty string.
void TUpdateEngine::ConvertPrefix(const std::string& prefix, std::string& s) {
  if (prefix == "WIN")
    s = WindowsFolder();
  else if (prefix == "SYS")
    s = SystemFolder();
  else if (prefix == "APP")
    s = OwnExecutableFolder();
  else if (prefix == "TMP")
    s = WinTempDir();
  else if (prefix == "DOC")
    s = GetShellFolder(CSIDL_PERSONAL);
  else if (prefix == "PF")
    s = GetEnvVar("ProgramFiles");
  else if (prefix == "LAD")
    s = GetShellFolder(CSIDL_LOCAL_APPDATA);
  else if (prefix == "APPDATA")
    s = GetShellFolder(CSIDL_COMMON_APPDATA);
  s = NormalizePrefixFolder(s);
}

std::string TUpdateEngine::ExpandPrefixes(const std::string& Text) {
  std::string text = Text;
  // The handler sees the text before the built-in scan, so it can replace prefixes of its own or
  // add ones that are then expanded.
  if (OnConvertPrefix) OnConvertPrefix(*this, text);
  text = ScanLocationPrefixes(text, [this](const std::string& name) {
    std::string folder;
    ConvertPrefix(name, folder);
    return folder;
  });
  return UsePlatformSeparators(std::move(text));
}

std::string TUpdateEngine::URLtoFile(const std::string& url) {
  std::string name = AfterLast(AfterLast(AfterLast(url, '/'), '\\'), '?');
  if (OnFileNameFromURL) OnFileNameFromURL(*this, url, name);
  return name;
}

std::string TUpdateEngine::URLToDomain(const std::string& url) {
  std::string rest = url;
  size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest.erase(0, scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  return rest.substr(0, rest.find('\\'));
}

std::string TUpdateEngine::MakeProxyUrl(const std::string& url, const std::string& proxyuser,
                                        const std::string& proxypwd) {
  // The scheme is compared without regard to case and rebuilt in lower case; any other scheme, or
  // an empty user, returns the address unchanged.
  if (proxyuser.empty() || ToUpperAscii(url.substr(0, 7)) != "HTTP://") return url;
  return "http://" + EscapeUserInfo(proxyuser) + ":" + EscapeUserInfo(proxypwd) + "@" + url.substr(7);
}

std::string TUpdateEngine::HandOverFolder() const {
  return UseWinTempDir ? WinTempDir() : WithTrailingDelimiter(TempDirectory);
}

std::string TUpdateEngine::WinTempDir() const {
  return WithTrailingDelimiter(UseWinTempDir ? PrivateTempFolder() : TempDirectory);
}
