#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/DateTimeText.h"
#include "engine/EngineUI.h"
#include "engine/FileList.h"
#include "engine/InstalledManifest.h"
#include "engine/MemoryStream.h"
#include "engine/ReleaseBackup.h"
#include "engine/StatusMessages.h"
#include "engine/TransferBound.h"

// The update engine: a non-visual component configured through its published
// properties, driven by a few public operations, reporting everything through
// one status channel (OnStatus and, when Logging is on, the log file).
// Members are defined in one source file per concern (UpdateEngine.cpp for
// construction, StatusReports.cpp, Log.cpp, Locations.cpp, ...).

enum TUpdateAuthentication { waAlways, waAuto, waNever };
enum TUpdateCertCheck { ccEnable, ccDisable };
enum TUpdateType { ftpUpdate, httpUpdate, fileUpdate };
enum TUpdateConnect {
  wucNoConnect,
  wucConnectPrompt,
  wucConnectSilent,
  wucConnectPromptHangup,
  wucConnectSilentHangup,
  wucNone
};
enum TUpdateUpdate { wuuPromptOnce, wuuPromptAll, wuuSilent };
enum TUpdateVersionCheck { vcUpdateOnly, vcAlways };
enum TLastURLReg { lurLOCALUSER, lurLOCALMACHINE };

// A file version as two signed halves: versionms = major << 16 | minor,
// versionls = release << 16 | build; -1 in a half means unknown.
struct tfvi {
  int32_t versionms = -1;
  int32_t versionls = -1;
};

// Whole days since 30 December 1899 plus the fraction of the day.
using TDateTime = double;
using TStringList = std::vector<std::string>;
class TInternetSession;
class TFtpConnection;
class TBlockSource;
struct TBlockCopyRules;
struct TBlockCopyResult;
class TTransferTempFile;
class TDownloadResume;
class TPendingPlacements;
class TInternetReader;
struct ProgramLaunch;
struct TInternetOptions;
class TInetThread;
// What transfers go through: the session itself for HTTP, the FTP connection
// for FTP; empty outside a run. Shared pointers only so that this header needs
// no complete types: the engine is their one owner.
struct TInternetHandle {
  std::shared_ptr<TInternetSession> Session;
  std::shared_ptr<TFtpConnection> Ftp;
  explicit operator bool() const { return Session || Ftp; }
};

// Where the last control-file address and update date are kept.
struct TLastURLEntry {
  bool Save = false;
  std::string Key;
  std::string Section;
  TLastURLReg RegRoot = lurLOCALUSER;
};

// The report posted to a server after an update.
class TPostUpdateInfo {
 public:
  std::string Server;
  std::string Action;
  std::string Data;  // sent as it is, byte for byte
  bool Enabled = false;
  const std::string& PostResult() const { return FPostResult; }

 private:
  friend class TUpdateEngine;
  std::string FPostResult;
};

// How the patch utility is run. A component of its own that engines refer to
// without owning it (see TUtilityRef).
class TUpdateUtility {
 public:
  TUpdateUtility();
  ~TUpdateUtility();
  TUpdateUtility(const TUpdateUtility&) = delete;
  TUpdateUtility& operator=(const TUpdateUtility&) = delete;

  bool ShowWindow = false;
  bool ShowAnimation = false;
  std::string StatusMessage;
  std::string StatusCaption;

 private:
  friend class TUtilityRef;
  // Expires when the utility is destroyed; references watch it.
  std::shared_ptr<TUpdateUtility*> FAlive;
};

// A reference to a TUpdateUtility that does not own it and becomes empty when
// the utility is destroyed. Not for sharing one utility across threads.
class TUtilityRef {
 public:
  TUtilityRef() = default;
  TUtilityRef(TUpdateUtility* utility) { *this = utility; }
  TUtilityRef& operator=(TUpdateUtility* utility);

  TUpdateUtility* get() const;
  TUpdateUtility* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  std::weak_ptr<TUpdateUtility*> FLink;
};

class TUpdateEngine;

// Events: the sender first, var parameters by reference.
using TNotifyEvent = std::function<void(TUpdateEngine& Sender)>;
using TFileProgressEvent =
    std::function<void(TUpdateEngine& Sender, const std::string& FileName, int Pos, int Size)>;
