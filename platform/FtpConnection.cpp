#include "platform/InternetSession.h"
#include "platform/InternetTransfer.h"

struct TFtpConnection::State {
  std::shared_ptr<TInternetSession::Core> core;
  std::string host;
  int port = 21;
  std::string user, password;
  bool passive = true;
  std::string folder;  // working folder; empty: where the log-on put us
  TInternetError last_error;

  // A transfer of `name` in `dir` (a folder alone when `name` is empty).
  std::unique_ptr<InternetTransfer> NewTransfer(const std::string& dir, const std::string& name,
                                                bool no_body);
  void Record(const TInternetError& error) {
    last_error = error;
    core->last_error = error;
  }
};

namespace {

std::string Escaped(CURL* easy, const std::string& text) {
  std::string out;
  if (char* e = curl_easy_escape(easy, text.c_str(), int(text.size()))) {
    out = e;
    curl_free(e);
  }
  return out;
}

// The URL path for a file in a folder. libcurl changes into the whole folder
// with one CWD; a leading %2F makes the folder absolute.
std::string FtpPath(CURL* easy, const std::string& dir, const std::string& name) {
  std::string path = "/";
  size_t i = 0;
  if (!dir.empty() && dir[0] == '/') {
    path += "%2F";
    i = 1;
  }
  while (i < dir.size()) {
    size_t end = dir.find('/', i);
    if (end == std::string::npos) end = dir.size();
    path += Escaped(easy, dir.substr(i, end - i));
    if (end < dir.size()) path += '/';
    i = end + 1;
  }
  if (path.size() > 1 && path.back() != '/') path += '/';
  return path + Escaped(easy, name);
}

// The folder reached by changing into `to` from `from`.
std::string JoinFolder(const std::string& from, std::string to) {
  while (to.size() > 1 && to.back() == '/') to.pop_back();
  if (!to.empty() && to[0] == '/') return to;
  if (from.empty()) return to;
  return from.back() == '/' ? from + to : from + "/" + to;
}

}  // namespace

std::unique_ptr<InternetTransfer> TFtpConnection::State::NewTransfer(const std::string& dir,
                                                                     const std::string& name, bool no_body) {
  auto transfer = std::make_unique<InternetTransfer>(core, InternetTransfer::Kind::kFtp);
  CURL* easy = transfer->Easy();
  const std::string port_text = std::to_string(port);
  transfer->ApplySessionOptions("ftp", "ftp://" + host + ":" + port_text + "/");
  CURLU* url = curl_url();
  const std::string path = FtpPath(easy, dir, name);
  char* full = nullptr;
  bool ok = url && curl_url_set(url, CURLUPART_SCHEME, "ftp", 0) == CURLUE_OK &&
            curl_url_set(url, CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK &&
            curl_url_set(url, CURLUPART_PORT, port_text.c_str(), 0) == CURLUE_OK &&
            curl_url_set(url, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK &&
            curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK;
  if (ok) curl_easy_setopt(easy, CURLOPT_URL, full);
  curl_free(full);
  curl_url_cleanup(url);
  if (!ok) {
    Record({ieInvalidUrl, "The URL is invalid", "FTP host name or path not accepted: " + host});
    return nullptr;
  }
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
  if (!user.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
  }
  // Active mode: the server connects back to the address of the control connection.
  curl_easy_setopt(easy, CURLOPT_FTPPORT, passive ? nullptr : "-");
  // Through a proxy the FTP dialogue itself is tunnelled, so that it stays FTP.
  curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOBODY, no_body ? 1L : 0L);
  return transfer;
}

TFtpConnection::TFtpConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}

TFtpConnection::~TFtpConnection() = default;

std::unique_ptr<TFtpConnection> TInternetSession::ConnectFtp(const std::string& host, int port,
                                                             const std::string& user,
                                                             const std::string& password, bool passive) {
  auto state = std::make_unique<TFtpConnection::State>();
  state->core = core_;
  state->host = host;
  state->port = (port & 0xFFFF) ? (port & 0xFFFF) : 21;
  state->user = user;
  state->password = password;
  state->passive = passive;
  // Logging on now, as the host client does, shows a wrong account or host at once.
  auto transfer = state->NewTransfer("", "", true);
  if (!transfer) return nullptr;
  if (!transfer->Perform()) {
    state->Record(transfer->LastError());
    return nullptr;
  }
  return std::unique_ptr<TFtpConnection>(new TFtpConnection(std::move(state)));
}

bool TFtpConnection::ChangeDir(const std::string& folder) {
  if (folder.empty()) {
    state_->Record({ieExtendedError, "No folder was given", "empty folder name"});
    return false;
  }
  std::string target = JoinFolder(state_->folder, folder);
  auto transfer = state_->NewTransfer(target, "", true);
  if (!transfer) return false;
  if (!transfer->Perform()) {
    state_->Record(transfer->LastError());
    return false;
  }
  state_->folder = target;
  return true;
}

int64_t TFtpConnection::FileSize(const std::string& name) {
  if (name.empty()) return -1;  // a folder's path: libcurl would list it
  auto transfer = state_->NewTransfer(state_->folder, name, true);
  if (!transfer) return -1;
  if (!transfer->Perform()) {
    state_->Record(transfer->LastError());
    return -1;
  }
  curl_off_t size = -1;
  curl_easy_getinfo(transfer->Easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  return size;
}

std::unique_ptr<TInternetReader> TFtpConnection::OpenFile(const std::string& name) {
  if (name.empty()) {  // a folder's path: libcurl would download its listing
    state_->Record({ieExtendedError, "No file was given", "empty file name"});
    return nullptr;
  }
  auto transfer = state_->NewTransfer(state_->folder, name, false);
  if (!transfer) return nullptr;
  if (!transfer->Open()) {
    state_->Record(transfer->LastError());
    return nullptr;
  }
  return transfer;
}

const TInternetError& TFtpConnection::LastError() const { return state_->last_error; }
