// URLGetFile over HTTP(S) and FTP, the system-error report, and the small
// routines around a transfer.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

#include "engine/Base64.h"
#include "engine/BlockCopy.h"
#include "engine/Crc32.h"
#include "engine/DownloadResume.h"
#include "engine/Log.h"
#include "engine/SecretMasking.h"
#include "engine/TransferLastError.h"
#include "engine/TransferTempFile.h"
#include "engine/UpdateEngine.h"
#include "engine/cabinet/CabinetExtraction.h"
#include "engine/cabinet/SzddExpand.h"
#include "platform/AsciiText.h"
#include "platform/FileIO.h"
#include "platform/FilePlacement.h"
#include "platform/InternetSession.h"
#include "platform/PathRoutines.h"
#include "platform/PrivateTempFolder.h"

namespace {

constexpr size_t kDownloadBlock = 4096;
// A wrong password is asked for again at most this often in a run: a key held
// down, or a script, answers the dialog much faster than the server refuses.
constexpr int kMaxRefusedLogins = 3;
constexpr size_t kMaxErrorText = 1024;
// The host client's number for an operation on a handle that is not open.
constexpr int kInvalidHandle = 6;

// At most `limit` bytes, never ending inside a UTF-8 sequence.
std::string CutText(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// A download's body as blocks. A body that ends before its announced length
// is a short download, which the length test reports, not a read error.
class DownloadSource final : public TBlockSource {
 public:
  DownloadSource(TInternetReader& reader, bool cut_is_short) : reader_(reader), cut_is_short_(cut_is_short) {}
  long Read(char* buf, size_t size) override {
    const long got = reader_.Read(buf, size);
    if (got >= 0) return got;
    // A read ended by a Stop ends the body; the block's cancel check reports it.
    stopped_ = reader_.LastError().code == ieOperationCancelled;
    if (stopped_ || (cut_is_short_ && reader_.LastError().code == ieConnectionAborted)) return 0;
    return got;
  }
  bool Stopped() const { return stopped_; }

 private:
  TInternetReader& reader_;
  bool cut_is_short_;
  bool stopped_ = false;
};

// A failure that another host of the same files may not have.
bool IsUnreachable(int code) {
  return code == ieCannotConnect || code == ieTimeout || code == ieNameNotResolved;
}

void NoOpenHandle() { SetTransferLastError(kInvalidHandle, "The handle is invalid"); }

void RecordInternetError(const TInternetError& error) {
  SetTransferLastError(error.code ? error.code : ieInternalError, error.text);
}

bool UpperExtensionIsCab(const std::string& path) {
  size_t slash = LastPathDelimiter(path);
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return ToUpperAscii(path.substr(dot)) == ".CAB";
}

// Failures of a rename over `target` that the old target is to blame for: it
// could not have been deleted.
bool TargetRefused(int err) {
  switch (err) {
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST:
    case EBUSY:
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return true;
    default:
      return false;
  }
}

int TryReplace(const std::string& temp, const std::string& target) {
  // A file kept in the private temporary folder is only a step on its way
  // (moved on, unpacked or handed to the restart helper); a crash makes it
  // useless, so it is not worth a flush. Anything placed elsewhere is.
  const TPlacementFlush flush =
      IsBelowPrivateTempFolder(target) ? TPlacementFlush::kNothing : TPlacementFlush::kFileAndFolder;
  try {
    ReplaceFile(temp, target, flush);
    return 0;
  } catch (const std::system_error& e) {
    return e.code().value() ? e.code().value() : EIO;
  }
}

// Why the login dialog is shown after a refusal: the credentials that were
// sent, the settings' own or the last answer, and what is left of the tries.
std::string RefusedLoginNotice(const std::string& user, bool answered, int refused) {
  const std::string account = user.empty() ? "" : " for " + user;
  if (!answered) return "The server refused the stored password" + account + ".";
  const int left = kMaxRefusedLogins - refused;
  return "The server refused that password" + account + "; " + std::to_string(left) +
         (left == 1 ? " try" : " tries") + " left.";
}

}  // namespace

uint32_t TUpdateEngine::GetFileCRC32(const std::string& path) { return EngineFileCrc32(path); }

std::string TUpdateEngine::Base64Encode(const std::string& text) { return Base64EncodeLatin1(text); }

std::string TUpdateEngine::ExpandCompressedFile(const std::string& path) { return ExpandSzddFile(path).path; }

void TUpdateEngine::Error() {
  const TTransferLastError& last = TransferLastError();
  if (last.code == 0) return;
  // For a refusal the text is the server's own response, which may echo the
  // password it was sent: it is screened, not only masked, and before it is
  // cut, so that no part of a password is left. No text, no report.
  const bool reply = last.code == ieExtendedError;
  std::string text = CutText(reply ? ScreenServerReply(last.text, {Password, ProxyPassword})
                                   : MaskSecrets(last.text, {Password, ProxyPassword}),
                             kMaxErrorText);
  if (reply && text.empty()) return;
  DoStatus(msgSystemError, text, skSystemError, last.code);
  if (!OnStatus && UpdateUpdate != wuuSilent) UserInterface().ShowError(text);
}

bool TUpdateEngine::ShowLoginForm(const std::string& url, const std::string& notice) {
  return UserInterface().ShowLogin("Connect to " + URLToDomain(AddressForDisplay(url)), notice, UserID,
                                   Password);
}

// The old target goes by the rename itself, so a failure never leaves the
// target without either file. Reports are those of a delete and a rename.
bool TUpdateEngine::MoveIntoPlace(const std::string& temp, const std::string& target,
                                  bool rename_when_undeletable) {
  int err = TryReplace(temp, target);
  if (err == 0) return true;
  bool undeletable = TargetRefused(err) && PathExists(target);
  if (undeletable) {
    ClearReadOnlyHidden(target);
    err = TryReplace(temp, target);
    if (err == 0) return true;
    undeletable = TargetRefused(err) && PathExists(target);
  }
  if (undeletable) {
    Report(msgCannotDeleteFile, target);
    AddToLog("Unable to delete file " + target);
    if (!rename_when_undeletable) return false;
  }
  Report(msgCannotRenameFile, temp + " to " + target);
  AddToLog("Unable to rename file " + temp + " to " + target);
  return false;
}

bool TUpdateEngine::WithinBound(int64_t length, const TTransferBound& bound, const std::string& file) {
  if (bound.bytes <= 0 || length <= bound.bytes) return true;
  ReportBeyondBound(bound, file);
  return false;
}

void TUpdateEngine::ReportBeyondBound(const TTransferBound& bound, const std::string& file) {
  Report(msgBeyondBound, file + " (" + bound.kind + ", at most " + std::to_string(bound.bytes) + " bytes)");
}

std::string TUpdateEngine::TransferTempFolder() const { return UseWinTempDir ? WinTempDir() : TempDirectory; }

// The file a download writes into: the part of an earlier transfer that the
// answer continues, else a new one.
std::unique_ptr<TTransferTempFile> TUpdateEngine::DownloadTempFile(TDownloadResume* resume) {
  if (resume && resume->Appending()) return resume->TakeFile();
  const std::string folder = TransferTempFolder();
  const bool sweep = !FSweptTempFolders || FSweptTempFolders->insert(folder).second;
  return std::make_unique<TTransferTempFile>(folder, sweep);
}

bool TUpdateEngine::URLGetFile(const TInternetHandle& hfile, const std::string& url, const std::string& tgt,
                               bool uncompress, const TTransferBound& bound) {
  const std::string name = URLtoFile(url);
  Report(msgDownload, HideURLInLogFile ? name : url);
  // "." or ".." would make the target a folder, the one above it among them.
  const bool target_named = UpdateType == fileUpdate && !tgt.empty() && !IsPathDelimiter(tgt.back());
  if (!target_named && (name.empty() || name == "." || name == "..")) {
    Report(msgFileNotFound, url);
    return false;
  }
  FLastTransferUnreachable = false;
  if (UpdateType == fileUpdate) return UpdateLocalFile(url, tgt, name, uncompress, bound);

  std::unique_ptr<TInternetReader> request;
  std::unique_ptr<TDownloadResume> resume;
  int64_t size = 0;
  if (UpdateType == httpUpdate) {
    resume = std::make_unique<TDownloadResume>(url, TransferTempFolder());
    if (!OpenHttpRequest(hfile, url, request, size, *resume)) return false;
  } else {
    request = OpenFtpFile(hfile, name, size);
  }
  if (!request) {
    FLastTransferUnreachable = IsUnreachable(TransferLastError().code);
    Error();
    Report(msgFileNotFound, url);
    return false;
  }
  return ReceiveFile(std::move(request), url, tgt, size, uncompress, resume.get(), bound);
}

// False when the request was refused and reported (a status of 300 or more, a
// cancelled login); true otherwise, with `request` null when none could be made.
bool TUpdateEngine::OpenHttpRequest(const TInternetHandle& hfile, const std::string& url,
                                    std::unique_ptr<TInternetReader>& request, int64_t& size,
                                    TDownloadResume& resume) {
  // The address is requested as it is: the proxy's credentials are the
  // session's, never part of an address that might be logged or sent on. The
  // session also holds the certificate policy and keeps its connections (so
  // the keep-alive and existing-connection settings need nothing here), and
  // every request bypasses caches.
  if (Authenticate == waAlways && (UserID.empty() || Password.empty()) && !ShowLoginForm(url)) {
    Report(msgAuthenticationCancelled);
    return false;
  }
  // Whether the account about to be sent is the user's answer, not the settings'.
  bool answered = false;
  for (;;) {
    THttpRequestOptions options;
    // Sent whenever an account is set; Authenticate only decides about the dialog.
    if (!UserID.empty() || !Password.empty())
      options.extra_headers = "Authorization: Basic " + Base64Encode(UserID + ":" + Password) + "\r\n\r\n";
    options.extra_headers += resume.RequestHeaders();
    std::unique_ptr<THttpRequest> http;
    if (hfile.Session) {
      http = hfile.Session->OpenRequest(url, options);
      if (!http) RecordInternetError(hfile.Session->LastError());
    } else {
      NoOpenHandle();
    }
    if (!http) return true;
    const int status = http->Status();
    if (status == 401 && Authenticate == waAuto) {
      http.reset();
      if (answered) ++FRefusedLogins;
      if (FRefusedLogins >= kMaxRefusedLogins) {
        DoStatus(msgHttpStatus, "401", skHttpStatus, 401);
        return false;
      }
      const bool nothing_sent = !answered && UserID.empty() && Password.empty();
      if (ShowLoginForm(url, nothing_sent ? "" : RefusedLoginNotice(UserID, answered, FRefusedLogins))) {
        answered = true;
        continue;
      }
      Report(msgAuthenticationCancelled);
      return false;
    }
    if (status != 401) FRefusedLogins = 0;
    // The rest of a kept part was asked for and the answer does not fit it: the whole file then.
    if (!resume.Accept(*http)) continue;
    if (status >= 300) {
      FLastTransferUnreachable = status >= 500;
      DoStatus(msgHttpStatus, std::to_string(status), skHttpStatus, status);
      return false;
    }
    size = resume.WholeSize(http->ContentLength() > 0 ? http->ContentLength() : 0);
    request = std::move(http);
    return true;
  }
}

std::unique_ptr<TInternetReader> TUpdateEngine::OpenFtpFile(const TInternetHandle& hfile,
                                                            const std::string& name, int64_t& size) {
  if (!FTPDirectory.empty() && !FFTPDirSet) {
    // A server's folder has '/' between its names, on every system.
    std::string folder = ExpandPrefixes(FTPDirectory);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    Report(msgChangeFTPFolder, folder);
    if (!hfile.Ftp || !hfile.Ftp->ChangeDir(folder)) Report(msgCannotChangeFTPFolder, folder);
    FFTPDirSet = true;
  }
  if (!hfile.Ftp) {
    NoOpenHandle();
    return nullptr;
  }
  const int64_t listed = hfile.Ftp->FileSize(name);
  size = listed > 0 ? int64_t(uint32_t(listed)) : 0;  // the low 32 bits, as listed
  auto file = hfile.Ftp->OpenFile(name);
  if (!file) RecordInternetError(hfile.Ftp->LastError());
  return file;
}

bool TUpdateEngine::ReceiveFile(std::unique_ptr<TInternetReader> request, const std::string& url,
                                const std::string& tgt, int64_t size, bool uncompress,
                                TDownloadResume* resume, const TTransferBound& bound) {
  const bool http = UpdateType == httpUpdate;
  const std::string target = tgt + URLtoFile(url);
  const std::unique_ptr<TTransferTempFile> file = DownloadTempFile(resume);
  TTransferTempFile& temp = *file;
  const std::string shown = HideURLInLogFile ? target.substr(tgt.size()) : url;
  // Refused before a byte of the body is read; a part it would have finished goes with the file.
  if (!WithinBound(size, bound, shown)) return false;
  if (resume) resume->Hold(temp);
  // An HTTP length is a promise, kept to also where libcurl does not hold it
  // (the total of a Content-Range without a Content-Length); within the bound
  // by now, it is the nearer limit.
  const bool promised = http && size > 0;
  const int64_t limit = promised ? size : bound.bytes;

  // A slow block must not hold the window: it is pumped while the block fills,
  // and a Stop seen there ends the read, which the block's own check reports.
  request->SetIdle([this] {
    UserInterface().PumpMessages();
    return !FCancelled;
  });
  DownloadSource source(*request, http && size > 0);
  const int64_t start = resume ? resume->Start() : 0;
  TBlockCopyResult copy =
      CopyBlocks(source, temp, {kDownloadBlock, TBlockLoop::kDownload, start, limit}, target, size);
  // A Stop taken back by the cancel handler: the read is gone all the same.
  if (source.Stopped() && !copy.cancelled) copy.read_error = true;
  if (copy.read_error && !copy.cancelled) FLastTransferUnreachable = IsUnreachable(request->LastError().code);
  if (copy.write_error)
    throw std::system_error(copy.write_error, std::generic_category(), "cannot write " + temp.Path());
  request.reset();
  if (!temp.Close()) throw std::system_error(errno, std::generic_category(), "cannot write " + temp.Path());
  FCancelled = copy.cancelled;
  bool result = copy.any_data;

  if (copy.beyond) {
    // Never kept: there is nothing to finish in a file that is longer than it may be.
    if (promised)
      Report(msgSizeMismatch, url);
    else
      ReportBeyondBound(bound, shown);
    if (!temp.Remove()) AppendLogLine("Unable to delete file " + temp.Path());
    return false;
  }
  bool mismatch = false;
  if (promised && !copy.read_error && copy.total != size) {
    mismatch = true;
    Report(msgSizeMismatch, url);
  }
  if (copy.cancelled || copy.read_error || mismatch) {
    // Kept for the next transfer of the address to finish, where it can.
    if (resume && resume->Keep(temp, copy.total)) return false;
    if (!temp.Remove()) AppendLogLine("Unable to delete file " + temp.Path());
    return false;
  }
  if (resume) resume->Release(temp);
  // A file whose digest is wrong is never kept, or it would be resumed for ever.
  if (!DownloadPassesCheck(temp.Path(), url)) {
    if (!temp.Remove()) AppendLogLine("Unable to delete file " + temp.Path());
    return false;
  }
  // Moved, or, when it could not be put in place, left where it is.
  temp.Keep();
  if (!MoveIntoPlace(temp.Path(), target, true)) result = false;
  CustomProcess(target);
  if (uncompress) {
    if (!UpperExtensionIsCab(target)) {
      ExpandCompressedFile(target);
    } else {
      ExtractCabinet(target, tgt);
      if (!KeepIntermediateFiles) RemoveFile(target);
    }
  }
  return result;
}
