#include "engine/StatusMessages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using Message = std::pair<int, std::string_view>;

// Sorted by number. 18 and 908 have no text.
constexpr std::array kMessages = {
    Message{msgAskDownloadFile, "Download update file : "},
    Message{msgAskDownloadFiles, "Download update files ?"},
    Message{msgAskShutdownForUpdate, "Shutdown application to update executable files ?"},
    Message{msgEqualSourceAndTarget, "Equal source and target files : %s"},
    Message{msgSourceNotFound, "File not found : %s"},
    Message{msgZeroLengthSource, "Zero length source file : %s"},
    Message{msgDownload, "Download : %s"},
    Message{msgHttpStatus, "Http status : %s"},
    Message{msgFileNotFound, "File not found : %s"},
    Message{msgCheckingConnection, "Checking for Internet connection"},
    Message{msgPromptNewConnection, "Prompt to open new Internet connection"},
    Message{msgOpeningConnection, "Opening Internet connection"},
    Message{msgFoundOpenConnection, "Found open Internet connection"},
    Message{msgCannotOpenConnection, "Cannot open Internet connection"},
    Message{msgConnectToHost, "Connect to host : %s"},
    Message{msgControlFileNotFound, "Update control file not found"},
    Message{msgControlFileFound, "Update control file found"},
    Message{msgInvalidSignature, "Invalid signature in update control file"},
    Message{msgDateBasedUpdate, "Date based update found"},
    Message{msgNewVersionFound, "New version found : %s"},
    Message{msgNoNewVersion, "No new version found"},
    Message{msgChecksumBasedUpdate, "Checksum based update found"},
    Message{msgSizeBasedUpdate, "File size based update found"},
    Message{msgVersionBasedUpdate, "Version based update found"},
    Message{msgFoundMessage, "Found message instruction"},
    Message{msgFoundHtmlDialog, "Found HTML dialog instruction"},
    Message{msgFoundQuery, "Found query instruction"},
    Message{msgFoundWhatsNew, "Found whatsnew instruction"},
    Message{msgWhatsNewNotAccepted, "Whatsnew not accepted"},
    Message{msgFoundLicence, "Found license agreement instruction"},
    Message{msgFoundURLRedirection, "Found URL redirection instruction"},
    Message{msgFoundURLShow, "Found URL show instruction"},
    Message{msgFoundFileUpdate, "Found file update instruction"},
    Message{msgVersionCheck, "Version check : %s"},
    Message{msgCannotDownloadFile, "Cannot download update file : %s"},
    Message{msgCabinetError, "Error decompressing CAB file : %s"},
    Message{msgFinishedControlFile, "Finished processing update control file"},
    Message{msgClosedConnection, "Closed Internet connection"},
    Message{msgPostCannotConnect, "Cannot connect to server for post"},
    Message{msgPostCannotAccess, "Cannot access resource for post"},
    Message{msgDialupFailed, "Dialup failed"},
    Message{msgClosedFTP, "Closed FTP connection"},
    Message{msgDisconnectDialup, "Disconnect dialup"},
    Message{msgAuthenticationCancelled, "Authentication cancelled"},
    Message{msgSpawn, "Spawn %s"},
    Message{msgRestartInFolder, "Restart app in directory : %s"},
    Message{msgThreadedUpdateDone, "Threaded update execution done"},
    Message{msgRestartAfterThreaded, "Restart after threaded update"},
    Message{msgFoundAppComponent, "Found application component : %s"},
    Message{msgStartUpdateProcess, "Start update process with version : %s"},
    Message{msgUpdateCancelled, "Update process cancelled"},
    Message{msgExtractCabinet, "Extract CAB file : %s"},
    Message{msgOSVersion, "OS version : %s"},
    Message{msgIEVersion, "IE version : %s"},
    Message{msgStartUpdate, "Start update : %s ---------------------------"},
    Message{msgCompiler, "Compiler : %s"},
    Message{msgInstalledIDEs, "Installed IDEs : %s"},
    Message{msgProcessingFile, "Processing file : %s"},
    Message{msgCannotDeleteFile, "Cannot delete file : %s"},
    Message{msgCannotRenameFile, "Cannot rename file : %s"},
    Message{msgChangeFTPFolder, "Change FTP directory to : %s"},
    Message{msgCannotChangeFTPFolder, "Cannot change FTP directory to : %s"},
    Message{msgSystemError, "System error : %s"},
    Message{msgDownloading, "Downloading : %s"},
    Message{msgDownloadingCaption, "Downloading..."},
    Message{msgReleaseKeyInvalid, "Release key is not the Base64 text of an Ed25519 public key"},
    Message{msgSignatureNotFetched, "Cannot fetch the signature of the update control file : %s"},
    Message{msgSignatureMalformed,
            "Signature of the update control file is not one line of Base64 of 64 bytes : %s"},
    Message{msgSignatureMismatch, "Signature of the update control file does not match the release key : %s"},
    Message{msgFileDigestMissing, "Missing or malformed sha256 for update file : %s"},
    Message{msgFileDigestMismatch, "SHA-256 of update file does not match : %s"},
};

static_assert(std::is_sorted(kMessages.begin(), kMessages.end()));

}  // namespace

std::string_view StatusMessageText(int MsgID) {
  auto it = std::lower_bound(kMessages.begin(), kMessages.end(), MsgID,
                             [](const Message& m, int id) { return m.first < id; });
  return it != kMessages.end() && it->first == MsgID ? it->second : std::string_view();
}

std::string FormatStatusMessage(int MsgID, std::string_view Param) {
  std::string text(StatusMessageText(MsgID));
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, Param);
  return text;
}
