#pragma once
#include <string>
#include <string_view>

// The numbers of the engine's status reports. They reach OnStatus, the log
// and the people who read both, so a number never changes meaning; the texts
// are in the table of StatusMessages.cpp and nowhere else.
enum TStatusMessage : int {
  msgExec = 18,           // no text: the parameter is the command line of a program being run
  msgSizeMismatch = 908,  // no text: the body's length differs from the announced one
  msgAskDownloadFile = 909,
  msgAskDownloadFiles = 910,
  msgAskShutdownForUpdate = 911,
  msgEqualSourceAndTarget = 912,
  msgSourceNotFound = 913,
  msgZeroLengthSource = 914,
  msgDownload = 915,
  msgHttpStatus = 916,
  msgFileNotFound = 917,
  msgCheckingConnection = 918,
  msgPromptNewConnection = 919,
  msgOpeningConnection = 920,
  msgFoundOpenConnection = 921,
  msgCannotOpenConnection = 922,
  msgConnectToHost = 923,
  msgControlFileNotFound = 925,
  msgControlFileFound = 926,
  msgInvalidSignature = 927,
  msgDateBasedUpdate = 928,
  msgNewVersionFound = 929,
  msgNoNewVersion = 930,
  msgChecksumBasedUpdate = 931,
  msgSizeBasedUpdate = 932,
  msgVersionBasedUpdate = 933,
  msgFoundMessage = 934,
  msgFoundHtmlDialog = 935,
  msgFoundQuery = 936,
  msgFoundWhatsNew = 937,
  msgWhatsNewNotAccepted = 938,
  msgFoundLicence = 939,
  msgFoundURLRedirection = 941,
  msgFoundURLShow = 942,
  msgFoundFileUpdate = 943,
  msgVersionCheck = 944,
  msgCannotDownloadFile = 946,
  msgCabinetError = 947,
  msgFinishedControlFile = 948,
  msgClosedConnection = 949,
  msgPostCannotConnect = 951,
  msgPostCannotAccess = 952,
  msgDialupFailed = 953,
  msgClosedFTP = 954,
  msgDisconnectDialup = 955,
  msgAuthenticationCancelled = 956,
  msgSpawn = 958,
  msgRestartInFolder = 959,
  msgThreadedUpdateDone = 960,
  msgRestartAfterThreaded = 961,
  msgFoundAppComponent = 962,
  msgStartUpdateProcess = 963,
  msgUpdateCancelled = 964,
  msgExtractCabinet = 965,
  msgOSVersion = 966,
  msgIEVersion = 967,
  msgStartUpdate = 968,
  msgCompiler = 969,
  msgInstalledIDEs = 970,
  msgProcessingFile = 971,
  msgCannotDeleteFile = 972,
  msgCannotRenameFile = 973,
  msgChangeFTPFolder = 974,
  msgCannotChangeFTPFolder = 975,
  msgSystemError = 976,
  msgDownloading = 977,
  msgDownloadingCaption = 978,
  // Signed releases: why a control file or a file of one was refused.
  msgReleaseKeyInvalid = 990,
  msgSignatureNotFetched = 991,
  msgSignatureMalformed = 992,
  msgSignatureMismatch = 993,
  msgFileDigestMissing = 994,
  msgFileDigestMismatch = 995,
};

// Results of the engine's steps, as stable as the message numbers.
enum TStepResult : int {
  srSuccess = 0,
  srFailure = -1,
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

// The engine's numbered message table. "%s" in a text stands for the report's
// parameter. A number without text (18, 908, or one not in the table) gives
// the empty text.
std::string_view StatusMessageText(int MsgID);

// The text of a message with its first "%s" replaced by Param; a text without
// "%s" ignores Param.
std::string FormatStatusMessage(int MsgID, std::string_view Param);
