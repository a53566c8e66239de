/*
 * Keeps the update's files in order even while a handler changes the list in the middle of a
 * removal pass. Positions are mapped to slots past the gap of emptied places that RemoveWhere
 * opens; outside a pass the gap is empty and both numbers agree. The size sums read through the
 * same mapping.
 */
#include "engine/FileList.h"

#include <algorithm>
#include <stdexcept>
#include <string>

TFileDescription& TFileList::Add() { return *items_.emplace_back(std::make_unique<TFileDescription>()); }

TFileDescription& TFileList::Insert(int index) {
  size_t position = size_t(std::clamp(index, 0, Count()));
  size_t slot = position <= gap_begin_ ? position : position + (gap_end_ - gap_begin_);
  // The new item then counts as kept, so the running pass does not visit it.
  if (position <= gap_begin_) ++gap_begin_, ++gap_end_;  // in front of a pass's gap, if any
  return **items_.insert(items_.begin() + ptrdiff_t(slot), std::make_unique<TFileDescription>());
}

void TFileList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  size_t slot = Slot(index);
  items_.erase(items_.begin() + ptrdiff_t(slot));
  if (slot < gap_begin_) --gap_begin_, --gap_end_;
}

size_t TFileList::Slot(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("TFileList index " + std::to_string(index));
  size_t position = size_t(index);
  // With the gap at [2, 5), position 1 is slot 1 and position 2 is slot 5.
  return position < gap_begin_ ? position : position + (gap_end_ - gap_begin_);
}

void TFileList::RemoveWhere(const std::function<bool(TFileDescription&)>& remove) {
  // The kept items gather at the front; the slot of each removed one joins
  // the gap behind them, so positions stay those of a list without it.
  struct CloseGap {
    TFileList& list;
    // Runs also when `remove` throws, so no null slot outlives the pass.
    ~CloseGap() {
      size_t end = std::min(list.gap_end_, list.items_.size());
      list.items_.erase(list.items_.begin() + ptrdiff_t(std::min(list.gap_begin_, end)),
                        list.items_.begin() + ptrdiff_t(end));
      list.gap_begin_ = list.gap_end_ = 0;
    }
  } close{*this};
  gap_begin_ = gap_end_ = 0;
  while (gap_end_ < items_.size()) {
    bool gone = remove(*items_[gap_end_]);
    if (gap_end_ >= items_.size()) break;  // a handler emptied the list
    if (gone)
      items_[gap_end_].reset();
    else
      std::swap(items_[gap_begin_++], items_[gap_end_]);
    ++gap_end_;
  }
}

int32_t TFileList::SumOfFirst(size_t count) const {
  // Unsigned, because signed overflow would be undefined.
  uint32_t sum = 0;
  for (size_t i = 0; i < count && i < size_t(Count()); ++i) sum += uint32_t((*this)[int(i)].FileSize);
  return int32_t(sum);
}

int32_t TFileList::TotalSize() const { return SumOfFirst(size_t(Count())); }

// With ActiveItem at 2, items 0 and 1 are summed.
int32_t TFileList::CompletedSize() const { return ActiveItem > 0 ? SumOfFirst(size_t(ActiveItem)) : 0; }