using TFileDownloadedEvent = std::function<void(TUpdateEngine& Sender, const std::string& FileName)>;
using TFileVersionCheckEvent = std::function<void(TUpdateEngine& Sender, const std::string& NewVersion,
                                                  const std::string& LocalVersion, bool& IsNew)>;
using TAllowEvent = std::function<void(TUpdateEngine& Sender, bool& Allow)>;
using TStatusEvent =
    std::function<void(TUpdateEngine& Sender, const std::string& StatusStr, int StatusCode, int ErrCode)>;
using TBeforeFileDownloadEvent = std::function<void(TUpdateEngine& Sender, int FileIdx,
                                                    const std::string& FileDescription, std::string& URL)>;
// The installed file that a package's file of this bare name replaces; Path
// empty (as it is given) when there is none.
using TDeltaBaseEvent =
    std::function<void(TUpdateEngine& Sender, const std::string& FileName, std::string& Path)>;
using TCustomValidateEvent =
    std::function<void(TUpdateEngine& Sender, const std::string& Msg, const std::string& Param, bool& Allow)>;
using TCustomProcessEvent =
    std::function<void(TUpdateEngine& Sender, const std::string& Msg, const std::string& Param)>;
using TGetFileListEvent = std::function<void(TUpdateEngine& Sender, TStringList& List)>;
using TTextEvent = std::function<void(TUpdateEngine& Sender, std::string& Text)>;
using TDownloadedTextEvent = std::function<void(TUpdateEngine& Sender, TStringList& Text, int& Res)>;
using TFileNameFromURLEvent =
    std::function<void(TUpdateEngine& Sender, const std::string& URL, std::string& FName)>;

class TUpdateEngine {
 public:
  TUpdateEngine();
  virtual ~TUpdateEngine();
  TUpdateEngine(const TUpdateEngine&) = delete;
  TUpdateEngine& operator=(const TUpdateEngine&) = delete;

  // ---- Published properties (defaults as after construction) ----
  std::string Agent = "TUpdateEngine";
  bool ApplyPatch = false;
  TUpdateAuthentication Authenticate = waNever;
  bool AutoRestart = true;
  TUpdateCertCheck CertCheck = ccEnable;
  std::string DateFormat = "dd/mm/yyyy";
  char DateSeparator = '/';
  bool ExtractCAB = false;
  bool ExistingConnection = false;
  bool ForceUpdate = false;
  std::string FTPDirectory;
  bool FTPPassive = false;
  std::string Host;
  bool HTTPKeepAliveAuthentication = false;
  bool KeepIntermediateFiles = false;
  std::string LanguageID;
  bool Logging = false;
  // One log file for the whole process: setting it on any engine sets it for all.
  const std::string& LogFileName() const { return FLogFileName; }
  void SetLogFileName(const std::string& Name);
  TLastURLEntry LastURLEntry;
  std::string Password;
  int Port = 21;
  TPostUpdateInfo PostUpdateInfo;
  std::string Proxy;
  std::string ProxyUserID;
  std::string ProxyPassword;
  bool ShowDownloadProgress = false;
  std::string Signature = "UpdateEngine";
  bool SignatureCheck = false;
  std::string TempDirectory = ".";
  std::string TimeFormat = "hh:nn";
  int TimeOut = 0;
  int ReceiveTimeOut = 0;
  char TimeSeparator = ':';
  TUpdateType UpdateType = httpUpdate;
  TUpdateConnect UpdateConnect = wucNoConnect;
  TUpdateUpdate UpdateUpdate = wuuPromptOnce;
  std::string URL;
  bool HideURLInLogFile = false;
  std::string UserID;
  bool UseCRC32 = false;
  bool UseWinTempDir = true;
  // A run marks its update as unfinished before it places files, so that a run
  // cut off anywhere is done again (see UnfinishedUpdate.h). The mark goes at
  // the end of a successful run, or, when this is set, once the caller that
  // has steps of its own after the run calls UpdateFinished().
  bool CallerFinishesUpdate = false;
  TUtilityRef Utility;
  TUpdateVersionCheck VersionCheck = vcUpdateOnly;
  // Not one of the published settings: a PEM file of the issuers trusted for a
  // private update server (HTTPS requests and the HTML page); empty means the
  // system's store. The application sets it from its own settings.
  std::string CABundle;
  // Not one of the published settings either: the Base64 text of the Ed25519
  // public key (32 bytes) that signs the releases. When set, a control file is
  // taken only with a valid signature of its exact bytes beside it
  // ("<address>.sig"), and each of its files only with its sha256; empty, a
  // release is taken as it comes (though a sha256 it gives is still checked).
  // The application sets it from its settings.
  std::string ReleasePublicKey;
  // Not published either, and only for signed releases: the product and
  // channel a release must name (empty: not checked), how far the server's
  // clock and this one may differ, and where the newest release installed
  // and the last check that found a current one are kept (nothing is kept
  // without Key and Section, so nothing stops an older release then).
  // With root keys (Base64, separated by commas) and the number of them that
  // must sign, the release keys are those of the keys file beside the control
  // file, and ReleasePublicKey is not used.
  std::string RootKeys;
  std::string RootThreshold;
  std::string ReleaseProduct;
  std::string ReleaseChannel;
  int ClockSkewSeconds = 3600;
  TLastURLEntry ReleaseStatePlace;
  // Not one of the published settings: the folder that keeps the installed
  // manifest (the settings and data folder). Set, an update keeps what it
  // replaces until every step of it succeeded, and one that fails or is cut
  // off puts the previous release back whole (see ReleaseBackup.h); empty,
  // each file is placed on its own as before.
  std::string ManifestFolder;
  // Not published either: how long the restart helper watches the application
  // it restarts after an update kept whole; 0: not at all (see HealthCheck.h).
  int HealthCheckSeconds = 30;
  std::string Version() const { return "2.2.12.0"; }
  void SetVersion(const std::string&) {}  // the component's own version cannot be changed

