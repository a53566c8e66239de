#include "engine/FileList.h"

#include <algorithm>

TFileDescription& TFileList::Add() { return *items_.emplace_back(std::make_unique<TFileDescription>()); }

TFileDescription& TFileList::Insert(int index) {
  auto at = items_.begin() + std::clamp<ptrdiff_t>(index, 0, ptrdiff_t(items_.size()));
  return **items_.insert(at, std::make_unique<TFileDescription>());
}

void TFileList::Delete(int index) {
  if (index >= 0 && size_t(index) < items_.size()) items_.erase(items_.begin() + index);
}

void TFileList::RemoveWhere(const std::function<bool(TFileDescription&)>& remove) {
  // The kept items gather at the front in order; the removed ones wait behind
  // them, still whole, so a handler that looks at the list meanwhile finds
  // only real items.
  size_t kept = 0;
  for (size_t i = 0; i < items_.size(); ++i)
    if (!remove(*items_[i])) std::swap(items_[kept++], items_[i]);
  items_.resize(kept);
}

int32_t TFileList::SumOfFirst(size_t count) const {
  uint32_t sum = 0;
  for (size_t i = 0; i < count && i < items_.size(); ++i) sum += uint32_t(items_[i]->FileSize);
  return int32_t(sum);
}

int32_t TFileList::TotalSize() const { return SumOfFirst(items_.size()); }

int32_t TFileList::CompletedSize() const { return ActiveItem > 0 ? SumOfFirst(size_t(ActiveItem)) : 0; }
