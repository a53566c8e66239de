/*
 * Checks a release folder by walking its control file and collecting each mismatch as a line of
 * text, so one run can report many problems. CheckRelease completes the base address and hands
 * over to TReleaseChecker, whose Run loads the control file and looks for a signature before the
 * separate checks start. Those share problems_, signed_, which turns some missing keys into
 * problems, and base_, which the first address may fill in; CheckFiles therefore runs before
 * CheckTexts.
 */
#include "tools/release/ReleaseCheck.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>

#include "engine/ControlFileIni.h"
#include "engine/DateTimeText.h"
#include "engine/ReleaseCrypto.h"
#include "engine/ReleaseFreshness.h"
#include "engine/ReleaseMetadata.h"
#include "engine/UpdateEngine.h"
#include "platform/AsciiText.h"
#include "platform/PathText.h"
#include "suite/KV7_installable_files_types.h"
#include "tools/release/ControlFileKeys.h"
#include "tools/release/PackageSorting.h"
#include "tools/release/ReleaseLayout.h"

namespace fs = std::filesystem;

namespace {

constexpr double kUnixEpochDayNumber = 25569.0;  // 1 January 1970

// Levenshtein distance without regard to ASCII case, kept in one row. Before its update row[j]
// holds the value for the previous prefix of a, and diagonal keeps the old left neighbour that has
// just been overwritten. For example, "filesise" against "filesize" needs one replacement and
// gives 1.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = ToLowerAscii(a.substr(i - 1, 1)) == ToLowerAscii(b.substr(j - 1, 1));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean X?)" for the nearest of `known` when it is a slip away.
std::string Suggestion(std::string_view written, std::span<const std::string_view> known) {
  std::string_view best;
  // Starting at 3 lets only distances of 0 to 2 win, and the strict comparison keeps the first of
  // equally near names.
  size_t distance = 3;
  for (std::string_view k : known)
    if (const size_t d = EditDistance(written, k); d < distance) distance = d, best = k;
  return best.empty() ? std::string() : " (did you mean " + std::string(best) + "?)";
}

// Serves for one Run, which moves the collected problems out of the object.
class TReleaseChecker {
 public:
  TReleaseChecker(const fs::path& folder, std::string base) : folder_(folder), base_(std::move(base)) {}

  std::vector<std::string> Run() {
    const fs::path control = folder_ / ControlFileName();
    std::error_code failed;
    // Without a control file there is nothing to check the rest against, so this problem is
    // returned alone.
    if (!fs::is_regular_file(control, failed)) return {ControlFileName() + ": not in the release folder"};
    // The size is tested before Open reads the file.
    if (fs::file_size(control, failed) > TControlFileIni::kMaxControlFileBytes)
      return {ControlFileName() + ": larger than the 64 MiB a client reads"};
    ini_ = TControlFileIni::Open(control);
    // The signature file's presence alone switches on the stricter checks; its contents are not
    // examined here.
    signed_ = fs::exists(folder_ / (ControlFileName() + std::string(kSignatureSuffix)), failed);
    CheckNames();
    CheckUpdate();
    if (signed_) CheckSignedClaims();
    CheckFiles();
    CheckTexts();
    return std::move(problems_);
  }

 private:
  void Problem(std::string text) { problems_.push_back(std::move(text)); }

  void CheckNames() {
    std::vector<std::string_view> sections;
    for (const TKnownSection& k : KnownControlFileSections()) sections.push_back(k.name);
    for (const IniFile::Section& s : ini_.Sections()) {
      const TKnownSection* known = FindKnownSection(s.name);
      // An unknown section is named once and its keys are skipped, as there is no key list to
      // compare them with.
      if (!known) {
        Problem("[" + std::string(s.name) + "]: no client reads this section" + Suggestion(s.name, sections));
        continue;
      }
      for (const IniFile::Entry& entry : s.entries) {
        const std::string_view key = entry.first;
        // Delta keys carry a number, so in file sections they are admitted by pattern instead of
        // by the fixed list.
        if (std::none_of(known->keys.begin(), known->keys.end(),
                         [&](std::string_view k) { return EqualsIgnoreAsciiCase(k, key); }) &&
            !(known->name == "file" && IsDeltaKey(key)))
          Problem("[" + std::string(s.name) + "] " + std::string(key) + ": no client reads this key" +
                  Suggestion(key, known->keys));
      }
    }
  }