  // The windows the engine shows; null means none (the silent UI).
  TEngineUI* UI = nullptr;

  // ---- Events ----
  TFileProgressEvent OnFileProgress;
  TFileDownloadedEvent OnFileDownloaded;
  TFileVersionCheckEvent OnFileVersionCheck;
  TAllowEvent OnBeforePost;
  TAllowEvent OnProcessPostResult;
  TAllowEvent OnProgressCancel;
  TStatusEvent OnStatus;
  TNotifyEvent OnThreadUpdateDone;
  TAllowEvent OnAppRestart;
  TNotifyEvent OnAppDoClose;
  TBeforeFileDownloadEvent OnBeforeFileDownload;
  // Raised once the update's file list is known and before any of its files
  // is fetched (on the thread of the run); Allow false ends the run there:
  // nothing is fetched, placed or run, and OnSuccess is not raised.
  TAllowEvent OnBeforeDownloads;
  // Without it no delta is ever used: only the caller knows where a package's files are installed.
  TDeltaBaseEvent OnDeltaBase;
  TCustomValidateEvent OnCustomValidate;
  TCustomProcessEvent OnCustomProcess;
  TGetFileListEvent OnGetFileList;
  TTextEvent OnConvertPrefix;
  TTextEvent OnSetAppParams;
  TTextEvent OnSetAppParamBefore;
  TTextEvent OnSetAppParamAfter;
  TDownloadedTextEvent OnDownloadedWhatsNew;
  TDownloadedTextEvent OnDownloadedEULA;
  TFileNameFromURLEvent OnFileNameFromURL;
  TNotifyEvent OnSuccess;

  // ---- Public read-only properties ----
  const TInternetHandle& HintConnect() const { return FHintConnect; }
  const std::string& ControlFileName() const { return FControlFileName; }
  bool AppSilentRestart() const { return FSilentRestart; }
  TDateTime NewVersionDate() const { return FNewVersionDate; }
  TDateTime CurVersionDate() const { return FCurVersionDate; }
  const std::string& CurVersionInfo() const { return FCurVersionInfo; }
  const std::string& NewVersionInfo() const { return FNewVersionInfo; }
  const std::string& UpdateDescription() const { return FUpdateDescription; }
  bool Cancelled() const { return FCancelled; }
  bool InProgress() const { return FInProgress; }
  bool UACEnabled() const { return true; }
  const TFileList& FileList() const { return FFileList; }
  // The run fetched application components and nothing stopped it: the
  // application has to make way for the restart helper.
  bool AppNeedsRestart() const { return FAppClose && !FCancelled && FAppCompsIncluded; }

