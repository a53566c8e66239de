#pragma once
#include <string>
#include <string_view>

// The numbers of the engine's status reports reach OnStatus, the log and the
// people who read both, so none of them ever changes meaning: a message, kind
// or code that is no longer used keeps its number as a comment, and a new one
// takes a number never given.

// What kind of report a message is: the StatusCode of OnStatus and the log.
enum TStatusKind : int {
  skNoReport = -1,  // not a kind: a text of the table that is never reported (questions, progress window)
  skLogLine = 0,
  skSystemError = 1,
  skNotFound = 2,  // not found, or not downloaded
  skProgress = 3,
  skNoNewVersion = 4,
  skNewVersion = 5,
  skHttpStatus = 6,
  skHtmlDialog = 7,
  skCabinetError = 8,
  // 9: not used.
  skBadLocalCopy = 10,
  skBadSignature = 11,
  skWhatsNew = 12,
  skLicence = 13,
  skWhatsNewRefused = 14,
  // 15: not used.
  skPostCannotConnect = 16,
  skPostCannotAccess = 17,
  skProgramRun = 18,
  skDeleteOrRenameFailed = 19,
  skDownloadMismatch = 20,  // a download that is not the file announced: its length, or its digest
};

// What went wrong: the ErrCode of OnStatus and the log, 0 for most reports.
enum TErrCode : int {
  ecGivenByReport = -1,  // not a code: the report carries a number of its own (HTTP status, system error)
  ecNone = 0,
  ecFileNotFound = 1,
  ecZeroLengthSource = 2,
  ecEqualSourceAndTarget = 3,
  ecBadSignature = 4,
  ecPostFailed = 5,
  ecCannotDelete = 6,
  ecCannotRename = 7,
  ecCannotChangeFTPFolder = 8,
  ecCannotDownload = 9,
  ecSizeMismatch = 10,
  ecDigestMismatch = 11,  // a missing, malformed or different sha256
  ecBeyondBound = 12,     // more than the bound of the file's kind, or than its size as listed
};