  void CheckUpdate() {
    const TControlSection update = ini_.Section("update");
    const std::string date = update.ReadText("date"), time = update.ReadText("time");
    if (date.empty()) {
      // Without a date, a version, a positive size, a checksum other than -1 or an unconditional
      // entry can still make the release newer. One is enough, so the problem is named only when
      // all four are absent.
      if (update.ReadText("newversion").empty() && update.ReadInteger("newsize", 0) <= 0 &&
          update.ReadInteger("newchecksum", -1) == -1 && update.ReadText("unconditional").empty())
        Problem("[update]: no date, version, size or checksum, so no client finds the release newer");
      return;
    }
    if (!ParseDateText(date, "dd/mm/yyyy", "/")) {
      Problem("[update] date=" + date +
              ": not a date of the form dd/mm/yyyy, so no client finds the release newer");
      return;
    }
    if (!time.empty() && !ParseTimeText(time, ":"))
      Problem("[update] time=" + time + ": not a time of the form hh:nn");
    const bool utc = EqualsIgnoreAsciiCase(update.ReadText("timezone"), "UTC");
    const double release = ControlDateTime(date, time, {});
    // The current time must be on the same clock as the release time, or a time zone's offset
    // would look like a release from the future.
    const double now = Now(utc);
    // A minute's grace for a release checked as soon as it is made.
    if (release > now + 1.0 / (24 * 60))
      Problem("[update] date=" + date + (time.empty() ? "" : " time=" + time) + ": later than now" +
              (utc ? " in UTC" : " in local time") +
              ", so clients would take the release at every check until then");
  }

  void CheckSignedClaims() {
    const TControlSection update = ini_.Section("update");
    const std::string expires = update.ReadText("expires");
    // A missing and a malformed stamp share one message; only a stamp that parses is compared with
    // the clock.
    const std::optional<TUtcSeconds> until = ParseUtcStamp(expires);
    if (!until)
      Problem("[update] expires" + (expires.empty() ? std::string() : "=" + expires) +
              ": missing or not yyyy-mm-ddThh:mm:ssZ, so a client with the release key refuses the release; "
              "kvrelease sign writes it");
    else if (*until < UtcNow())
      Problem("[update] expires=" + expires +
              ": passed, so clients refuse the release as out of date; kvrelease resign renews it");
    for (const char* key : {"product", "channel"})
      if (update.ReadText(key).empty())
        Problem("[update] " + std::string(key) +
                ": missing, so a client with the release key refuses the release; kvrelease sign writes it");
  }

  // Gives the time as a day number whose fraction is the time of day. In UTC, 108000 seconds after
  // the epoch are 1.25 days, so the result is 25570.25. If the local conversion fails, the UTC
  // value is used.
  static double Now(bool utc) {
    const time_t whole = std::time(nullptr);
    if (utc) return kUnixEpochDayNumber + double(whole) / 86400;
    std::tm local{};
    if (!::localtime_r(&whole, &local)) return kUnixEpochDayNumber + double(whole) / 86400;
    // The tm structure counts years from 1900 and months from 0, so both are shifted. At 18:00 the
    // fraction added below is 64800 / 86400 = 0.75.
    const double day = EncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).value_or(0);
    return day + (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400;
  }

