#include "engine/DownloadResume.h"

#include "platform/AsciiText.h"
#include "platform/InternetSession.h"

TDownloadResume::TDownloadResume(const std::string& url, const std::string& temp_folder)
    : url_(PartialDownloadKey(url)), store_(TPartialDownloads::Private()) {
  // Without a store nothing is claimed, no range is requested and Keep returns false.
  if (!store_) return;
  store_->RemoveExpired();
  claimed_ = store_->Claim(url_, temp_folder, claimed_record_);
}

TDownloadResume::~TDownloadResume() {
  if (held_ && !kept_) store_->Forget(url_);
  if (!claimed_) return;
  try {
    if (claimed_->Close() && store_->Keep(*claimed_, claimed_record_)) return;
  } catch (...) {
    // Nothing may leave a destructor; the part is then lost, never wrong.
  }
  claimed_->Remove();
}

std::string TDownloadResume::RequestHeaders() const {
  return claimed_ ? RangeRequestHeaders(claimed_record_) : std::string();
}

bool TDownloadResume::Accept(const THttpRequest& answer) {
  const TRangeAnswer range{answer.Status(), answer.Header("Content-Range"), answer.ContentLength(),
                           answer.Header("ETag"), answer.Header("Last-Modified")};
  if (claimed_) {
    const TRangeVerdict verdict = JudgeRangeAnswer(claimed_record_, range);
    if (verdict == TRangeVerdict::kAppend) {
      appending_ = true;
      validator_ = claimed_record_.validator;
      total_ = claimed_record_.total;
      return true;
    }
    // Dropping the part first makes RequestHeaders return nothing, so the repeated request asks
    // for the whole file.
    claimed_->Remove();
    claimed_.reset();
    if (verdict == TRangeVerdict::kAskAgain) return false;
  }
  const bool ranges_refused = EqualsIgnoreAsciiCase(TrimBlanks(answer.Header("Accept-Ranges")), "none");
  // Otherwise validator_ stays empty, which makes Keep refuse.
  if (range.status == 200 && range.content_length > 0 && !ranges_refused) {
    validator_ = ChooseValidator(range.etag, range.last_modified);
    total_ = range.content_length;
  }
  return true;
}

std::unique_ptr<TTransferTempFile> TDownloadResume::TakeFile() {
  // Moving the part out also stops the destructor from storing it again.
  return appending_ ? std::move(claimed_) : nullptr;
}

void TDownloadResume::Hold(TTransferTempFile& temp) {
  if (!store_ || validator_.empty() || !store_->Hold(temp, url_)) return;
  held_ = true;
  // The claimed bytes are on disk already; their record went when they were claimed.
  if (appending_) store_->Note(claimed_record_);
  temp.WhenDurable([this](int64_t have) {
    if (have > 0 && have < total_) store_->Note({url_, validator_, total_, have});
  });
}

void TDownloadResume::Release(TTransferTempFile& temp) {
  if (!held_) return;
  held_ = false;
  store_->Forget(url_);
  temp.MoveHome();  // else placed from the store all the same
}

bool TDownloadResume::Keep(TTransferTempFile& temp, int64_t have) {
  if (!store_ || validator_.empty() || have <= 0 || have >= total_) return false;
  kept_ = store_->Keep(temp, {url_, validator_, total_, have});
  return kept_;
}
