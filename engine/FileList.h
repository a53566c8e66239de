#pragma once

// The files of the current update. Only the frame the engine owns is here so
// far; the items (TFileDescription) and the list's operations come with the
// file-list code.
class TFileDescription;

class TFileList {
 public:
  TFileList() = default;
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;
};