  // ---- Public operations (non-virtual) ----
  // Every step of the update is done but the restart helper's, if it has any:
  // the unfinished mark goes, or is left for the helper to remove.
  void UpdateFinished();
  // A step of the caller's failed: the previous release is put back. False
  // when this run had replaced nothing yet (or was put back already).
  bool RollBackUpdate();
  // Puts back, or completes, an update that an earlier run left unfinished;
  // before anything else of a run. True when files were put back.
  bool RecoverInterruptedUpdate();
  // Keeps what these files replace before the caller places them; throws
  // std::system_error when it cannot, and they must not be placed then.
  void KeepBeforeReplacing(const std::vector<TPlacedFile>& files);
  // The release the last run put back after its update failed; empty when it
  // put back none.
  const std::optional<std::string>& KeptRelease() const { return FKeptRelease; }
  // A repair's fetches, on the calling thread: the control file as a run
  // fetches it (its signature and freshness checked), its release read and
  // its files listed; cfNotFound also when no connection could be made.
  // The connection stays open until StopConnection.
  TControlFileResult FetchReleaseDetails();
  // File `index` of the list into `dir` as a run fetches it: within its
  // size, against its sha256, from the mirrors when the server cannot be reached.
  bool FetchListedFile(int index, const std::string& dir);
  // Only sets the cancel flag; the running transfer stops at its next block.
  void Cancel() { FCancelled = true; }
  // Appends s to the log file as one line without a time stamp, whatever Logging
  // says; passwords in it are masked as in status reports.
  void AddToLog(const std::string& s);

  // Locations and URLs.
  std::string ExpandPrefixes(const std::string& Text);
  std::string URLtoFile(const std::string& url);
  static std::string URLToDomain(const std::string& url);
  static std::string MakeProxyUrl(const std::string& url, const std::string& proxyuser,
                                  const std::string& proxypwd);
  std::string WinTempDir() const;
  // Where the components and the unfinished mark wait for the restart helper.
  std::string HandOverFolder() const;

  // Control file, version texts and the store of the last update.
  // A control-file date and time in DateFormat, DateSeparator, TimeFormat and
  // TimeSeparator; 1 January 1980 when the date cannot be read.
  TDateTime ControlDateTime(const std::string& date, const std::string& time) const;
  static std::string ExpandLineBreaks(const std::string& text);
  static tfvi GetFileVersion(const std::string& FileName);
  static tfvi StrToVersion(const std::string& text);
  static std::string VersionToStr(tfvi v);
  static int32_t FileCheckSum(const std::string& path);
  // The installed release's date; a file's time is read in `zone`.
  TDateTime UpdateDateGet(TFileTimeZone zone = TFileTimeZone::local);
  void UpdateDatePut(TDateTime dt);
  std::string URLGet();
  void URLPut(const std::string& url);

  // Transfers: one file per call, by way of a "WUPD" temporary file moved into
  // place only when complete. A transfer with a bound refuses a file announced
  // beyond it and stops, reported, as soon as more arrives than it allows.
  bool URLGetFile(const TInternetHandle& hfile, const std::string& url, const std::string& tgt,
                  bool uncompress, const TTransferBound& bound = {});
  bool CopyLocalFile(const std::string& source, const std::string& target, const TTransferBound& bound = {});
  std::string ExpandCompressedFile(const std::string& path);
  // Reports the calling thread's last transfer or system error (report 976).
  void Error();
  static uint32_t GetFileCRC32(const std::string& path);
  static std::string Base64Encode(const std::string& text);

