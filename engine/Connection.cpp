// The Internet session of a run, the FTP log-on, the connection state and the
// HTML page dialog.
#include <cstdlib>
#include <exception>
#include <utility>

#include "engine/TransferLastError.h"
#include "engine/UpdateEngine.h"
#include "platform/FileIO.h"
#include "platform/InternetSession.h"
#include "platform/LoopbackAddress.h"
#include "platform/NetworkInterfaces.h"

namespace {

// The host system's connection-state flags.
constexpr int kConnectionLan = 0x02;
constexpr int kConnectionProxy = 0x04;
constexpr int kAutodialForceOnline = 1;
constexpr int kAutodialForceUnattended = 2;

// This system has no dial-up functions: a call yields -1, which callers take
// like any non-zero result (the dial counts as made).
int InternetAutodial(int /*flags*/) { return -1; }
int InternetAutodialHangup() { return -1; }

// A variable that is set but empty does not count as a proxy.
bool ProxyInEnvironment() {
  for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

}  // namespace

// Built afresh from the engine's settings at each call, so the transfer session and the HTML page
// dialog go out with the same proxy, time limits and certificate rule.
TInternetOptions TUpdateEngine::SessionOptions() const {
  TInternetOptions options;
  options.agent = Agent;
  options.proxy = Proxy;
  // Proxy credentials go to the proxy alone, never into an address.
  options.proxy_user = ProxyUserID;
  options.proxy_password = ProxyPassword;
  options.connect_timeout_ms = TimeOut > 0 ? TimeOut : 0;
  options.receive_timeout_ms = ReceiveTimeOut > 0 ? ReceiveTimeOut : 0;
  // Checking stays on for every setting but ccDisable.
  options.verify_certificates = CertCheck != ccDisable;
  options.ca_bundle = CABundle;
  return options;
}

// A run after its check goes on over the check's connections: a TLS
// handshake costs more than fetching a small file again. A session made with
// other settings is never taken for one.
std::shared_ptr<TInternetSession> TUpdateEngine::OpenSession() {
  std::shared_ptr<TInternetSession> kept = std::exchange(FCheckSession, nullptr);
  const TInternetOptions options = SessionOptions();
  if (kept && FCheckSessionOptions == options) return kept;
  return std::make_shared<TInternetSession>(options);
}

TConnectionResult TUpdateEngine::StartConnection() {
  FHint.reset();
  FHintConnect = {};
  if (UpdateType == fileUpdate) return crConnected;
  Report(msgCheckingConnection);
  if (UpdateConnect == wucNone) return crConnected;
  if (!Connected() && UpdateConnect == wucNoConnect) return crOffline;
  if (!Connected() && (UpdateConnect == wucConnectPrompt || UpdateConnect == wucConnectPromptHangup)) {
    Report(msgPromptNewConnection);
    if (InternetAutodial(kAutodialForceOnline) == 0) {
      Report(msgDialupFailed);
      return crDialFailed;
    }
    FDialed = true;
  }
  if (!Connected() && (UpdateConnect == wucConnectSilent || UpdateConnect == wucConnectSilentHangup)) {
    Report(msgOpeningConnection);
    if (InternetAutodial(kAutodialForceUnattended) == 0) {
      Report(msgDialupFailed);
      return crDialFailed;
    }
    FDialed = true;
  }
  Report(msgFoundOpenConnection);
  try {
    FHint = OpenSession();
  } catch (const std::exception&) {
    FHint.reset();
  }
  if (!FHint) {
    Report(msgCannotOpenConnection);
    return crSessionFailed;
  }
  if (UpdateType == httpUpdate) FHintConnect.Session = FHint;
  FInProgress = true;
  return crConnected;
}

int TUpdateEngine::FTPConnect() {
  FFTPDirSet = false;
  Report(msgConnectToHost, Host);
  FHintConnect = {};
  if (!FHint) {
    SetTransferLastError(6, "The handle is invalid");
    return -1;
  }
  // Without both a user name and a password the log-on is anonymous.
  const bool account = !UserID.empty() && !Password.empty();
  std::unique_ptr<TFtpConnection> ftp =
      FHint->ConnectFtp(Host, Port & 0xFFFF, account ? UserID : "", account ? Password : "", FTPPassive);
  if (!ftp) {
    const TInternetError& error = FHint->LastError();
    SetTransferLastError(error.code ? error.code : ieInternalError, error.text);
    return -1;
  }
  FHintConnect.Ftp = std::move(ftp);
  return 0;
}

int TUpdateEngine::StopConnection() {
  if (UpdateType != fileUpdate) {
    if (UpdateType == ftpUpdate && FHintConnect.Ftp) {
      FHintConnect.Ftp.reset();
      Report(msgClosedFTP);
      FHintConnect = {};
    }
    if (FHint) {
      FHint.reset();
      Report(msgClosedConnection);
      FHintConnect.Session.reset();
    }
    if (FDialed && (UpdateConnect == wucConnectPromptHangup || UpdateConnect == wucConnectSilentHangup)) {
      InternetAutodialHangup();
      Report(msgDisconnectDialup);
    }
    Report(msgClosedConnection);
  }
  if (!FControlFileName.empty()) RemoveFile(FControlFileName);
  FInProgress = false;
  return 0;
}

bool TUpdateEngine::Connected() const {
  // A server on this machine is reachable without any network.
  if (IsLoopbackAddress(URL)) return true;
  return HaveNetworkInterface();
}

// Gives -1 without a network interface, 2 with one, and 6 (2 | 4) when a proxy is set in the
// engine or the environment. Unlike Connected, it makes no exception for a local address.
int TUpdateEngine::ConnectionType() const {
  if (!HaveNetworkInterface()) return -1;
  return kConnectionLan | (!Proxy.empty() || ProxyInEnvironment() ? kConnectionProxy : 0);
}

void TUpdateEngine::HangUp() {
  if (Connected()) InternetAutodialHangup();
}

void TUpdateEngine::ShowHTMLDialog(const std::string& s) { ShowHTMLPage(s); }

void TUpdateEngine::ShowHTMLPage(const std::string& url) {
  UserInterface().ShowHTMLPage(url, SessionOptions());
}
