// The steps of a batch that are the same on every system: when files are
// placed early to make room for more, and what placing at the end drops.
#include <algorithm>

#include "platform/FileBatch.h"

TFileBatch::TFileBatch(TFileBatchSize size)
    : open_limit_(std::max<size_t>(size.open_limit ? size.open_limit : DefaultOpenLimit(), 4)) {
  if (size.expected_files) ReserveDescriptors(size.expected_files);
}

TFileDescriptor TFileBatch::File() const { return writing_ ? files_.back().fd.Get() : -1; }

// A small file's data is not sent to the disk here: handing each file over
// on its own costs more than the one flush of all of them at placement.
void TFileBatch::Finish() { writing_ = false; }

void TFileBatch::Abandon() { DropCurrent(); }

void TFileBatch::FlushWithPlacement(TFileDescriptor folder) {
  if (!writing_) MakeRoomFor(1);
  FolderIndex(folder, true);
}

void TFileBatch::MakeRoomFor(size_t descriptors) {
  if (files_.size() + folders_.size() + descriptors <= open_limit_) return;
  RunBeforePlacing();
  // Folders are kept, to be flushed once at the end, unless they fill half the room themselves.
  PlaceFinished(folders_.size() + descriptors > open_limit_ / 2);
}

void TFileBatch::Place() {
  DropCurrent();
  RunBeforePlacing();
  PlaceFinished(true);
}

void TFileBatch::RunBeforePlacing() const {
  if (!before_placing_ || files_.empty()) return;
  std::vector<std::string> shown;
  for (const Pending& file : files_) shown.push_back(file.shown);
  before_placing_(shown);
}