// The engine's message table, in number order: name, number, and when it is
// reported its kind and code, then its text ("%s" stands for the report's
// parameter; "" for a message without text). One message a line, however
// long, so that a number's line is found whole.
// clang-format off
#define KV_STATUS_MESSAGES(X)                                                                                \
  /* The parameter is the command line of a program being run. */                                            \
  X(msgExec, 18, skProgramRun, ecNone, "")                                                                   \
  /* The body's length differs from the announced one; the parameter is the address. */                      \
  X(msgSizeMismatch, 908, skDownloadMismatch, ecSizeMismatch, "")                                            \
  X(msgAskDownloadFile, 909, skNoReport, ecNone, "Download update file : ")                                  \
  X(msgAskDownloadFiles, 910, skNoReport, ecNone, "Download update files ?")                                 \
  X(msgAskShutdownForUpdate, 911, skNoReport, ecNone, "Shutdown application to update executable files ?")   \
  X(msgEqualSourceAndTarget, 912, skBadLocalCopy, ecEqualSourceAndTarget, "Equal source and target files : %s") \
  X(msgSourceNotFound, 913, skNotFound, ecFileNotFound, "File not found : %s")                               \
  X(msgZeroLengthSource, 914, skBadLocalCopy, ecZeroLengthSource, "Zero length source file : %s")            \
  X(msgDownload, 915, skProgress, ecNone, "Download : %s")                                                   \
  X(msgHttpStatus, 916, skHttpStatus, ecGivenByReport, "Http status : %s")                                   \
  X(msgFileNotFound, 917, skNotFound, ecFileNotFound, "File not found : %s")                                 \
  X(msgCheckingConnection, 918, skProgress, ecNone, "Checking for Internet connection")                      \
  X(msgPromptNewConnection, 919, skProgress, ecNone, "Prompt to open new Internet connection")               \
  X(msgOpeningConnection, 920, skProgress, ecNone, "Opening Internet connection")                            \
  X(msgFoundOpenConnection, 921, skProgress, ecNone, "Found open Internet connection")                       \
  X(msgCannotOpenConnection, 922, skSystemError, ecNone, "Cannot open Internet connection")                  \
  X(msgConnectToHost, 923, skProgress, ecNone, "Connect to host : %s")                                       \
  X(msgControlFileNotFound, 925, skNotFound, ecNone, "Update control file not found")                        \
  X(msgControlFileFound, 926, skProgress, ecNone, "Update control file found")                               \
  X(msgInvalidSignature, 927, skBadSignature, ecBadSignature, "Invalid signature in update control file")    \
  X(msgDateBasedUpdate, 928, skProgress, ecNone, "Date based update found")                                  \
  X(msgNewVersionFound, 929, skNewVersion, ecNone, "New version found : %s")                                 \
  X(msgNoNewVersion, 930, skNoNewVersion, ecNone, "No new version found")                                    \
  X(msgChecksumBasedUpdate, 931, skProgress, ecNone, "Checksum based update found")                          \
  X(msgSizeBasedUpdate, 932, skProgress, ecNone, "File size based update found")                             \
  X(msgVersionBasedUpdate, 933, skProgress, ecNone, "Version based update found")                            \
  X(msgFoundMessage, 934, skProgress, ecNone, "Found message instruction")                                   \
  X(msgFoundHtmlDialog, 935, skHtmlDialog, ecNone, "Found HTML dialog instruction")                          \
  X(msgFoundQuery, 936, skProgress, ecNone, "Found query instruction")                                       \
  X(msgFoundWhatsNew, 937, skWhatsNew, ecNone, "Found whatsnew instruction")                                 \
  X(msgWhatsNewNotAccepted, 938, skWhatsNewRefused, ecNone, "Whatsnew not accepted")                         \
  X(msgFoundLicence, 939, skLicence, ecNone, "Found license agreement instruction")                          \
  X(msgFoundURLRedirection, 941, skProgress, ecNone, "Found URL redirection instruction")                    \
  X(msgFoundURLShow, 942, skProgress, ecNone, "Found URL show instruction")                                  \
  X(msgFoundFileUpdate, 943, skProgress, ecNone, "Found file update instruction")                            \
  X(msgVersionCheck, 944, skProgress, ecNone, "Version check : %s")                                          \
  X(msgCannotDownloadFile, 946, skNotFound, ecCannotDownload, "Cannot download update file : %s")            \
  X(msgCabinetError, 947, skCabinetError, ecNone, "Error decompressing CAB file : %s")                       \
  X(msgFinishedControlFile, 948, skProgress, ecNone, "Finished processing update control file")              \
  X(msgClosedConnection, 949, skProgress, ecNone, "Closed Internet connection")                              \
  X(msgPostCannotConnect, 951, skPostCannotConnect, ecPostFailed, "Cannot connect to server for post")       \
  X(msgPostCannotAccess, 952, skPostCannotAccess, ecPostFailed, "Cannot access resource for post")           \
  X(msgDialupFailed, 953, skProgress, ecNone, "Dialup failed")                                               \
  X(msgClosedFTP, 954, skProgress, ecNone, "Closed FTP connection")                                          \
  X(msgDisconnectDialup, 955, skProgress, ecNone, "Disconnect dialup")                                       \
  X(msgAuthenticationCancelled, 956, skLogLine, ecNone, "Authentication cancelled")                          \
  X(msgSpawn, 958, skLogLine, ecNone, "Spawn %s")                                                            \
  X(msgRestartInFolder, 959, skLogLine, ecNone, "Restart app in directory : %s")                             \
  X(msgThreadedUpdateDone, 960, skLogLine, ecNone, "Threaded update execution done")                         \
  X(msgRestartAfterThreaded, 961, skLogLine, ecNone, "Restart after threaded update")                        \
  X(msgFoundAppComponent, 962, skLogLine, ecNone, "Found application component : %s")                        \
  X(msgStartUpdateProcess, 963, skLogLine, ecNone, "Start update process with version : %s")                 \
  X(msgUpdateCancelled, 964, skLogLine, ecNone, "Update process cancelled")                                  \
  X(msgExtractCabinet, 965, skProgress, ecNone, "Extract CAB file : %s")                                     \
  X(msgOSVersion, 966, skLogLine, ecNone, "OS version : %s")                                                 \
  X(msgIEVersion, 967, skLogLine, ecNone, "IE version : %s")                                                 \
  X(msgStartUpdate, 968, skLogLine, ecNone, "Start update : %s ---------------------------")                 \
  X(msgCompiler, 969, skLogLine, ecNone, "Compiler : %s")                                                    \
  X(msgInstalledIDEs, 970, skLogLine, ecNone, "Installed IDEs : %s")                                         \
  X(msgProcessingFile, 971, skLogLine, ecNone, "Processing file : %s")                                       \
  X(msgCannotDeleteFile, 972, skDeleteOrRenameFailed, ecCannotDelete, "Cannot delete file : %s")             \
  X(msgCannotRenameFile, 973, skDeleteOrRenameFailed, ecCannotRename, "Cannot rename file : %s")             \
  X(msgChangeFTPFolder, 974, skProgress, ecNone, "Change FTP directory to : %s")                             \
  X(msgCannotChangeFTPFolder, 975, skProgress, ecCannotChangeFTPFolder, "Cannot change FTP directory to : %s") \
  X(msgSystemError, 976, skSystemError, ecGivenByReport, "System error : %s")                                \
  X(msgDownloading, 977, skNoReport, ecNone, "Downloading : %s")                                             \
  X(msgDownloadingCaption, 978, skNoReport, ecNone, "Downloading...")                                        \
  /* Signed releases: a signature that holds on a release this installation must not take. */            \
  X(msgReleaseExpired, 979, skBadSignature, ecBadSignature, "Update control file has expired (a frozen or replayed release) : %s") \
  X(msgReleaseExpiryMissing, 980, skBadSignature, ecBadSignature, "Update control file has no valid expiry : %s") \
  X(msgReleaseRolledBack, 981, skBadSignature, ecBadSignature, "Update control file is older than the newest release installed : %s") \
  X(msgReleaseAheadOfClock, 982, skBadSignature, ecBadSignature, "Update control file is dated ahead of this computer's clock : %s") \
  X(msgReleaseOtherProduct, 983, skBadSignature, ecBadSignature, "Update control file is for another product : %s") \
  X(msgReleaseOtherChannel, 984, skBadSignature, ecBadSignature, "Update control file is for another channel : %s") \
  X(msgFileSizeMissing, 985, skDownloadMismatch, ecSizeMismatch, "Missing or malformed filesize for update file : %s") \
  /* Keys files: which release keys a threshold of root keys vouches for now. */                           \
  X(msgKeysFileNotFetched, 986, skBadSignature, ecBadSignature, "Cannot fetch the keys file or its signatures : %s") \
  X(msgKeysFileRefused, 987, skBadSignature, ecBadSignature, "Keys file is malformed or not signed by enough root keys : %s") \
  X(msgKeysFileRolledBack, 988, skBadSignature, ecBadSignature, "Keys file is older than the newest one seen : %s") \
  X(msgKeysFileExpired, 989, skBadSignature, ecBadSignature, "Keys file has expired : %s") \
  /* Signed releases: why a control file or a file of one was refused. */                                    \
  X(msgReleaseKeyInvalid, 990, skBadSignature, ecBadSignature, "Release key is not the Base64 text of an Ed25519 public key") \
  X(msgSignatureNotFetched, 991, skBadSignature, ecBadSignature, "Cannot fetch the signature of the update control file : %s") \
  X(msgSignatureMalformed, 992, skBadSignature, ecBadSignature, "Signature of the update control file is not one line of Base64 of 64 bytes : %s") \
  X(msgSignatureMismatch, 993, skBadSignature, ecBadSignature, "Signature of the update control file does not match the release key : %s") \
  X(msgFileDigestMissing, 994, skDownloadMismatch, ecDigestMismatch, "Missing or malformed sha256 for update file : %s") \
  X(msgFileDigestMismatch, 995, skDownloadMismatch, ecDigestMismatch, "SHA-256 of update file does not match : %s") \
  X(msgReleaseNotTheChecked, 996, skBadSignature, ecBadSignature, "Update control file is not the release that was checked : %s") \
  /* A transfer refused or stopped at the bound of its kind or of its listed size. */                         \
  X(msgBeyondBound, 997, skDownloadMismatch, ecBeyondBound, "Download exceeds its size bound : %s")          \
  /* Delta packages: one used in place of its package, or why the package is fetched whole after all. */    \
  X(msgRebuiltFromDelta, 998, skProgress, ecNone, "Package rebuilt from its delta : %s")                     \
  X(msgDeltaNotUsed, 999, skLogLine, ecNone, "Delta not used, fetching the full package : %s")               \
  /* Root keys of KVUpdate.ini that are no threshold of keys: nothing signed can be checked. */            \
  X(msgRootKeysInvalid, 1001, skBadSignature, ecBadSignature, "Root keys or root threshold are not a threshold of Ed25519 public keys") \
  /* The parameter is the address on a mirror of a file that its first address did not serve. */         \
  X(msgTryingMirror, 1002, skProgress, ecNone, "Trying mirror : %s")                                        \
