/*
 * Answers which sections and keys of a control file are known, from constant tables of names. A
 * section's name is looked up by FindKnownSection, which tries the table's rows in order and
 * compares the prefix without regard to ASCII case, then judges what follows it by the row's match
 * kind. The row found carries the list of plain keys for that section. Delta keys carry numbers
 * and so cannot be listed; IsDeltaKey recognises them by their form instead.
 */
#include "tools/release/ControlFileKeys.h"

#include <algorithm>

#include "platform/AsciiText.h"

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kUpdate[] = {"date"sv,        "time"sv,          "timezone"sv,   "localversion"sv,
                                        "descr"sv,       "unconditional"sv, "newversion"sv, "newsize"sv,
                                        "newchecksum"sv, "signature"sv,     "expires"sv,    "downgrade"sv,
                                        "product"sv,     "channel"sv};
constexpr std::string_view kFiles[] = {"count"sv};
constexpr std::string_view kFile[] = {"url"sv,         "targetdir"sv,     "descr"sv,      "filesize"sv,
                                      "sha256"sv,      "localversion"sv,  "newversion"sv, "newsize"sv,
                                      "newchecksum"sv, "customversion"sv, "date"sv,       "time"sv,
                                      "compressed"sv,  "mandatory"sv,     "preselect"sv,  "hidden"sv};
constexpr std::string_view kAction[] = {"msg"sv,           "query"sv,     "showURL"sv,        "htmldlg"sv,
                                        "htmldlgsha256"sv, "runbefore"sv, "runbeforeparam"sv, "runafter"sv,
                                        "runafterparam"sv, "updateURL"sv};
constexpr std::string_view kApplication[] = {"appupdate"sv, "appname"sv, "appparam"sv, "appcomps"sv,
                                             "silentrestart"sv};
constexpr std::string_view kCustom[] = {"validatemsg"sv, "validateparam"sv, "processmsg"sv, "processparam"sv};
constexpr std::string_view kWhatsNew[] = {"file"sv, "sha256"sv, "caption"sv, "okbtn"sv, "cancelbtn"sv};
constexpr std::string_view kEula[] = {"file"sv,  "sha256"sv, "caption"sv,
                                      "okbtn"sv, "accept"sv, "notaccept"sv};

// The addresses are written out one by one, so url16 is known and url17 is not.
constexpr std::string_view kMirrors[] = {"count"sv, "url1"sv,  "url2"sv,  "url3"sv,  "url4"sv,  "url5"sv,
                                         "url6"sv,  "url7"sv,  "url8"sv,  "url9"sv,  "url10"sv, "url11"sv,
                                         "url12"sv, "url13"sv, "url14"sv, "url15"sv, "url16"sv};

// The "file" and "files" rows do not collide: for "files" the numbered row is left with "s", which
// is no digit, and for "file1" the exact row does not fit.
constexpr TKnownSection kSections[] = {
    {"update", TKnownSection::exact, kUpdate},
    {"files", TKnownSection::exact, kFiles},
    {"file", TKnownSection::numbered, kFile},
    {"action", TKnownSection::exact, kAction},
    {"application", TKnownSection::exact, kApplication},
    {"custom", TKnownSection::exact, kCustom},
    {"whatsnew", TKnownSection::any_suffix, kWhatsNew},
    {"eula", TKnownSection::any_suffix, kEula},
    {"mirrors", TKnownSection::exact, kMirrors},
};

// The length test comes first because substr throws when it starts beyond the end of a shorter
// name.
bool Matches(const TKnownSection& known, std::string_view name) {
  if (name.size() < known.name.size() ||
      !EqualsIgnoreAsciiCase(name.substr(0, known.name.size()), known.name))
    return false;
  const std::string_view rest = name.substr(known.name.size());
  switch (known.match) {
    case TKnownSection::exact:
      return rest.empty();
    // Needs at least one digit and nothing else: "file12" fits, "file" and "file1a" do not.
    case TKnownSection::numbered:
      return !rest.empty() &&
             std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    // An empty suffix counts too, so the plain "whatsnew" fits as well as one with a language.
    case TKnownSection::any_suffix:
      return true;
  }
  return false;
}

}  // namespace

std::span<const TKnownSection> KnownControlFileSections() { return kSections; }

// The pointer leads into the constant table, so it stays valid for the whole run and is not to be
// freed.
const TKnownSection* FindKnownSection(std::string_view name) {
  for (const TKnownSection& known : kSections)
    if (Matches(known, name)) return &known;
  return nullptr;
}

bool IsDeltaKey(std::string_view key) {
  // Gives the position after the run of digits starting at `from`, or `from` itself when there is
  // none.
  const auto digits = [&](size_t from) {
    size_t end = from;
    while (end < key.size() && key[end] >= '0' && key[end] <= '9') ++end;
    return end;
  };
  if (key.size() < 5 || !EqualsIgnoreAsciiCase(key.substr(0, 5), "delta")) return false;
  const size_t after = digits(5);
  // "deltaurl" ends here, as the delta's number is required; its value is not checked.
  if (after == 5) return false;
  const std::string_view rest = key.substr(after);
  if (EqualsIgnoreAsciiCase(rest, "url") || EqualsIgnoreAsciiCase(rest, "filesize") ||
      EqualsIgnoreAsciiCase(rest, "sha256"))
    return true;
  // At least one character must follow "base", so "delta1base" is refused.
  if (rest.size() < 5 || !EqualsIgnoreAsciiCase(rest.substr(0, 4), "base")) return false;
  // The digits must reach the end: in "delta1base2x" they stop at 11 of 12 characters, so it is no
  // delta key.
  return digits(after + 4) == key.size();
}