  // Connection state and the HTML page dialog.
  bool Connected() const;
  int ConnectionType() const;
  void HangUp();
  void ShowHTMLDialog(const std::string& s);
  // The engine has no window of its own, so the page never has a parent.
  void ShowHTMLPage(const std::string& url);
  // File updates: runs a program to its end; true when it ended with exit code 0.
  // `command` is only the text report 18 shows: the program gets the arguments
  // of `launch` as they are, so nothing in a value becomes another argument or
  // a redirection.
  bool ExecuteAndWait(const std::string& command, const ProgramLaunch& launch, bool showWindow,
                      bool showAnimation, const std::string& caption, const std::string& message);
  // Posts PostUpdateInfo's Data to its Server (port 80) and Action; the answer
  // lands in its PostResult.
  void DoPostUpdateInfo();

  // The update run (UpdateRun.cpp): one whole update on the calling thread,
  // which returns when it has ended; the outcome is in the events, Cancelled,
  // AppNeedsRestart and FileList. InitPath makes the application's folder
  // current first. A call while a run of this engine is going on does nothing.
  void DoUpdate(bool InitPath = true);
  // The same run on a worker thread that the engine owns; returns at once.
  // The run's events fire on the worker, its windows are shown on the calling
  // (main) thread, and the main thread may only read the engine and Cancel
  // until OnThreadUpdateDone. ThreadDone comes through the UI's Post, so on the
  // main thread when its messages are handled (at once on the worker with no
  // UI); it raises what the run threw. Destroying the engine cancels the run
  // and waits for the worker; a ThreadDone still queued then does nothing.
  // A call while a run of this engine is going on does nothing.
  void DoThreadUpdate(bool InitPath = true);
  // The shortened runs: whether the server offers a newer release, and its
  // what's-new text as plain lines (none for rich text, no text or nothing new).
  bool NewVersionAvailable(bool InitPath);
  std::unique_ptr<TStringList> NewWhatsNew(bool showdialog);
  void DoSuccess();

  // Actions and texts. The actions after the downloads: 0, or -1 when the run
  // was cancelled or OnProcessPostResult refused the post's result.
  int UpdateActions();
  // A what's-new or licence text fetched from its address and checked against
  // its sha256 (required with a release key); none when it cannot be fetched,
  // fails its check or is larger than kMaxTextBytes.
  std::unique_ptr<TStringList> DownloadTextList(const std::string& address, const std::string& sha256 = {});
  std::unique_ptr<TMemoryStream> DownloadTextStream(const std::string& address,
                                                    const std::string& sha256 = {});
  static constexpr uintmax_t kMaxTextBytes = 16u << 20;
  // True when the first five bytes read "{\rtf" in any case; the stream is left at its start.
  static bool IsRichText(TMemoryStream& stream);

 protected:
  // ---- Virtual operations 1 to 10, in slot order (internal; a derived class may override them) ----
  // 1, 2: the what's-new and licence texts, shown or handed to their events;
  // 0 accepted, -1 refused. The stream is the caller's.
  virtual int ShowWhatsNew(TMemoryStream& Stream);
  virtual int ShowEULA(TMemoryStream& Stream);
  // 3: the one status channel. A report names its message with Report, which
  // takes the kind and code from the message table; DoStatus itself only
  // where they depend on the case (an HTTP status, a system error, one file
  // that is not new).
  virtual void DoStatus(TStatusMessage MsgID, const std::string& Param, TStatusKind StatusCode, int ErrCode);
  void Report(TStatusMessage MsgID, const std::string& Param = "");
  // 4: ExtractRestartHelper (restart).
  // Writes the embedded restart helper out as WinTempDir() + "wusetup.exe";
  // throws std::system_error when it cannot be written or expanded.
  virtual void ExtractRestartHelper();
  // 5: writes the patch utility the program carries; this one carries none.
  virtual void ExtractPatcher();
  // 6: true when the installed file LocalVersion names should give way to the
  // new one; a version comparison rewrites both texts as four dotted numbers.
  virtual bool IsNewVersion(std::string& NewVersion, std::string& LocalVersion, int NewSize, int NewChecksum);
  virtual void DoFileProgress(const std::string& FileName, int Pos, int Size);  // 7
  virtual void DoProgressCancel(bool& Cancel);                                  // 8
  virtual void DoSetAppParamBefore(std::string& AppParams);                     // 9
  virtual void DoSetAppParamAfter(std::string& AppParams);                      // 10
  // How UpdateActions sends PostUpdateInfo: DoPostUpdateInfo, unless a derived
  // class sends it otherwise.
  virtual void PostUpdateReport() { DoPostUpdateInfo(); }
  // Cancels a threaded run that has not ended and waits for its worker. The
  // destructor does this; a derived class whose overrides the run calls does
  // it in its own destructor, before its part is gone.
  void StopThreadedRun();

