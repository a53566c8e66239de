#include "platform/FilePlacement.h"

#include <windows.h>
#undef ReplaceFile  // the system's, not ours

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/FileIO.h"
#include "platform/FolderWalk.h"
#include "platform/PathRoutines.h"
#include "platform/StaleTempFiles.h"
#include "platform/windows/SystemFiles.h"
#include "platform/windows/WideText.h"

// Windows keeps no permission bits: a replaced file's attributes (read-only,
// hidden) are the caller's to clear before, as the restart helper does.

namespace {

[[noreturn]] void Fail(const std::string& what, int err = errno) {
  throw std::system_error(err, std::generic_category(), what);
}

// The rename is only as durable as the data it puts in place.
void Flush(const std::string& path) {
  // FlushFileBuffers needs a handle with the right to write, though nothing is written here.
  const HANDLE h = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Failed();
    Fail("cannot open " + path);
  }
  const bool flushed = FlushFileBuffers(h) || Failed();
  // Kept before the close and the building of the message, either of which might change errno.
  const int err = errno;
  CloseHandle(h);
  if (!flushed) Fail("cannot flush " + path, err);
}

// A flushed copy of `source` beside `target`, held until it is renamed.
TFileHandle CopyBeside(const std::string& source, const std::string& target, bool flush) {
  TFileHandle in = OpenRegularFileForReading(source);
  if (!in) Fail("cannot open " + source);
  // A bare name is in the current folder.
  const std::string folder = ParentFolder(target);
  TFileHandle dir = OpenFolder(folder.empty() ? "." : folder);
  if (!dir) Fail("cannot open the folder of " + target);
  std::string name;
  const std::string base = target.substr(folder.size());
  TFileHandle out = CreateLockedTempFile(
      dir.Get(), [&base] { return PartNameBeside(base); }, 0666, name);
  if (!out) Fail("cannot create a file in the folder of " + target);
  const std::string temp = (folder.empty() ? ".\\" : folder) + name;
  try {
    static constexpr size_t kBlock = 1 << 16;
    std::vector<char> block(kBlock);
    char* buf = block.data();
    for (;;) {
      const ssize_t n = ReadFully(in.Get(), buf, kBlock);
      if (n < 0) Fail("cannot read " + source);
      if (n > 0 && !WriteAll(out.Get(), buf, size_t(n))) Fail("cannot write " + temp);
      if (size_t(n) < kBlock) break;
    }
    if (flush && !FlushFileBuffers(SystemHandle(out.Get()))) {
      Failed();
      Fail("cannot flush " + temp);
    }
  } catch (...) {
    RemoveOpenFile(out.Get());
    throw;
  }
  return out;
}

// Puts the held copy in place of `target`; removed again when that fails.
void PlaceCopy(TFileHandle& copy, const std::string& target, bool replace, const std::string& what) {
  if (!RenameOpenFile(copy.Get(), SystemPath(target), replace)) {
    // Saved because the removal may set an errno of its own, and the message must give the reason
    // of the rename.
    const int err = errno;
    RemoveOpenFile(copy.Get());
    Fail(what, err);
  }
  copy.Close();
}

bool Move(const std::string& source, const std::string& target, bool replace) {
  // Write-through makes the call return only when the move is on disk, which is why SyncFolder has
  // no work. MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails and the callers
  // make the copy themselves, under a temporary name.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return MoveFileExW(SystemPath(source).c_str(), SystemPath(target).c_str(), flags) || Failed();
}

// A folder is never a file's target: the move would put the file beside it
// or take the folder's name.
void RefuseFolder(const std::string& target) {
  // A target that does not exist passes, as there is nothing to refuse.
  const DWORD attributes = GetFileAttributesW(SystemPath(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    Fail("cannot replace the folder " + target, EISDIR);
}

}  // namespace

void SyncFolder(const std::string&) {
  // Nothing to do: every move here is written through.
}

// Nothing here flushes a whole volume for less than its files.
void FlushFilesTogether(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) Flush(path);
}

void ReplaceFile(const std::string& source, const std::string& target, TPlacementFlush flush) {
  RefuseFolder(target);
  if (flush == TPlacementFlush::kFileAndFolder || flush == TPlacementFlush::kFileOnly) Flush(source);
  if (Move(source, target, true)) return;
  if (errno != EXDEV) Fail("cannot move " + source + " to " + target);
  TFileHandle copy = CopyBeside(source, target, flush != TPlacementFlush::kNothing);
  PlaceCopy(copy, target, true, "cannot replace " + target);
  DeleteFileW(SystemPath(source).c_str());
}

void CopyReplacing(const std::string& source, const std::string& target) {
  RefuseFolder(target);
  TFileHandle copy = CopyBeside(source, target, true);
  PlaceCopy(copy, target, true, "cannot replace " + target);
}

void MoveWithoutReplacing(const std::string& source, const std::string& target) {
  Flush(source);
  // Without the replace flag an existing target, file or folder, makes the move fail, so
  // RefuseFolder is not needed. The copy further down is placed under the same rule.
  if (Move(source, target, false)) return;
  if (errno != EXDEV) Fail("cannot move " + source + " to " + target);
  TFileHandle copy = CopyBeside(source, target, true);
  PlaceCopy(copy, target, false, "cannot move " + source + " to " + target);
  DeleteFileW(SystemPath(source).c_str());
}

std::optional<TFileIdentity> FileIdentity(const std::string& path) {
  const HANDLE h =
      CreateFileW(SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return TFileIdentity{info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto ia = FileIdentity(a);
  return ia && ia == FileIdentity(b);
}
