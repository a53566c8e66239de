#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/PartialDownloads.h"
#include "engine/ResumeRules.h"
#include "engine/TransferTempFile.h"

class THttpRequest;

// One HTTP(S) download's part in resuming. It takes over what an earlier
// transfer of the same address kept, has the request ask for the rest, judges
// the answer, and keeps what this transfer received when it is cut off (a lost
// connection, a Stop), so that the next one can finish it. Nothing is kept
// after a failing status, of an answer without a validator or a length, or of
// a length beyond the one announced.
class TDownloadResume {
 public:
  // Clears the store of expired parts and claims the one of `url` as a
  // temporary file of `temp_folder`.
  TDownloadResume(const std::string& url, const std::string& temp_folder);
  // A claimed part that no answer decided about (no answer came, the login
  // was cancelled) goes back to the store as it was.
  ~TDownloadResume();
  TDownloadResume(const TDownloadResume&) = delete;
  TDownloadResume& operator=(const TDownloadResume&) = delete;

  // Header lines for the request: the range after the claimed part while there is one.
  std::string RequestHeaders() const;
  // Takes the final answer to the request (after any login). False when the
  // request is to be made again without a range: the claimed part does not
  // fit the answer and is gone. Otherwise the claimed part is either continued
  // (Appending) or gone, and the answer is noted for keeping.
  bool Accept(const THttpRequest& answer);

  bool Appending() const { return appending_; }
  // Bytes already in the file the answer continues; 0 when it starts anew.
  int64_t Start() const { return appending_ ? claimed_record_.length : 0; }
  // The whole file's length, given the length the answer announced.
  int64_t WholeSize(int64_t announced) const { return appending_ ? claimed_record_.total : announced; }
  // The claimed part to append to; null unless Appending.
  std::unique_ptr<TTransferTempFile> TakeFile();

  // Has `temp`, the file the answer is written into, kept as the part while
  // it is written, with a record of what is on disk, so that a transfer that
  // is killed leaves what it had for the next one. Nothing where the answer
  // cannot be resumed. The record goes with this object unless Keep() kept it.
  void Hold(TTransferTempFile& temp);
  // The download in `temp` is complete: nothing of it is kept, and the file
  // goes back to where it was written.
  void Release(TTransferTempFile& temp);
  // Keeps `temp`, closed and holding `have` bytes of a download that ended
  // before its announced length. False when it cannot be resumed; `temp` is
  // then the caller's to remove (at temp.Path()).
  bool Keep(TTransferTempFile& temp, int64_t have);

 private:
  std::string url_;
  std::optional<TPartialDownloads> store_;
  std::unique_ptr<TTransferTempFile> claimed_;
  TPartialRecord claimed_record_;
  bool appending_ = false;
  bool held_ = false, kept_ = false;
  // What the answer being received offers for a later resume: its validator
  // and the whole file's length; no validator when it offers none.
  std::string validator_;
  int64_t total_ = 0;
};
