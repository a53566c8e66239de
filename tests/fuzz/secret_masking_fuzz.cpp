// Masking, reply screening and the shown form of addresses on arbitrary text.
// The first line is the secret; the rest is the text (a status text, a
// server's reply, an address).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/SecretMasking.h"
#include "platform/AsciiText.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool Holds(const std::string& text, const std::string& secret) {
  return ToLowerAscii(text).find(ToLowerAscii(secret)) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string secret(input.substr(0, newline == std::string_view::npos ? 0 : newline));
  std::string text(newline == std::string_view::npos ? input : input.substr(newline + 1));

  // A secret without '*' cannot be put together from the masks.
  const bool plain = !secret.empty() && secret.find('*') == std::string::npos;
  std::string masked = MaskSecrets(text, {secret});
  if (plain && secret.size() >= 4) Check(!Holds(masked, secret));
  std::string reply = ScreenServerReply(text, {secret});
  if (plain && reply.find("(server reply withheld: contains password)") == std::string::npos)
    Check(!Holds(reply, secret));

  std::string shown = AddressForDisplay(text);
  Check(shown.size() <= text.size());
  if (size_t scheme = shown.find("://"); scheme != std::string::npos) {
    std::string_view rest = std::string_view(shown).substr(scheme + 3);
    Check(rest.substr(0, rest.find_first_of("/?#\\")).find('@') == std::string_view::npos);
  }
  auto [user, password] = AddressCredentials(text);
  Check(user.size() + password.size() <= text.size());
  return 0;
}
