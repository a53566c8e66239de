#include "engine/SecretMasking.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace {

constexpr const char* kMask = "***";
constexpr size_t kShortestMaskedSecret = 4;

bool EndsAuthority(char c) { return std::strchr("/?#\\\"' \t\r\n<>", c) != nullptr; }

// Built up in one pass over the text: a long text with many addresses (a
// hostile control-file value) must not cost time in proportion to its square.
std::string MaskUrlPasswords(const std::string& text) {
  std::string out;
  size_t copied = 0;
  for (size_t from = text.find("://"); from != std::string::npos; from = text.find("://", from)) {
    size_t start = from + 3;
    size_t end = start;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    std::string_view authority = std::string_view(text).substr(start, end - start);
    size_t at = authority.rfind('@');
    size_t colon = at == std::string_view::npos ? at : authority.substr(0, at).find(':');
    if (colon != std::string_view::npos) {
      out.append(text, copied, start + colon + 1 - copied);
      out += kMask;
      copied = start + at;
    }
    from = end;
  }
  if (copied == 0) return text;
  out.append(text, copied);
  return out;
}

void MaskAll(std::string& text, const std::string& secret) {
  if (secret.size() < kShortestMaskedSecret) return;
  size_t at = text.find(secret);
  if (at == std::string::npos) return;
  std::string out;
  size_t copied = 0;
  for (; at != std::string::npos; at = text.find(secret, at + secret.size())) {
    out.append(text, copied, at - copied);
    out += kMask;
    copied = at + secret.size();
  }
  out.append(text, copied);
  text = std::move(out);
}

}  // namespace

std::string MaskSecrets(const std::string& text, const std::vector<std::string>& secrets) {
  std::string masked = text;
  for (const auto& secret : secrets) MaskAll(masked, secret);
  return MaskUrlPasswords(masked);
}
