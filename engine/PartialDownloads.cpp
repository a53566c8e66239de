#include "engine/PartialDownloads.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <system_error>

#include "engine/SecretMasking.h"
#include "platform/AtomicFile.h"
#include "platform/FileBytes.h"
#include "platform/FileIO.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "platform/PrivateTempFolder.h"
#include "platform/StaleTempFiles.h"

namespace {

// Both endings must have the same length: IsPartialName and RemoveExpired measure either one by
// kData.
constexpr std::string_view kPrefix = "WPRT", kData = ".DAT", kRecord = ".INF";
constexpr size_t kHashDigits = 16;
constexpr uintmax_t kMaxRecordBytes = 64 * 1024;
constexpr std::chrono::hours kClockSlack{24};

// FNV-1a: a name, not a secret; the record's address settles a collision.
std::string AddressHash(std::string_view url) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : url) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char text[kHashDigits + 1];
  // Zero padding and upper case give exactly the 16 digits that IsPartialName accepts; another
  // format would hide the files from the sweeps.
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(h));
  return text;
}

// The hash part of a store name.
std::string_view HashOf(std::string_view name) { return name.substr(kPrefix.size(), kHashDigits); }

// A missing, unreadable or malformed record gives nullopt alike, and callers treat each as no
// record.
std::optional<TPartialRecord> ReadRecord(const std::string& path) {
  const auto text = ReadFileBounded(PathFromUtf8(path), kMaxRecordBytes);
  return text ? ParsePartialRecord(*text) : std::nullopt;
}

// A record's file older than the longest keep, or written "tomorrow".
bool Expired(const std::string& record_path) {
  const std::optional<TFileInfo> info = PathInfo(record_path);
  if (!info) return true;
  const auto written = std::chrono::system_clock::from_time_t(info->write_time);
  const auto now = std::chrono::system_clock::now();
  return now - written > TPartialDownloads::kMaxAge || written - now > kClockSlack;
}

}  // namespace

TPartialDownloads::TPartialDownloads(std::string folder) : folder_(std::move(folder)) {
  if (folder_.empty() || !IsPathDelimiter(folder_.back())) folder_ += '/';
}

std::optional<TPartialDownloads> TPartialDownloads::Private() {
  try {
    return TPartialDownloads(PrivateTempFolder());
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// HashOf relies on this check: a name shorter than the prefix would make its substr throw.
bool TPartialDownloads::IsPartialName(std::string_view name) {
  const size_t size = kPrefix.size() + kHashDigits + kData.size();
  if (name.size() != size || name.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string_view end = name.substr(size - kData.size());
  if (end != kData && end != kRecord) return false;
  for (char c : HashOf(name))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string TPartialDownloads::DataName(std::string_view url) {
  return std::string(kPrefix) + AddressHash(url) + std::string(kData);
}

std::string TPartialDownloads::RecordName(std::string_view url) {
  return std::string(kPrefix) + AddressHash(url) + std::string(kRecord);
}

std::unique_ptr<TTransferTempFile> TPartialDownloads::Claim(const std::string& url,
                                                            const std::string& temp_folder,
                                                            TPartialRecord& record) {
  const std::string data = folder_ + DataName(url), info = folder_ + RecordName(url);
  TFileInfo opened;
  TFileHandle file = OpenLockedTempFile(data, &opened);
  if (!file) {
    // Held by another transfer that is keeping or taking it right now.
    if (errno == EWOULDBLOCK) return nullptr;
    if (errno == ENOENT) RemoveFile(info);
    return nullptr;
  }
  const auto kept = ReadRecord(info);
  if (!kept || kept->url != url || int64_t(opened.size) < kept->length ||
      (int64_t(opened.size) > kept->length && !TruncateFile(file.Get(), kept->length))) {
    RemoveLockedFile(file.Get(), data);
    RemoveFile(info);
    return nullptr;
  }
  auto temp = TTransferTempFile::TakeOver(temp_folder, std::move(file), data);
  if (!temp) return nullptr;
  RemoveFile(info);
  record = *kept;
  return temp;
}

bool TPartialDownloads::Keep(TTransferTempFile& temp, const TPartialRecord& record) {
  // Only what can be read back is worth keeping.
  const std::string text = PartialRecordText(record);
  if (ParsePartialRecord(text) != record) return false;
  // The bytes first, still locked: a cleaner meanwhile sees a part without
  // its record but leaves it, as its lock is held.
  if (!temp.MoveOut(folder_ + DataName(record.url))) return false;
  return Note(record);
}

bool TPartialDownloads::Hold(TTransferTempFile& temp, const std::string& url) {
  return temp.MoveInto(folder_, DataName(url));
}

bool TPartialDownloads::Note(const TPartialRecord& record) {
  try {
    WriteFileAtomically(PathFromUtf8(folder_ + RecordName(record.url)), PartialRecordText(record));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void TPartialDownloads::Forget(const std::string& url) { RemoveFile(folder_ + RecordName(url)); }

void TPartialDownloads::RemoveExpired() {
  RemoveStaleTempFiles(folder_, [this](std::string_view name) {
    if (!IsPartialName(name)) return false;
    const std::string hash(HashOf(name));
    const std::string info = folder_ + std::string(kPrefix) + hash + std::string(kRecord);
    if (name.substr(name.size() - kData.size()) == kData) return Expired(info);
    return Expired(info) || !PathExists(folder_ + std::string(kPrefix) + hash + std::string(kData));
  });
}

// `urls` must hold addresses in the form the records store, as they are compared as plain text. An
// empty set dooms every pair.
void TPartialDownloads::RemoveAllExcept(const std::set<std::string>& urls) {
  std::map<std::string, bool, std::less<>> doomed;  // by hash, decided once for both halves
  RemoveStaleTempFiles(folder_, [&](std::string_view name) {
    if (!IsPartialName(name)) return false;
    const std::string hash(HashOf(name));
    auto it = doomed.find(hash);
    if (it == doomed.end()) {
      const auto kept = ReadRecord(folder_ + std::string(kPrefix) + hash + std::string(kRecord));
      // The verdict is remembered because removing one half could otherwise change what is read
      // for the other. No readable record means doomed.
      it = doomed.emplace(hash, !kept || !urls.contains(kept->url)).first;
    }
    return it->second;
  });
}

std::string PartialDownloadKey(std::string_view url) { return AddressForDisplay(url); }

void RemovePartialDownloadsExcept(const std::set<std::string>& urls) {
  std::set<std::string> keys;
  for (const std::string& url : urls) keys.insert(PartialDownloadKey(url));
  // When the private folder cannot be had, nothing is removed and no error is raised.
  if (auto store = TPartialDownloads::Private()) store->RemoveAllExcept(keys);
}
