#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The Internet client the engine works through: one session (agent, proxy,
// time-outs, certificate policy) whose connections are kept and reused by every
// request made on it, HTTP(S) requests read block by block by the caller, and
// FTP connections. Single-threaded: a session and everything opened on it are
// used by one thread. Nothing here logs; credentials never leave these objects
// except towards the server or proxy they are meant for.

// Error numbers follow the host Internet client's numbering so that status
// reports carry the numbers users and support know.
enum TInternetErrorCode : int {
  ieNone = 0,
  ieTimeout = 12002,        // connect or receive time-out
  ieExtendedError = 12003,  // the server refused; `text` is its response
  ieInternalError = 12004,  // anything without a closer number
  ieInvalidUrl = 12005,     // malformed address
  ieUnrecognizedScheme = 12006,
  ieNameNotResolved = 12007,  // host or proxy name unknown
  ieOperationCancelled = 12017,
  ieCannotConnect = 12029,
  ieConnectionAborted = 12030,  // the connection broke during the transfer
  ieSecureChannel = 12157,      // TLS handshake failed
  ieCertDateInvalid = 12037,
  ieCertNameInvalid = 12038,
  ieInvalidCa = 12045,
  ieInvalidServerResponse = 12152,  // garbled, empty or oversized answer
  ieRedirectFailed = 12156,
};

struct TInternetError {
  int code = ieNone;   // 0: no error
  std::string text;    // a sentence for the user (for ieExtendedError the server's response)
  std::string detail;  // the transport's own message, for logs; never holds credentials
};

struct TInternetOptions {
  std::string agent;  // User-Agent text
  // A named proxy ("host:port", or a list "http=host:port https=host:port" of
  // which the entry for the address's scheme, or the one without a scheme, is
  // used). Empty: the system's settings (platform/SystemProxy.h): on Linux
  // http_proxy, https_proxy, ftp_proxy, all_proxy and no_proxy in the
  // environment, on Windows the user's Internet settings.
  std::string proxy;
  std::string proxy_user, proxy_password;  // sent only to the proxy
  long connect_timeout_ms = 0;             // 0 or less: kDefaultTimeoutMs
  // Longest wait for an answer's head, longest silence within a body, and how
  // long a body may stay below kLowSpeedFloor bytes a second; 0 or less: kDefaultTimeoutMs.
  long receive_timeout_ms = 0;
  bool verify_certificates = true;  // false accepts unknown issuers, wrong names and dates
  std::string ca_bundle;            // PEM file of trusted issuers; empty: the system's store

  bool operator==(const TInternetOptions&) const = default;

  static constexpr long kDefaultTimeoutMs = 60000;
  // Far below any working line, far above a trickle meant to hold a transfer open.
  static constexpr long kLowSpeedFloor = 256;
};

// Called while a read waits for data, at least every kIdleIntervalMs, so that a
// caller on a window's thread can handle its messages. Returning false stops
// the transfer.
using TInternetIdle = std::function<bool()>;
constexpr long kIdleIntervalMs = 100;

// An open download: read it in blocks until Read gives 0 (the end) or -1 (an
// error). Destroying it early cancels the transfer at once.
class TInternetReader {
 public:
  virtual ~TInternetReader() = default;
  // Fills `buf` completely unless the data ends first; 0 at the end, -1 on an
  // error (then see LastError). Bytes that arrived before an error are handed
  // out first; the error comes with the next call.
  virtual long Read(void* buf, size_t size) = 0;
  virtual const TInternetError& LastError() const = 0;
  // What every later Read calls while it waits (none: it just waits). A stop
  // ends the transfer as an error does, with ieOperationCancelled.
  virtual void SetIdle(TInternetIdle idle) = 0;
};

// An HTTP(S) request whose answer head has arrived: status and length are known
// before the body is read.
class THttpRequest : public TInternetReader {
 public:
  virtual int Status() const = 0;                     // e.g. 200, 404
  virtual const std::string& StatusText() const = 0;  // the reason phrase, e.g. "Not Found"
  virtual int64_t ContentLength() const = 0;          // -1 when the answer gives none
  // The value of the final answer's header `name` (any case), the first one
  // when it is repeated; empty when the answer has none.
  virtual std::string Header(std::string_view name) const = 0;
};

struct THttpRequestOptions {
  bool post = false;  // POST `body` instead of a GET
  std::string body;
  // Extra header text as the host client takes it: "Name: value" lines ended by
  // CR LF; empty lines are ignored.
  std::string extra_headers;
  // Ask caches on the way for a fresh copy (the local side keeps none anyway).
  bool bypass_caches = true;
};

class TFtpConnection;

class TInternetSession {
 public:
  explicit TInternetSession(TInternetOptions options);
  ~TInternetSession();
  TInternetSession(const TInternetSession&) = delete;
  TInternetSession& operator=(const TInternetSession&) = delete;

  // Sends the request (following redirects, never from HTTPS down to HTTP) and
  // waits for the final answer's head. Null when no answer came: see LastError.
  // Only http:// and https:// addresses are accepted.
  std::unique_ptr<THttpRequest> OpenRequest(const std::string& url, const THttpRequestOptions& request = {});

  // Logs on to an FTP server; an empty user means anonymous, port 0 the FTP
  // port 21. Null on failure.
  std::unique_ptr<TFtpConnection> ConnectFtp(const std::string& host, int port, const std::string& user,
                                             const std::string& password, bool passive);

  // The last error of anything done on this session, like a thread's last error.
  const TInternetError& LastError() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// A logged-on FTP connection with a working folder; its control connection is
// kept between operations. Objects opened on it may outlive it.
class TFtpConnection {
 public:
  ~TFtpConnection();
  TFtpConnection(const TFtpConnection&) = delete;
  TFtpConnection& operator=(const TFtpConnection&) = delete;

  // Changes the working folder (absolute, or relative to the current one).
  bool ChangeDir(const std::string& folder);
  // The size the server gives for a file of the working folder; -1 when it gives none.
  int64_t FileSize(const std::string& name);
  // Starts the binary download of a file of the working folder; null when the
  // server refuses it or the name is empty.
  std::unique_ptr<TInternetReader> OpenFile(const std::string& name);
  const TInternetError& LastError() const;

 private:
  friend class TInternetSession;
  struct State;
  explicit TFtpConnection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