// clang-format on

enum TStatusMessage : int {
#define KV_MESSAGE_NAME(name, number, kind, code, text) name = number,
  KV_STATUS_MESSAGES(KV_MESSAGE_NAME)
#undef KV_MESSAGE_NAME
};

// The kind and code with which a message is reported. A message without a
// report, or one that is not in the table, gives skNoReport and ecNone.
struct TStatusCodes {
  TStatusKind StatusCode;
  TErrCode ErrCode;
};
TStatusCodes StatusCodesOf(int MsgID);

// The text of a message; a number without text, or one not in the table,
// gives the empty text.
std::string_view StatusMessageText(int MsgID);

// The text of a message with its first "%s" replaced by Param; a text without
// "%s" ignores Param.
std::string FormatStatusMessage(int MsgID, std::string_view Param);

// The message that a report of OnStatus is: the first of the table with the
// report's kind and code whose text, any parameter standing for its "%s", is
// the report's text. 0 when there is none.
int MessageOfReport(std::string_view StatusStr, int StatusCode, int ErrCode);

// Results of the engine's steps, as stable as the message numbers.
enum TStepResult : int {
  srSuccess = 0,
  srFailure = -1,
};

// StartConnection.
enum TConnectionResult : int {
  crConnected = 0,  // or nothing to connect: a file update, or no connection wanted
  crOffline = 1,    // offline, and told not to connect
  crSessionFailed = 2,
  crDialFailed = 3,
};

// GetControlFile.
enum TControlFileResult : int {
  cfAccepted = 0,
  cfNotFound = 4,
  cfSignatureRejected = 5,
};

// DoVersionCheck: vrNoNewVersion, or the rule that found a new one.
enum TVersionCheckResult : int {
  vrNewerDate = 6,
  vrNoNewVersion = 7,
  vrUnconditional = 8,
  vrOtherSize = 9,
  vrOtherChecksum = 10,
  vrNewerVersion = 11,
  vrAllowedByValidation = 12,
};