  void CheckFiles() {
    const int32_t count = ini_.ReadInteger("files", "count", 0);
    if (count <= 0) {
      Problem("[files] count: missing or not above 0, so the release names no file");
      return;
    }
    // Sections are expected as file1 up to the count without gaps; each one absent is named.
    for (int32_t n = 1; n <= count; ++n) CheckFile("file" + std::to_string(n), count);
    for (const IniFile::Section& s : ini_.Sections()) {
      const TKnownSection* known = FindKnownSection(s.name);
      // Dropping the four letters of "file" leaves the number: with count=3, file4 gives 4 and is
      // reported. A suffix that is no number counts as 0 and passes.
      if (known && known->name == "file" && ParseControlInteger(s.name.substr(4)).value_or(0) > count)
        Problem("[" + std::string(s.name) + "]: beyond [files] count=" + std::to_string(count) +
                ", so no client fetches it");
    }
  }

  void CheckFile(const std::string& section, int32_t count) {
    if (!ini_.HasSection(section)) {
      Problem("[" + section + "]: missing, though [files] count=" + std::to_string(count));
      return;
    }
    const TControlSection keys = ini_.Section(section);
    const std::optional<fs::path> file = ServedFile(section, "url", keys.ReadText("url"));
    // ServedFile has already named the problem, and the size, digest and package checks need the
    // file.
    if (!file) return;
    const std::string name = Utf8Path(file->filename());
    const uintmax_t size = fs::file_size(*file);
    // A size may be left out of an unsigned release, but one that is written must match. Text that
    // is no integer parses to nullopt and so counts as a mismatch.
    if (const std::optional<std::string> written = keys.Find("filesize");
        written && ParseControlInteger(*written) != std::optional<int32_t>(int32_t(size)))
      Problem("[" + section + "] filesize=" + *written + ": " + name + " has " + std::to_string(size) +
              " bytes");
    if (signed_ && !keys.Find("filesize"))
      Problem("[" + section + "] filesize: missing, so a client with the release key refuses the release");
    CheckDigest(section, keys.ReadText("sha256"), *file);
    const std::string target = keys.ReadText("targetdir");
    // Only a ZIP file bound for this folder, written with either slash, is opened to see what it
    // installs.
    if (EqualsIgnoreAsciiCase(ExtensionOf(name), ".zip") &&
        (EqualsIgnoreAsciiCase(target, "{TMP}\\Korvl") || EqualsIgnoreAsciiCase(target, "{TMP}/Korvl")))
      CheckPackage(section, *file);
    CheckDeltas(section, keys);
  }

  // Each delta offered beside the package is served with its size and digest.
  void CheckDeltas(const std::string& section, const TControlSection& keys) {
    // Numbers run from 1 and the first missing address ends the loop: with delta1url and delta3url
    // only, delta3 is not reached.
    for (int n = 1;; ++n) {
      const std::string key = "delta" + std::to_string(n);
      const std::optional<std::string> address = keys.Find(key + "url");
      if (!address) return;
      const std::optional<fs::path> file = ServedFile(section, (key + "url").c_str(), *address);
      // A delta without its file does not stop the check of the next one.
      if (!file) continue;
      const uintmax_t size = fs::file_size(*file);
      // Unlike the package's own size, a delta's size is required whether or not the release is
      // signed.
      if (ParseControlInteger(keys.ReadText(key + "filesize")) != std::optional<int32_t>(int32_t(size)))
        Problem("[" + section + "] " + key + "filesize: missing or not the " + std::to_string(size) +
                " bytes of " + Utf8Path(file->filename()));
      const std::string actual = FileSha256Hex(Utf8Path(*file)).value_or("");
      if (!EqualsIgnoreAsciiCase(keys.ReadText(key + "sha256"), actual))
        Problem("[" + section + "] " + key + "sha256: missing or not the sha256 of " +
                Utf8Path(file->filename()) + ", " + actual + ", so no client takes the delta");
    }
  }

