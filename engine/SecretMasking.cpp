#include "engine/SecretMasking.h"

#include <cstring>

namespace {

constexpr const char* kMask = "***";
constexpr size_t kShortestMaskedSecret = 4;

bool EndsAuthority(char c) { return std::strchr("/?#\\\"' \t\r\n<>", c) != nullptr; }

std::string MaskUrlPasswords(std::string text) {
  size_t from = 0;
  while ((from = text.find("://", from)) != std::string::npos) {
    size_t start = from + 3;
    size_t end = start;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    size_t at = text.rfind('@', end == start ? start : end - 1);
    if (at != std::string::npos && at >= start && at < end) {
      size_t colon = text.find(':', start);
      if (colon < at) {
        text.replace(colon + 1, at - colon - 1, kMask);
        end = colon + 1 + std::strlen(kMask) + (end - at);
      }
    }
    from = end;
  }
  return text;
}

void MaskAll(std::string& text, const std::string& secret) {
  if (secret.size() < kShortestMaskedSecret) return;
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + std::strlen(kMask)))
    text.replace(at, secret.size(), kMask);
}

}  // namespace

std::string MaskSecrets(const std::string& text, const std::vector<std::string>& secrets) {
  std::string masked = text;
  for (const auto& secret : secrets) MaskAll(masked, secret);
  return MaskUrlPasswords(std::move(masked));
}
