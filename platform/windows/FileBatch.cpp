#include "platform/FileBatch.h"

#include <windows.h>

#include <cerrno>
#include <system_error>

#include "platform/FileIO.h"
#include "platform/StaleTempFiles.h"
#include "platform/windows/SystemFiles.h"
#include "platform/windows/WideText.h"

// Windows has neither unnamed files nor a flush of a whole file system, and
// keeps no permission bits: each file is written under a held temporary name
// (StaleTempFiles.h), flushed on its own at placement and renamed over its
// target through its handle. Folders are told apart by their long names.

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& shown, int err = errno) {
  throw std::system_error(err, std::generic_category(), what + " " + shown);
}

}  // namespace

size_t TFileBatch::DefaultOpenLimit() {
  // The C runtime's descriptors run out long before the system's handles.
  return 1024;
}

TFileBatch::~TFileBatch() { DropFiles(); }

// The C runtime's descriptor table does not wait for other threads to grow.
void TFileBatch::ReserveDescriptors(size_t) { reserved_ = true; }

size_t TFileBatch::FolderIndex(TFileDescriptor folder, bool changed) {
  const std::wstring path = PathOfOpenFile(folder);
  if (path.empty()) Fail("cannot look at a folder", "for the batch");
  for (size_t i = 0; i < folders_.size(); ++i)
    if (PathOfOpenFile(folders_[i].fd.Get()) == path) {
      folders_[i].changed |= changed;
      return i;
    }
  // Swept each time the batch takes the folder up again: a second look costs
  // only the listing.
  RemoveStaleTempFiles(folder, IsPartName);
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), SystemHandle(folder), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    Failed();
    Fail("cannot keep a folder", "for the batch");
  }
  TFileHandle own = DescriptorOf(copy);
  if (!own) Fail("cannot keep a folder", "for the batch");
  folders_.push_back({std::move(own), {}, changed, false});
  return folders_.size() - 1;
}

void TFileBatch::Begin(TFileDescriptor folder, const std::string& name, const std::string& shown,
                       TFileModeRule) {
  DropCurrent();
  MakeRoomFor(2);  // one file and perhaps its folder
  const size_t index = FolderIndex(folder, false);
  const std::wstring dir = PathOfOpenFile(folders_[index].fd.Get());
  const DWORD attributes = GetFileAttributesW((dir + L"\\" + WideText(name)).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    Fail("cannot replace the folder", shown, EISDIR);
  Pending file;
  file.folder = index;
  file.name = name;
  file.shown = shown;
  file.fd = CreateLockedTempFile(
      folders_[index].fd.Get(), [&] { return PartNameBeside(name); }, 0666, file.temp);
  if (!file.fd) Fail("cannot create a file in the folder of", shown);
  files_.push_back(std::move(file));
  writing_ = true;
}

// Without a flush of a whole file system each file costs a flush of its own
// at placement, which the writing here and now hardly adds to.
void TFileBatch::Add(TFileDescriptor folder, const std::string& name, const std::string& shown,
                     std::vector<char> bytes, std::optional<time_t> written, TFileModeRule mode) {
  Begin(folder, name, shown, mode);
  Write(bytes.data(), bytes.size());
  if (written) SetWriteTime(File(), written);
  Finish();
}

void TFileBatch::Write(const void* data, size_t size) {
  Pending& file = files_.back();
  if (!WriteAll(file.fd.Get(), data, size)) Fail("cannot write", file.shown);
  file.written += size;
}

void TFileBatch::DropCurrent() {
  if (!writing_) return;
  RemoveOpenFile(files_.back().fd.Get());
  files_.pop_back();
  writing_ = false;
}

void TFileBatch::FlushFiles() {
  for (const Pending& file : files_)
    if (!FlushFileBuffers(SystemHandle(file.fd.Get()))) {
      Failed();
      Fail("cannot flush", file.shown);
    }
}

void TFileBatch::PlaceFinished(bool release_folders) {
  try {
    // Every file's data is on disk before any rename can reach the disk.
    FlushFiles();
    for (Pending& file : files_) {
      Folder& folder = folders_[file.folder];
      const std::wstring dir = PathOfOpenFile(folder.fd.Get());
      if (dir.empty() || !RenameOpenFile(file.fd.Get(), dir + L"\\" + WideText(file.name), true))
        Fail("cannot replace", file.shown);
      file.temp.clear();
      file.fd.Close();
      folder.changed = true;
    }
  } catch (...) {
    DropFiles();
    ReleaseFolders();
    throw;
  }
  DropFiles();
  if (release_folders) ReleaseFolders();
}

void TFileBatch::DropFiles() {
  for (const Pending& file : files_)
    if (file.fd && !file.temp.empty()) RemoveOpenFile(file.fd.Get());
  files_.clear();
  writing_ = false;
}

void TFileBatch::ReleaseFolders() { folders_.clear(); }
