#include "engine/SecretMasking.h"

#include <algorithm>
#include <cstring>

#include "platform/AsciiText.h"

namespace {

constexpr const char* kMask = "***";
constexpr size_t kShortestMaskedAnywhere = 4;
// No word in it is shorter than kShortestMaskedAnywhere, so masking leaves it whole.
constexpr const char* kWithheldReply = "(server reply withheld: contains password)";

// Where an address's authority ends inside a longer text.
bool EndsAuthorityInText(char c) { return std::strchr("/?#\\\"' \t\r\n<>", c) != nullptr; }

// The user information of an address ("user:password" of "scheme://user:password@host/"):
// the authority ends at the path, query or fragment, and the last '@' in it
// ends the user information. npos start when there is none.
struct UserInfo {
  size_t start = std::string_view::npos, end = 0;  // end: the position of its '@'
};

UserInfo FindUserInfo(std::string_view address) {
  size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return {};
  size_t start = scheme + 3;
  std::string_view authority = address.substr(start, address.find_first_of("/?#\\", start) - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  return {start, start + at};
}

// Built up in one pass over the text: a long text with many addresses (a
// hostile control-file value) must not cost time in proportion to its square.
std::string MaskUrlPasswords(const std::string& text) {
  std::string out;
  size_t copied = 0;
  for (size_t from = text.find("://"); from != std::string::npos; from = text.find("://", from)) {
    size_t start = from + 3;
    size_t end = start;
    while (end < text.size() && !EndsAuthorityInText(text[end])) ++end;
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

// Letters and digits, and every byte of a non-ASCII character (mostly letters).
bool IsWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
}

// Whether the secret found at `at` is masked: a short one only where no
// letter or digit of the text runs on from it.
bool IsMaskedOccurrence(std::string_view text, size_t at, std::string_view secret) {
  if (secret.size() >= kShortestMaskedAnywhere) return true;
  const size_t end = at + secret.size();
  const bool glued_before = at > 0 && IsWordByte(secret.front()) && IsWordByte(text[at - 1]);
  const bool glued_after = end < text.size() && IsWordByte(secret.back()) && IsWordByte(text[end]);
  return !glued_before && !glued_after;
}

void MaskAll(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  // Folding keeps every byte where it is, so positions in the folded text are positions in the text.
  const std::string folded_text = ToLowerAscii(text), folded = ToLowerAscii(secret);
  std::string out;
  size_t copied = 0;
  for (size_t at = folded_text.find(folded); at != std::string::npos;) {
    if (!IsMaskedOccurrence(folded_text, at, folded)) {
      at = folded_text.find(folded, at + 1);
      continue;
    }
    out.append(text, copied, at - copied);
    out += kMask;
    copied = at + folded.size();
    at = folded_text.find(folded, copied);
  }
  if (copied == 0) return;
  out.append(text, copied);
  text = std::move(out);
}

bool StartsWithReplyCode(const std::string& reply) {
  auto digit = [&](size_t i) { return reply[i] >= '0' && reply[i] <= '9'; };
  return reply.size() >= 3 && digit(0) && digit(1) && digit(2) &&
         (reply.size() == 3 || reply[3] == ' ' || reply[3] == '-');
}

}  // namespace

std::string AddressForDisplay(std::string_view address) {
  UserInfo info = FindUserInfo(address);
  if (info.start == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, info.start)) + std::string(address.substr(info.end + 1));
}

std::pair<std::string, std::string> AddressCredentials(std::string_view address) {
  UserInfo info = FindUserInfo(address);
  if (info.start == std::string_view::npos) return {};
  std::string_view user_info = address.substr(info.start, info.end - info.start);
  size_t colon = user_info.find(':');
  if (colon == std::string_view::npos) return {std::string(user_info), {}};
  return {std::string(user_info.substr(0, colon)), std::string(user_info.substr(colon + 1))};
}

std::string MaskSecrets(const std::string& text, const std::vector<std::string>& secrets) {
  // Longest first: a secret inside a longer one must not leave the rest of that one standing.
  std::vector<std::string> ordered = secrets;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string masked = text;
  for (const auto& secret : ordered) MaskAll(masked, secret);
  return MaskUrlPasswords(masked);
}

std::string ScreenServerReply(const std::string& reply, const std::vector<std::string>& secrets) {
  const std::string folded = ToLowerAscii(reply);
  size_t first = std::string::npos;
  for (const auto& secret : secrets)
    if (!secret.empty() && secret.size() < kShortestMaskedAnywhere)
      first = std::min(first, folded.find(ToLowerAscii(secret)));
  if (first == std::string::npos) return MaskSecrets(reply, secrets);
  if (StartsWithReplyCode(reply) && first > 3) return reply.substr(0, 3) + " " + kWithheldReply;
  return kWithheldReply;
}
