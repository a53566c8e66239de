/*
 * Replaces a file as a whole: the new contents go to a temporary file in the target's folder,
 * which is flushed and then renamed over the target. Write may be called repeatedly before the one
 * Commit. Until that succeeds the target keeps its old contents, and the destructor removes the
 * temporary file.
 */
#include "platform/AtomicFile.h"

#include <windows.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/FolderWalk.h"
#include "platform/PathText.h"
#include "platform/StaleTempFiles.h"
#include "platform/windows/SystemFiles.h"

namespace {

// The default reads errno at the moment of the call, so nothing that may change it should come
// between a failure and Fail.
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int err = errno) {
  throw std::system_error(err, std::generic_category(), what + " " + Utf8Path(path));
}

std::filesystem::path Folder(const std::filesystem::path& p) {
  auto parent = p.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

// The temporary file is held from its creation to its rename, so that no
// cleaner removes it; a writer killed on the way leaves it for the next write
// of the target to remove.
TAtomicFile::TAtomicFile(const std::filesystem::path& target) : target_(target) {
  folder_ = OpenFolder(Utf8Path(Folder(target)));
  if (!folder_) Fail("cannot create a file in the folder of", target);
  const std::string target_name = Utf8Path(target.filename());
  RemoveStaleTempFiles(folder_.Get(), [&](std::string_view name) { return IsPartNameOf(name, target_name); });
  std::string name;
  fd_ = CreateLockedTempFile(
      folder_.Get(), [&] { return PartNameBeside(target_name); }, 0666, name);
  if (!fd_) Fail("cannot create a file in the folder of", target);
  temp_ = Folder(target) / name;
}

TAtomicFile::~TAtomicFile() {
  if (fd_) RemoveOpenFile(fd_.Get());
}

void TAtomicFile::Write(const void* data, size_t size) {
  if (!WriteAll(fd_.Get(), data, size)) Fail("cannot write", target_);
}

void TAtomicFile::Commit() {
  // Flushed before the rename, or a crash could leave the target's name on data that never reached
  // the disk.
  if (!FlushFileBuffers(SystemHandle(fd_.Get()))) {
    Failed();
    Fail("cannot flush", target_);
  }
  const std::wstring folder = PathOfOpenFile(folder_.Get());
  if (folder.empty() || !RenameOpenFile(fd_.Get(), folder + L"\\" + target_.filename().wstring(), true))
    Fail("cannot replace", target_);
  // The destructor removes the file fd_ still holds, which after the rename would be the target
  // itself.
  fd_.Close();
}

void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  TAtomicFile file(target);
  file.Write(bytes);
  file.Commit();
}
