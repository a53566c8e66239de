/*
 * Reads the numbered delta offers of a control file section into a list in file order. Each number
 * is parsed as one offer with its bases, and a malformed offer is dropped whole while the reading
 * goes on with the next number.
 */
#include "engine/DeltaOffers.h"

#include "engine/ReleaseCrypto.h"

namespace {

// A count beyond these is no real release.
constexpr int kMaxOffers = 64;
constexpr int kMaxBases = 100'000;

std::optional<TDeltaBase> ParseBase(const std::string& value) {
  // 64 hex digits, a space and at least one character of name make 66, which also keeps the index
  // 64 in range.
  if (value.size() < 66 || value[64] != ' ' || !IsSha256Hex(std::string_view(value).substr(0, 64)))
    return std::nullopt;
  return TDeltaBase{value.substr(65), value.substr(0, 64)};
}

std::optional<TDeltaOffer> ReadOffer(const TControlSection& section, const std::string& key,
                                     const std::function<std::string(const std::string&)>& expand) {
  TDeltaOffer offer;
  offer.URL = expand(section.ReadText(key + "url"));
  offer.FileSize = section.ReadInteger(key + "filesize", 0);
  offer.Sha256 = section.ReadText(key + "sha256");
  if (offer.URL.empty() || !IsSha256Hex(offer.Sha256)) return std::nullopt;
  for (int m = 1; m <= kMaxBases; ++m) {
    // The first missing number ends the list: with base1 and base3 present, only base1 is read.
    const std::optional<std::string> value = section.Find(key + "base" + std::to_string(m));
    if (!value) break;
    const std::optional<TDeltaBase> base = ParseBase(*value);
    if (!base) return std::nullopt;
    offer.Bases.push_back(*base);
  }
  return offer;
}

}  // namespace

std::vector<TDeltaOffer> ReadDeltaOffers(const TControlSection& section,
                                         const std::function<std::string(const std::string&)>& expand) {
  std::vector<TDeltaOffer> offers;
  for (int n = 1; n <= kMaxOffers; ++n) {
    const std::string key = "delta" + std::to_string(n);
    // Only an absent key ends the offers; an empty address is left to ReadOffer to refuse.
    if (!section.Find(key + "url")) break;
    if (std::optional<TDeltaOffer> offer = ReadOffer(section, key, expand))
      offers.push_back(std::move(*offer));
  }
  return offers;
}