 public:
  // ---- Virtual operations 11 onward, in slot order (public) ----
  virtual void CustomProcess(const std::string& fn);  // 11: raises OnFileDownloaded
  // 12: DoRestart (restart).
  // Hands the application components over to the restart helper and asks the
  // application to end; a refusal or a helper that cannot start leaves it running.
  virtual void DoRestart();
  virtual TConnectionResult StartConnection();  // 13
  virtual int StopConnection();                 // 14
  virtual int FTPConnect();                     // 15
  // 16, 17: the control file's address, and the control file fetched.
  virtual std::string GetControlFileURL();
  virtual TControlFileResult GetControlFile();
  // 18: vrNoNewVersion, or the rule that found a new one.
  virtual TVersionCheckResult DoVersionCheck();
  // 19: the actions before the update; 0 go on, -1 stop (a question answered
  // No, or the run was cancelled).
  virtual TStepResult HandleActions();
  // 20-23: the what's-new and licence texts; none when the control file names
  // none or it cannot be fetched.
  virtual std::unique_ptr<TStringList> GetWhatsNew();
  virtual std::unique_ptr<TMemoryStream> GetWhatsNewStream();
  virtual std::unique_ptr<TStringList> GetEULA();
  virtual std::unique_ptr<TMemoryStream> GetEULAStream();
  // 24-27: GetOSVersion, GetIDE, GetIEVersion, GetInstalledIDEs (environment report).
  virtual std::string GetOSVersion();      // the system's name, "Unknown" when it cannot be found
  virtual std::string GetIDE();            // a fixed tag of five characters: the build's compiler
  virtual std::string GetIEVersion();      // "(not found)" without the key
  virtual std::string GetInstalledIDEs();  // codes of the environments found, run together
  // 28: the control file's file count; 29: 0 with files left to fetch, -1 without.
  virtual int GetFileDetails();
  virtual int ProcessFileDetails();
  // 30: fetches and places every listed file; 0 when every file it tried
  // arrived and was placed, -1 otherwise.
  virtual int GetFileUpdates();
  // 31: the folder a location prefix stands for; prefix is upper case, without braces.
  virtual void ConvertPrefix(const std::string& prefix, std::string& s);

 protected:
  // The UI to use: a threaded run's hand-over to the main thread, else the
  // installed one, else the silent one.
  TEngineUI& UserInterface() const { return FRunUI ? *FRunUI : UI ? *UI : SilentEngineUI(); }

  // ---- Run state ----
  std::shared_ptr<TInternetSession> FHint;  // the session of a run, null outside one
  // The session of the last check, with its connections, for the run that
  // follows it; the next start of a connection takes it or lets it go.
  std::shared_ptr<TInternetSession> FCheckSession;
  TInternetOptions FCheckSessionOptions;
  TInternetHandle FHintConnect;
  bool FDialed = false;
  bool FSaveUpdate = false;
  // Set by the update run when every file it fetched arrived and was placed
  // (GetFileUpdates gave 0), cleared when a run starts: UpdateActions stores
  // the new release date only then, or files that failed would never be
  // fetched again.
  bool FDownloadsArrived = false;
  std::string FControlFileName;
  bool FThreaded = false;
  std::string FAppName;
  std::string FAppParam;
  std::string FAppComps;
  bool FAppCompsIncluded = false;
  bool FAppClose = false;
  bool FHandedOver = false;  // the restart helper was started with the components
  // What the run's update replaces (WholeRelease.cpp); none without a ManifestFolder.
  std::unique_ptr<TReleaseBackup> FBackup;
  std::optional<std::string> FKeptRelease;
  void BeginReleaseBackup();
  // Whose backup folder keeps the journal: the manifest's; empty without one.
  std::string BackupFolder() const;
  void CommitRelease();
  TInstalledManifest ManifestOfThisRelease();
  std::vector<TManifestFile> HelperCopies();
  bool FSilentRestart = false;
  bool FFTPDirSet = false;
  std::string FLocalFileDateCheck;
  TDateTime FNewVersionDate = 0;
  TDateTime FCurVersionDate = 0;
  std::string FCurVersionInfo;
  std::string FNewVersionInfo;
  TFileList FFileList;
  std::string FUpdateDescription;
  // Set by Cancel on one thread, read by the transfer on another.
  std::atomic<bool> FCancelled{false};
  std::atomic<bool> FInProgress{false};
  std::unique_ptr<TProgressWindow> FProgressForm;

