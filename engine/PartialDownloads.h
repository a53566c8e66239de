#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/ResumeRules.h"
#include "engine/TransferTempFile.h"

// Downloads cut off before their end, kept until a transfer of the same
// address finishes them. Each is two files named after a hash of its address:
// "WPRT<16 hex digits>.DAT" with the bytes and ".INF" with its TPartialRecord.
// The record is a side file rather than extended attributes because it works
// on every file system the temporary folder may be on (tmpfs has none for
// users before Linux 6.6) and the address it holds settles a hash collision.
//
// The names match neither a transfer's temporary files nor the files written
// beside a target, so no cleaner of those takes a kept part for stale; this
// store's own cleaners take only these names, and never a file that a
// transfer holds locked (one being kept or taken over at that moment).
class TPartialDownloads {
 public:
  // The store in `folder`, an existing folder.
  explicit TPartialDownloads(std::string folder);
  // The store in the private temporary folder; nullopt when that cannot be used.
  static std::optional<TPartialDownloads> Private();

  // Takes the part kept for `url` as a new temporary file in `temp_folder`,
  // with its record; null when there is none that can be used. Bytes past the
  // record's length (written after it, by a transfer that was killed) are cut
  // off; a part shorter than its record, or otherwise unusable, is removed;
  // one on another file system than `temp_folder` stays, and so does one that
  // another transfer holds.
  std::unique_ptr<TTransferTempFile> Claim(const std::string& url, const std::string& temp_folder,
                                           TPartialRecord& record);
  // Moves the closed `temp`, which holds record.length bytes, into the store
  // as the part of record.url. False when it cannot be kept (a record that
  // could not be read back, another file system): it is then still at
  // temp.Path(), which may have changed.
  bool Keep(TTransferTempFile& temp, const TPartialRecord& record);

  // While a download of `url` is written, its file is kept here as the part
  // (locked, so no cleaner or Claim takes it) and Note() records, whenever
  // more of it is on disk, how much: a transfer that is killed leaves a part
  // the next one can finish. False when `temp` cannot be moved here (another
  // file system, another transfer of `url` holding the name).
  bool Hold(TTransferTempFile& temp, const std::string& url);
  // Writes `record` in one step; false when it could not be.
  bool Note(const TPartialRecord& record);
  // Removes the record of `url`.
  void Forget(const std::string& url);

  // Removes parts kept longer than kMaxAge (or dated in the future by more
  // than a day: a clock set back) and halves of a part without the other.
  void RemoveExpired();
  // Removes every part whose address is not among `urls`.
  void RemoveAllExcept(const std::set<std::string>& urls);

  static bool IsPartialName(std::string_view name);
  static std::string DataName(std::string_view url);
  static std::string RecordName(std::string_view url);

  static constexpr std::chrono::hours kMaxAge{7 * 24};

 private:
  std::string folder_;  // ends in '/'
};

// The address a part is kept under: without its user information, which may
// hold a password or a token and is no part of which file it is.
std::string PartialDownloadKey(std::string_view url);

// Parts of addresses that the current release no longer names will never be
// finished: every part kept in the private temporary folder whose address is
// not among `urls` is removed. Nothing happens when that folder cannot be used.
void RemovePartialDownloadsExcept(const std::set<std::string>& urls);
