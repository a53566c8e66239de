// The fileUpdate transfer: a local or network file copied by way of a
// temporary file.

#include <system_error>

#include "engine/BlockCopy.h"
#include "engine/TransferTempFile.h"
#include "engine/UpdateEngine.h"
#include "engine/cabinet/CabinetExtraction.h"
#include "platform/AsciiText.h"
#include "platform/FileIO.h"
#include "platform/PathRoutines.h"

namespace {

constexpr size_t kCopyBlock = 32 * 1024;

class LocalSource final : public TBlockSource {
 public:
  explicit LocalSource(TFileDescriptor fd) : fd_(fd) {}
  long Read(char* buf, size_t size) override { return long(ReadFully(fd_, buf, size)); }

 private:
  TFileDescriptor fd_;
};

}  // namespace

bool TUpdateEngine::CopyLocalFile(const std::string& source, const std::string& target,
                                  const TTransferBound& bound) {
  if (source == target) {
    Report(msgEqualSourceAndTarget, source);
    return false;
  }
  // Only plain files are files to copy: a pipe would wait for a writer, and a device need never end.
  TFileHandle in = OpenRegularFileForReading(source);
  if (!in) {
    Report(msgSourceNotFound, source);
    return false;
  }
  const TFileOffset size = SeekFile(in.Get(), 0, TSeekFrom::End);
  if (size < 0 || SeekFile(in.Get(), 0, TSeekFrom::Start) != 0) {
    Report(msgZeroLengthSource, source);
    return false;
  }
  if (!WithinBound(size, bound, source)) return false;
  std::unique_ptr<TTransferTempFile> temp;
  try {
    temp = std::make_unique<TTransferTempFile>(UseWinTempDir ? WinTempDir() : TempDirectory);
  } catch (const std::system_error&) {
    return false;
  }

  LocalSource blocks(in.Get());
  // A file that grows while it is copied is held to the bound all the same.
  const TBlockCopyResult copy =
      CopyBlocks(blocks, *temp, {kCopyBlock, TBlockLoop::kLocalCopy, 0, bound.bytes}, source, size);
  const bool closed = temp->Close();
  FCancelled = copy.cancelled;
  if (copy.beyond) ReportBeyondBound(bound, source);
  // The temporary file goes with its object.
  if (copy.cancelled || copy.read_error || copy.write_error || copy.beyond || !closed) return false;
  if (!DownloadPassesCheck(temp->Path(), source)) return false;

  temp->Keep();  // moved, or, when it could not be, left where it is
  return MoveIntoPlace(temp->Path(), target, false);
}

bool TUpdateEngine::UpdateLocalFile(const std::string& url, const std::string& tgt, const std::string& name,
                                    bool uncompress, const TTransferBound& bound) {
  const bool names_file = !tgt.empty() && !IsPathDelimiter(tgt.back());
  const std::string target = names_file ? tgt : tgt + name;
  if (!CopyLocalFile(url, target, bound)) return false;
  CustomProcess(target);
  const bool cabinet = ToUpperAscii(target).find(".CAB") != std::string::npos;
  if (uncompress && !cabinet) ExpandCompressedFile(target);
  if (uncompress && cabinet) {
    Report(msgExtractCabinet, target);
    // Into the target's folder, also when the caller named the file itself.
    ExtractCabinet(target, ParentFolder(target));
    if (!KeepIntermediateFiles) RemoveFile(target);
  }
  return true;
}