 private:
  std::string FLogFileName;
  // FAppParam in the double quotes the restart's command line put round it,
  // and the value before; gone when the control file is read again.
  std::optional<std::pair<std::string, std::string>> FAppParamQuoting;
  // Quotes FAppParam as that command line does, once; the value before.
  std::string QuoteAppParamForRestart();

  // Transfer and connection helpers (Transfer.cpp, LocalCopy.cpp, Connection.cpp).
  TInternetOptions SessionOptions() const;
  std::shared_ptr<TInternetSession> OpenSession();
  bool ShowLoginForm(const std::string& url, const std::string& notice = {});
  // Login answers that the server refused in a row in this run; a run takes three.
  int FRefusedLogins = 0;
  bool OpenHttpRequest(const TInternetHandle& hfile, const std::string& url,
                       std::unique_ptr<TInternetReader>& request, int64_t& size, TDownloadResume& resume);
  std::unique_ptr<TInternetReader> OpenFtpFile(const TInternetHandle& hfile, const std::string& name,
                                               int64_t& size);
  // The one block loop of every transfer: read, append, progress, cancel, pump.
  TBlockCopyResult CopyBlocks(TBlockSource& source, TTransferTempFile& sink, const TBlockCopyRules& rules,
                              const std::string& progress_name, int64_t size);
  std::string TransferTempFolder() const;
  std::unique_ptr<TTransferTempFile> DownloadTempFile(TDownloadResume* resume);
  // `resume` is null for FTP, which resumes nothing.
  bool ReceiveFile(std::unique_ptr<TInternetReader> request, const std::string& url, const std::string& tgt,
                   int64_t size, bool uncompress, TDownloadResume* resume, const TTransferBound& bound);
  bool UpdateLocalFile(const std::string& url, const std::string& tgt, const std::string& name,
                       bool uncompress, const TTransferBound& bound);
  // False, reported as the bound `file` passes, when `length` is beyond it.
  bool WithinBound(int64_t length, const TTransferBound& bound, const std::string& file);
  void ReportBeyondBound(const TTransferBound& bound, const std::string& file);
  bool MoveIntoPlace(const std::string& temp, const std::string& target, bool rename_when_undeletable);

