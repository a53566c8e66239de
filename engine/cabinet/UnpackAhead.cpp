#include "engine/cabinet/UnpackAhead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace {

// Blocks of this size, at most this many waiting: a few files' worth of
// small entries per hand-over, and little memory whatever the cabinet holds.
constexpr size_t kBlockSize = 256 * 1024;
constexpr size_t kBlocksAhead = 4;

}  // namespace

class TUnpackAhead::Output : public MspackOutput {
 public:
  explicit Output(TUnpackAhead& ahead) : ahead_(ahead) {}
  // Called from within libmspack, which no exception may cross.
  bool Write(const void* data, size_t size) override {
    try {
      if (ahead_.Append(static_cast<const char*>(data), size)) return true;
      error_ = std::make_error_code(std::errc::operation_canceled);
    } catch (const std::bad_alloc&) {
      error_ = std::make_error_code(std::errc::not_enough_memory);
    }
    return false;
  }

 private:
  TUnpackAhead& ahead_;
};

TUnpackAhead::TUnpackAhead(mscab_decompressor* cabd, MspackSystem& sys, std::vector<mscabd_file*> entries)
    : cabd_(cabd), sys_(sys), entries_(std::move(entries)) {
  filling_.bytes.reserve(kBlockSize);
  thread_ = std::thread([this] { Run(); });
}

TUnpackAhead::~TUnpackAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TUnpackAhead::Run() {
  try {
    for (mscabd_file* file : entries_) {
      Output output(*this);
      sys_.SetOutput(&output);
      const int error = cabd_->extract(cabd_, file, file->filename);
      sys_.SetOutput(nullptr);
      // The last buffered bytes reach the output when libmspack closes the
      // file, where it cannot fail the extraction.
      const bool whole = error == MSPACK_ERR_OK && !output.error();
      EndEntry(whole);
      if (!whole) break;
    }
  } catch (const std::bad_alloc&) {
    // The entry's end was not handed over: the reader takes it as not whole.
  }
  Finish();
}

bool TUnpackAhead::Append(const char* data, size_t size) {
  while (size > 0) {
    if (filling_.bytes.size() == kBlockSize && !Hand()) return false;
    const size_t part = std::min(size, kBlockSize - filling_.bytes.size());
    std::vector<Segment>& segments = filling_.segments;
    // An open segment is the entry being unpacked: all before it have ended.
    if (segments.empty() || segments.back().end) segments.push_back({filling_.bytes.size(), 0, false, false});
    filling_.bytes.insert(filling_.bytes.end(), data, data + part);
    segments.back().size += part;
    data += part;
    size -= part;
  }
  return true;
}

void TUnpackAhead::EndEntry(bool whole) {
  std::vector<Segment>& segments = filling_.segments;
  if (segments.empty() || segments.back().end) segments.push_back({filling_.bytes.size(), 0, false, false});
  segments.back().end = true;
  segments.back().whole = whole;
  if (filling_.bytes.size() >= kBlockSize) Hand();
}

bool TUnpackAhead::Hand() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || ready_.size() < kBlocksAhead; });
  if (stopped_) return false;
  ready_.push_back(std::move(filling_));
  if (spare_.empty()) {
    filling_ = Block();
    filling_.bytes.reserve(kBlockSize);
  } else {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
    filling_.bytes.reserve(kBlockSize);
  }
  lock.unlock();
  changed_.notify_all();
  return true;
}

void TUnpackAhead::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!filling_.segments.empty()) ready_.push_back(std::move(filling_));
  finished_ = true;
  lock.unlock();
  changed_.notify_all();
}

TUnpackAhead::Piece TUnpackAhead::Next() {
  if (next_segment_ == reading_.segments.size()) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return finished_ || !ready_.empty(); });
    if (ready_.empty()) return Piece{nullptr, 0, true, false};  // it stopped within the entry
    reading_.bytes.clear();
    reading_.segments.clear();
    spare_.push_back(std::move(reading_));
    reading_ = std::move(ready_.front());
    ready_.pop_front();
    next_segment_ = 0;
    lock.unlock();
    changed_.notify_all();
  }
  const Segment& segment = reading_.segments[next_segment_++];
  return Piece{reading_.bytes.data() + segment.from, segment.size, segment.end, segment.whole};
}
