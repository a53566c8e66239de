#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/delta/DeltaOffer.h"

// One file of the current update, as the control file describes it.
class TFileDescription {
 public:
  bool Compressed = false;
  int32_t NewCheckSum = 0;  // -1: no checksum given
  int32_t NewSize = 0;      // 0 or less: no size given
  std::string URL;
  std::string TargetDir;     // ends in the path delimiter unless empty
  std::string LocalVersion;  // path of the installed copy, not a version number
  std::string NewVersion;
  std::string Description;
  std::string NewCustomVer;  // judged only by the application's OnFileVersionCheck
  int32_t FileSize = 0;      // for the progress totals only
  std::string NewDate;       // in the control file's date form
  std::string NewTime;
  std::string Sha256;  // of the file as served, as written; empty: none given
  bool Mandatory = false;
  bool Preselect = false;
  bool Hidden = false;
  bool Selected = false;
  // Smaller ways to the same file, tried when the installed files match one.
  std::vector<TDeltaOffer> Deltas;
};

// The files of the current update, addressed by 0-based position. Items stay
// at the same address while they are in the list; removing one destroys it
// and moves the later ones down by one.
class TFileList {
 public:
  TFileList() = default;
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;

  // The position of the item the file updates are working on.
  int32_t ActiveItem = 0;

  int Count() const { return int(items_.size() - (gap_end_ - gap_begin_)); }
  TFileDescription& operator[](int index) { return *items_[Slot(index)]; }
  const TFileDescription& operator[](int index) const { return *items_[Slot(index)]; }

  // A new item with every field at its zero value, appended.
  TFileDescription& Add();
  // A new item at `index`, which is held to 0 to Count.
  TFileDescription& Insert(int index);
  void Delete(int index);
  void Clear() {
    items_.clear();
    gap_begin_ = gap_end_ = 0;
  }
  // Visits the items in order, removing each one `remove` says yes to at once,
  // in one pass over the list however many go. Meanwhile the list holds the
  // items kept so far, then the one being visited and those after it.
  void RemoveWhere(const std::function<bool(TFileDescription&)>& remove);

  // Sums of FileSize (32 bits, wrapping): of every item, and of the items before ActiveItem.
  int32_t TotalSize() const;
  int32_t CompletedSize() const;

 private:
  int32_t SumOfFirst(size_t count) const;
  // The slot of a position (std::out_of_range for none): the slots
  // [gap_begin_, gap_end_) are the empty places of items RemoveWhere removed.
  size_t Slot(int index) const;

  std::vector<std::unique_ptr<TFileDescription>> items_;
  size_t gap_begin_ = 0, gap_end_ = 0;
};