  // Signed releases (ReleaseVerification.cpp, FileUpdates.cpp).
  bool ControlFileSignatureHolds(const std::string& address);
  // A release key, or root keys, is set: releases are signed.
  bool SignedReleases() const { return !ReleasePublicKey.empty() || !RootKeys.empty(); }
  // The release keys that the newest keys file a threshold of root keys signed
  // names, walking through the versions this installation missed; none,
  // reported, when no such file is served (KeysVerification.cpp).
  std::optional<std::vector<std::string>> ReleaseKeysOfKeysFile(const std::string& address);
  // False, reported, when a control file whose signature holds is expired,
  // older than the newest release installed, dated ahead of the clock or for
  // another product or channel (ReleaseFreshnessCheck.cpp).
  bool SignedReleaseIsCurrent(const std::string& address);
  // The signed time of the release GetControlFile took last, in UTC seconds;
  // UpdateFinished keeps it as the newest release installed.
  std::optional<int64_t> FAcceptedReleaseTime;
  // False, reported, when the file a transfer has just received is not the
  // one FExpectedSha256 names; the transfer then places nothing of it.
  bool DownloadPassesCheck(const std::string& path, const std::string& url);
  // False, reported, when a forced run got another control file than the one
  // a check found newer: the check's answer was about that release alone.
  bool ReleaseIsTheChecked();
  // The file at `url` into `dir`, checked against `sha256`, which a release
  // key makes required (ReleaseVerification.cpp).
  bool FetchAgainstDigest(const std::string& url, const std::string& dir, const std::string& sha256,
                          const TTransferBound& bound = {});
  // False, reported, when a release key is set and the file has no size.
  bool SignedSizeGiven(const TFileDescription& item, const std::string& url);
  // The control file's HTML page; with a release key (or a sha256) only a
  // copy fetched and checked here, never the page from its address.
  void ShowReleasePage(const std::string& page, const std::string& sha256);
  // The last transfer could not connect, stalled past the receive time-out or
  // was answered 5xx: a mirror may still serve the file (Transfer.cpp).
  bool FLastTransferUnreachable = false;
  // The signed release's mirrors, base addresses in order, and the folder of
  // the control file's address that they stand in for (Mirrors.cpp).
  std::vector<std::string> FMirrors;
  std::string FReleaseFolderAddress;
  void ReadMirrors(const std::string& address);
  // FetchAgainstDigest, then each mirror in turn while the last one failed that way.
  bool FetchFromMirrors(const std::string& url, const std::string& dir, const std::string& sha256,
                        const TTransferBound& bound);
  // The digest the file of the transfer under way must have; empty: none.
  std::string FExpectedSha256;
  // The sha256 of the signed control file that GetControlFile took last.
  std::string FSignedControlFileSha256;
  // That of the release NewVersionAvailable found newer, until a run takes
  // it; empty when no check holds one.
  std::string FCheckedReleaseSha256;
  // While files are fetched one after another, the temporary folders already
  // rid of stale transfers: sweeping a folder that fills with the files
  // fetched would cost a look at every one of them per file.
  std::optional<std::set<std::string>> FSweptTempFolders;

  // Update run helpers (UpdateRun.cpp).
  class TRunGuard;
  class TConnectionScope;
  bool HaveConnection() const;
  bool ShowTexts();
  bool DownloadsAllowed();
  int FetchFilesWithProgress();
  void RunUpdate(bool InitPath);
  std::atomic<bool> FRunning{false};

  // Threaded run (ThreadedRun.cpp). FRunUI is set from DoThreadUpdate to ThreadDone.
  void ThreadBody(TInetThread& run);
  void ThreadDone(TInetThread& run);
  std::unique_ptr<TInetThread> FThread;
  TEngineUI* FRunUI = nullptr;

  // File updates helpers (FileUpdates.cpp).
  bool AskForFile(TUpdateUpdate mode, const std::string& url, bool& stop);
  int FetchAndPlaceFiles(TPendingPlacements& pending);
  bool PlacePending(TPendingPlacements& pending);
  bool PlaceDownloadedFile(const TFileDescription& item, const std::string& dir, const std::string& name,
                           TPendingPlacements& pending);
  void MoveToTarget(const std::string& src, const std::string& dst, const std::string& sha256,
                    TPendingPlacements& pending);
  void ExpandIntoCurrentFolder(const std::string& dir, const std::string& name);
  void ExtractDownloadedCabinet(const std::string& dir, const std::string& name, const std::string& target);
  void ApplyPatchFile(const TFileDescription& item, const std::string& name);

  // Delta packages (DeltaUpdates.cpp).
  bool FetchByDelta(const TFileDescription& item, const std::string& dir, const std::string& name);
  const TDeltaOffer* MatchingDelta(const TFileDescription& item, const std::string& name);
  std::string RebuildByDelta(const TFileDescription& item, const TDeltaOffer& offer, const std::string& dir,
                             const std::string& name);

  // Texts helper (TextDialogs.cpp).
  // The address of a text after its report, and the sha256 its section gives;
  // none when the control file names no text.
  struct TTextFile {
    std::string address, sha256;
  };
  std::optional<TTextFile> TextFile(const std::string& section, bool whats_new);
};
