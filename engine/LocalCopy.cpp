// The fileUpdate transfer: a local or network file copied by way of a
// temporary file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

#include "engine/TransferTempFile.h"
#include "engine/UpdateEngine.h"
#include "engine/cabinet/CabinetExtraction.h"
#include "platform/AsciiText.h"

namespace {

constexpr size_t kCopyBlock = 32 * 1024;

int ProgressValue(int64_t n) { return n > INT_MAX ? INT_MAX : int(n); }

ssize_t ReadSome(int fd, char* buf, size_t size) {
  for (;;) {
    ssize_t n = read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// A source opened for reading, closed with the object. Only plain files are
// files to copy; folders, pipes and devices count as not found (opening a pipe
// would wait for a writer, and a device need never end).
class SourceFile {
 public:
  explicit SourceFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat st {};
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd_, F_SETFL, 0) != 0)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~SourceFile() {
    if (fd_ >= 0) close(fd_);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The folder part of a path, up to and including its last separator.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool TUpdateEngine::CopyLocalFile(const std::string& source, const std::string& target) {
  if (source == target) {
    DoStatus(msgEqualSourceAndTarget, source, 10, 3);
    return false;
  }
  SourceFile in(source);
  if (in.fd() < 0) {
    DoStatus(msgSourceNotFound, source, 2, 1);
    return false;
  }
  const off_t size = lseek(in.fd(), 0, SEEK_END);
  if (size < 0 || lseek(in.fd(), 0, SEEK_SET) != 0) {
    DoStatus(msgZeroLengthSource, source, 10, 2);
    return false;
  }
  std::unique_ptr<TTransferTempFile> temp;
  try {
    temp = std::make_unique<TTransferTempFile>(UseWinTempDir ? WinTempDir() : TempDirectory);
  } catch (const std::system_error&) {
    return false;
  }

  int64_t total = 0;
  bool cancel = FCancelled;
  bool failed = false;
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const ssize_t got = ReadSome(in.fd(), block.data(), block.size());
    if (got < 0) {
      failed = true;
      break;
    }
    if (!temp->Append(block.data(), size_t(got))) {
      failed = true;
      break;
    }
    total += got;
    DoFileProgress(source, ProgressValue(total), ProgressValue(size));
    cancel = FCancelled;
    DoProgressCancel(cancel);
    UserInterface().PumpMessages();
    if (got == 0 || cancel) break;
  }
  if (!temp->Close()) failed = true;
  FCancelled = cancel;
  if (cancel || failed) return false;  // the temporary file goes with its object

  temp->Keep();  // moved, or, when it could not be, left where it is
  return MoveIntoPlace(temp->Path(), target, false);
}

bool TUpdateEngine::UpdateLocalFile(const std::string& url, const std::string& tgt, const std::string& name,
                                    bool uncompress) {
  const bool names_file = !tgt.empty() && tgt.back() != '/';
  const std::string target = names_file ? tgt : tgt + name;
  if (!CopyLocalFile(url, target)) return false;
  CustomProcess(target);
  const bool cabinet = ToUpperAscii(target).find(".CAB") != std::string::npos;
  if (uncompress && !cabinet) ExpandCompressedFile(target);
  if (uncompress && cabinet) {
    DoStatus(msgExtractCabinet, target, 3, 0);
    // Into the target's folder, also when the caller named the file itself.
    ExtractCabinet(target, FolderOf(target));
    if (!KeepIntermediateFiles) unlink(target.c_str());
  }
  return true;
}
