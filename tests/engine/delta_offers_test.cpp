// The deltas a control file's section offers: only those whose digest can be
// checked and whose bases are well formed are taken, in their order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ControlFileIni.h"
#include "engine/DeltaOffers.h"

namespace {

// Both have the 64 digits a sha256 in hex takes, so they pass as well-formed digests; they differ
// so that a base's digest mistaken for the offer's own would show.
const std::string kSha(64, 'a'), kOther(64, 'b');

// Puts the keys under [file1] and reads that section back. The callback wraps each address in
// angle brackets, so an expected "<a>" proves that the offer's URL is the callback's answer, not
// the raw key.
std::vector<TDeltaOffer> Offers(const std::string& keys) {
  const TControlFileIni ini = TControlFileIni::FromBytes("[file1]\n" + keys);
  return ReadDeltaOffers(ini.Section("file1"), [](const std::string& url) { return "<" + url + ">"; });
}

TEST(DeltaOffers, OnlyOffersWhoseDigestAndBasesCanBeCheckedAreTaken) {
  struct Case {
    const char* what;
    std::string keys;
    std::vector<std::string> urls;  // of the offers taken
  };
  // A complete offer on its own. The base cases add one bad line to it, so an empty result can
  // only be due to that line. An incomplete first offer does not end the reading, but an absent
  // number does: delta3 is not reached without delta2.
  const std::string one = "delta1url=a\ndelta1sha256=" + kSha + "\n";
  const Case cases[] = {
      {"none", "url=p\n", {}},
      {"one", one, {"<a>"}},
      {"without a digest", "delta1url=a\n", {}},
      {"a digest too short", "delta1url=a\ndelta1sha256=abc\n", {}},
      {"a base without its name", one + "delta1base1=" + kSha + "\n", {}},
      {"a base whose digest is no digest", one + "delta1base1=" + std::string(64, 'z') + " a.exe\n", {}},
      {"the second taken after the first left out",
       "delta1url=a\ndelta2url=b\ndelta2sha256=" + kOther + "\n",
       {"<b>"}},
      {"numbers after a gap are not read", one + "delta3url=c\ndelta3sha256=" + kOther + "\n", {"<a>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> urls;
    for (const TDeltaOffer& offer : Offers(c.keys)) urls.push_back(offer.URL);
    EXPECT_EQ(urls, c.urls);
  }
}

TEST(DeltaOffers, EachOfferKeepsItsSizeDigestAndBasesWithNamesOfBlanks) {
  // A base's value is its digest, one blank, then the name up to the end of the line, so the blank
  // inside "read me.txt" belongs to the name.
  const auto offers =
      Offers("delta1url=a\ndelta1filesize=1234\ndelta1sha256=" + kSha + "\ndelta1base1=" + kOther +
             " Korvel7.exe\ndelta1base2=" + kSha + " read me.txt\n");
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].FileSize, 1234);
  EXPECT_EQ(offers[0].Sha256, kSha);
  ASSERT_EQ(offers[0].Bases.size(), 2u);
  EXPECT_EQ(offers[0].Bases[0].name, "Korvel7.exe");
  EXPECT_EQ(offers[0].Bases[0].sha256, kOther);
  EXPECT_EQ(offers[0].Bases[1].name, "read me.txt");
}

}  // namespace