  // The file a key's address serves, found in the folder; nullopt with the problem named.
  std::optional<fs::path> ServedFile(const std::string& section, const char* key,
                                     const std::string& address) {
    const std::string where = "[" + section + "] " + key;
    if (address.empty()) {
      Problem(where + ": missing");
      return std::nullopt;
    }
    // A query or fragment is no part of the file name: "a/b.zip?x=1" becomes "a/b.zip". With
    // neither present, find_first_of returns npos and substr keeps everything.
    const std::string path = address.substr(0, address.find_first_of("?#"));
    // Without a given base, the folder of the first address becomes it: "a/b.zip" gives "a/". With
    // no slash, npos + 1 wraps to 0, base_ stays empty and the next address is tried.
    if (base_.empty()) base_ = path.substr(0, path.rfind('/') + 1);
    // An address outside the base is reported, yet the file is still looked up by name so that its
    // size and digest get checked.
    if (!address.starts_with(base_))
      Problem(where + "=" + address + ": outside the release's address " + base_);
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    const fs::path file = folder_ / PathFromUtf8(name);
    std::error_code failed;
    if (name.empty() || !fs::is_regular_file(file, failed)) {
      Problem(where + "=" + address + ": " + name + " is not in the release folder");
      return std::nullopt;
    }
    return file;
  }

  void CheckDigest(const std::string& section, const std::string& written, const fs::path& file) {
    const std::string name = Utf8Path(file.filename());
    if (written.empty()) {
      if (signed_)
        Problem("[" + section + "] sha256: missing, so a client with the release key refuses the release");
      return;
    }
    // A file that cannot be hashed gives empty text, which differs from the written digest and is
    // reported as a mismatch.
    const std::string actual = FileSha256Hex(Utf8Path(file)).value_or("");
    if (!EqualsIgnoreAsciiCase(written, actual))
      Problem("[" + section + "] sha256: does not match " + name + ", whose sha256 is " + actual);
  }

  void CheckPackage(const std::string& section, const fs::path& file) {
    const std::string name = Utf8Path(file.filename());
    int code = 0;
    zip_t* zip = zip_open(Utf8Path(file).c_str(), ZIP_RDONLY, &code);
    if (!zip) {
      Problem("[" + section + "] " + name + ": not a ZIP archive a client can unpack");
      return;
    }
    bool installs = false;
    // One entry that would be installed is enough, so the loop stops at the first.
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0) && !installs; ++i) {
      zip_stat_t stat;
      if (zip_stat_index(zip, zip_uint64_t(i), 0, &stat) != 0 || !stat.name) continue;
      // The rule that sorts files into packages decides here too; entries without contents, such
      // as folders, do not count.
      installs = stat.size > 0 && ChoosePackage(BareName(stat.name)).package.has_value();
    }
    // Closes the archive without writing anything back.
    zip_discard(zip);
    if (!installs)
      Problem("[" + section + "] " + name + ": installs nothing, so a client counts it as failed");
  }

  void CheckTexts() {
    for (const IniFile::Section& s : ini_.Sections()) {
      const TKnownSection* known = FindKnownSection(s.name);
      // Only sections whose known name matches with any suffix are taken as texts here.
      if (!known || known->match != TKnownSection::any_suffix) continue;
      const std::string section(s.name);
      const TControlSection keys = ini_.Section(section);
      const std::string address = keys.ReadText("file");
      // A text section without a file has no size or digest to check.
      if (address.empty()) continue;
      const std::optional<fs::path> file = ServedFile(section, "file", address);
      if (!file) continue;
      const uintmax_t size = fs::file_size(*file);
      if (size > TUpdateEngine::kMaxTextBytes)
        Problem("[" + section + "] file=" + address + ": " + Utf8Path(file->filename()) + " has " +
                std::to_string(size) + " bytes, more than the 16 MiB a client shows");
      CheckDigest(section, keys.ReadText("sha256"), *file);
    }
  }

  fs::path folder_;
  // Comes from the caller or from the first address with a slash; later addresses are held against
  // it.
  std::string base_;
  TControlFileIni ini_;
  bool signed_ = false;
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> CheckRelease(const fs::path& release_folder, std::string base_url) {
  // The closing slash keeps a sibling folder from passing the prefix test: "host/rel" would also
  // match "host/rel2/a.zip", "host/rel/" does not.
  if (!base_url.empty() && !base_url.ends_with('/')) base_url += '/';
  return TReleaseChecker(release_folder, std::move(base_url)).Run();
}
