#include "platform/InternetTransfer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/AsciiText.h"
#include "platform/SystemProxy.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// libcurl hands over up to this much per call; the caller still reads its own
// block size out of it. Larger blocks cut the per-block overhead of TLS.
constexpr long kReceiveBlock = 256 * 1024;
// Pieces are gathered up to this much before the transfer pauses; TLS hands
// them over one record (16 KiB) at a time.
constexpr size_t kBufferCapacity = 512 * 1024;

// What a server may send before the body. Real answers stay far below.
constexpr size_t kMaxHeadLines = 256;
constexpr size_t kMaxHeadBytes = 64 * 1024;
// HeaderLine restarts the line and byte counts at each HTTP status line but not this total, so a
// chain of redirects cannot add up without bound.
constexpr size_t kMaxAllHeadBytes = 256 * 1024;  // every head of one transfer, redirects and replies included
constexpr size_t kMaxFtpReplyLines = 4096;
constexpr size_t kMaxReplyText = 1024;
constexpr size_t kMaxStatusText = 256;

// Half the promised interval, so that the time spent between two waits never
// stretches it beyond the promise.
constexpr milliseconds kIdleTick(kIdleIntervalMs / 2);

long TimeoutOrDefault(long ms) { return ms > 0 ? ms : TInternetOptions::kDefaultTimeoutMs; }

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreAsciiCase(s.substr(0, prefix.size()), prefix);
}

// The entry of a proxy list that serves `scheme`: "scheme=host:port" for it, else
// an entry without a scheme; empty (go direct) when none applies.
std::string ChooseProxy(std::string_view list, const std::string& scheme) {
  // For "http=a:80 c:82 https=b:81" the scheme "https" gives "b:81" although "c:82" comes earlier,
  // and "ftp" gives "c:82". Of several entries without a scheme the first is kept.
  std::string fallback;
  size_t i = 0;
  while (i < list.size()) {
    size_t end = list.find_first_of(" \t;", i);
    if (end == std::string_view::npos) end = list.size();
    std::string_view entry = list.substr(i, end - i);
    i = end + 1;
    if (entry.empty()) continue;
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      if (fallback.empty()) fallback = entry;
    } else if (EqualsIgnoreAsciiCase(entry.substr(0, eq), scheme)) {
      return std::string(entry.substr(eq + 1));
    }
  }
  return fallback;
}

// Certificate verification results of the TLS library (X509_V_OK, X509_V_ERR_...).
constexpr long kCertOk = 0, kCertUnspecified = 1, kCertNotYetValid = 9, kCertHasExpired = 10;

TInternetError Make(int code, std::string text, std::string detail) {
  return TInternetError{code, std::move(text), std::move(detail)};
}

TInternetError OversizedAnswer() {
  return Make(ieInvalidServerResponse, "The server returned an invalid or unrecognized response",
              "the answer's head exceeds the size allowed");
}

// curl_global_init has to run before any other libcurl use, and sessions may be created more than
// once, so the flag is shared by the whole process.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

TInternetSession::Core::Core(TInternetOptions opts) : options(std::move(opts)) {
  GlobalInitOnce();
  multi = curl_multi_init();
}

// Each transfer holds a reference to the Core and detaches before giving it up, so no transfer of
// this class is still attached when the multi handle goes.
TInternetSession::Core::~Core() {
  if (multi) curl_multi_cleanup(multi);
}

// Maps libcurl's result to the host client's number and a sentence for the user. The transport's
// message goes to the error's detail; the server's own reply becomes the text only when the server
// refused the request.
TInternetError InternetErrorFor(CURLcode code, CURL* easy, const std::string& server_reply,
                                const char* detail) {
  // The error buffer stays empty when libcurl had nothing specific to say; its general text for
  // the code then stands in.
  std::string why = detail && *detail ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OK:
      return {};
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      return Make(ieTimeout, "The operation timed out", why);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Make(ieNameNotResolved, "The server name or address could not be resolved", why);
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
      return Make(ieCannotConnect, "A connection with the server could not be established", why);
    case CURLE_URL_MALFORMAT:
      return Make(ieInvalidUrl, "The URL is invalid", why);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Make(ieUnrecognizedScheme, "The URL does not use a recognized protocol", why);
    case CURLE_PEER_FAILED_VERIFICATION: {
#ifdef _WIN32
      // Over Schannel libcurl gives no verification result, only its message.
      (void)easy;
      // Only the message tells the causes apart here, so one that matches neither group is
      // reported as an invalid authority.
      if (why.find("NOT_TIME_VALID") != std::string::npos ||
          why.find("SEC_E_CERT_EXPIRED") != std::string::npos)
        return Make(ieCertDateInvalid, "The date in the certificate is invalid or has expired", why);
      if (why.find("failed to match") != std::string::npos ||
          why.find("WRONG_PRINCIPAL") != std::string::npos)
        return Make(ieCertNameInvalid, "The host name in the certificate is invalid or does not match", why);
      return Make(ieInvalidCa, "The certificate authority is invalid or incorrect", why);
#else
      long verify = 0;
      if (easy) curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
      if (verify == kCertNotYetValid || verify == kCertHasExpired)
        return Make(ieCertDateInvalid, "The date in the certificate is invalid or has expired", why);
      // A chain that fails ends the handshake with its own result. After a
      // handshake libcurl checks the name before it takes the chain's result,
      // so a wrong name leaves the result at "unspecified" (or OK).
      if (verify == kCertOk || verify == kCertUnspecified)
        return Make(ieCertNameInvalid, "The host name in the certificate is invalid or does not match", why);
      return Make(ieInvalidCa, "The certificate authority is invalid or incorrect", why);
#endif
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
      return Make(ieSecureChannel, "An error occurred in the secure channel support", why);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return Make(ieConnectionAborted, "The connection with the server was terminated abnormally", why);
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_RANGE_ERROR:
      return Make(ieInvalidServerResponse, "The server returned an invalid or unrecognized response", why);
    case CURLE_TOO_MANY_REDIRECTS:
      return Make(ieRedirectFailed, "The redirection failed: too many redirections", why);
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_PRET_FAILED:
    case CURLE_QUOTE_ERROR:
      return Make(ieExtendedError, server_reply.empty() ? "The server refused the request" : server_reply,
                  why);
    case CURLE_ABORTED_BY_CALLBACK:
      return Make(ieOperationCancelled, "The operation was cancelled", why);
    default:
      return Make(ieInternalError, "An internal error occurred in the Internet client", why);
  }
}

InternetTransfer::InternetTransfer(std::shared_ptr<TInternetSession::Core> core, Kind kind)
    : core_(std::move(core)), kind_(kind), easy_(curl_easy_init()) {}

// The handle must leave the multi handle before it is cleaned up. The header list is freed last
// because libcurl keeps a pointer to it, not a copy. core_ is released after this body, so the
// multi handle is still there for Detach.
InternetTransfer::~InternetTransfer() {
  Detach();
  if (easy_) curl_easy_cleanup(easy_);
  curl_slist_free_all(headers_);
}

const std::optional<std::string>& InternetTransfer::SystemProxy(const std::string& url) {
  const size_t host = url.find("://");
  const std::string server =
      url.substr(0, url.find_first_of("/?#", host == std::string::npos ? 0 : host + 3));
  auto known = core_->system_proxies.find(server);
  if (known == core_->system_proxies.end())
    known = core_->system_proxies.emplace(server, SystemProxyFor(url)).first;
  return known->second;
}

void InternetTransfer::ApplySessionOptions(const std::string& scheme, const std::string& url) {
  const TInternetOptions& o = core_->options;
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &InternetTransfer::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &InternetTransfer::OnWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &InternetTransfer::OnPrereq);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBlock);

  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, TimeoutOrDefault(o.connect_timeout_ms));
  const long receive_ms = TimeoutOrDefault(o.receive_timeout_ms);
  // Replies on an FTP control connection: libcurl counts this in whole seconds.
  curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT, (receive_ms + 999) / 1000);
  curl_easy_setopt(easy_, CURLOPT_ACCEPTTIMEOUT_MS, receive_ms);
  // A trickle never falls silent for the receive time-out; a floor on the speed ends it.
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, TInternetOptions::kLowSpeedFloor);
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, (receive_ms + 999) / 1000);
  if (!o.agent.empty()) curl_easy_setopt(easy_, CURLOPT_USERAGENT, o.agent.c_str());

  if (!o.proxy.empty()) {
    // A named proxy replaces the environment's, with no exceptions.
    curl_easy_setopt(easy_, CURLOPT_PROXY, ChooseProxy(o.proxy, scheme).c_str());
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
  } else if (const std::optional<std::string>& system = SystemProxy(url)) {
    // The system's settings have chosen already, exceptions included; "" goes direct.
    curl_easy_setopt(easy_, CURLOPT_PROXY, ChooseProxy(*system, scheme).c_str());
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
  }
  if (!o.proxy_user.empty()) {
    curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, o.proxy_user.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, o.proxy_password.c_str());
  }

  const long verify = o.verify_certificates ? 1L : 0L;
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, verify);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  curl_easy_setopt(easy_, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
  curl_easy_setopt(easy_, CURLOPT_PROXY_SSL_VERIFYHOST, verify ? 2L : 0L);
  if (!o.ca_bundle.empty()) {
    curl_easy_setopt(easy_, CURLOPT_CAINFO, o.ca_bundle.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXY_CAINFO, o.ca_bundle.c_str());
  }
}

std::string InternetTransfer::Header(std::string_view name) const {
  if (!head_done_ || kind_ != Kind::kHttp) return {};
  // The head's bounds above hold every value that can come back here.
  curl_header* header = nullptr;
  // Request -1 means the last one made, so after a redirect the final answer's header is found.
  // CURLH_HEADER leaves out trailers and the headers of interim answers.
  if (curl_easy_header(easy_, std::string(name).c_str(), 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
      !header)
    return {};
  return header->value;
}

// A failed append returns null and leaves the old list intact, so headers_ is replaced only on
// success; assigning null would lose and leak the lines gathered so far.
void InternetTransfer::AddHeader(const std::string& line) {
  if (curl_slist* l = curl_slist_append(headers_, line.c_str())) headers_ = l;
}

bool InternetTransfer::Open() {
  if (!easy_ || !core_->multi) {
    Fail(Make(ieInternalError, "An internal error occurred in the Internet client", "no transfer handle"));
    return false;
  }
  if (headers_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  if (curl_multi_add_handle(core_->multi, easy_) != CURLM_OK) {
    Fail(Make(ieInternalError, "An internal error occurred in the Internet client",
              "cannot add the transfer"));
    return false;
  }
  // Set only after the handle was added, so that Detach removes nothing that is not there.
  attached_ = true;
  last_activity_ = Clock::now();
  Drive([this] { return head_done_; });
  // A head that arrived counts as success even if the transfer broke in the same step: Read hands
  // out what came and then reports the error. A transfer may also end well without a head, as an
  // FTP operation that downloads nothing does.
  return head_done_ || result_ == CURLE_OK;
}

// Runs the transfer to its end. Nothing empties the buffer meanwhile, so this is for operations
// whose body, if any, fits in kBufferCapacity.
bool InternetTransfer::Perform() {
  if (!Open()) return false;
  Drive([] { return false; });
  return result_ == CURLE_OK;
}

// Loops until the block is full or the transfer is over: buffered bytes first, then the piece
// libcurl holds back, and only then a wait for the network.
long InternetTransfer::Read(void* buf, size_t size) {
  char* out = static_cast<char*>(buf);
  size_t got = 0;
  next_idle_ = Clock::now() + kIdleTick;
  while (got < size) {
    if (size_t ready = std::min(Buffered(), size - got)) {
      std::memcpy(out + got, buffer_.data() + taken_, ready);
      taken_ += ready;
      got += ready;
      continue;
    }
    // Tested after the buffer has been drained, so bytes that came before an error are delivered
    // before it is reported.
    if (done_) break;
    if (paused_) {
      // Cleared before the call because curl_easy_pause may run OnWrite at once, and OnWrite may
      // pause again; clearing it afterwards would lose that pause and stall the transfer.
      paused_ = false;
      // Hands over what libcurl held back; OnWrite takes it into the empty buffer.
      if (CURLcode code = curl_easy_pause(easy_, CURLPAUSE_CONT); code != CURLE_OK) {
        Fail(InternetErrorFor(code, easy_, last_response_, error_buffer_));
        break;
      }
      continue;
    }
    Drive([this] { return Buffered() > 0 || paused_; });
  }
  // With 60 of 100 bytes copied when the connection breaks, this call returns 60; the next finds
  // nothing buffered and returns -1.
  if (got > 0) return long(got);
  return result_ == CURLE_OK ? 0 : -1;
}

// Runs every transfer on the multi handle until `ready` holds or this one is done. Callers look at
// result_ or done_ afterwards, since a time-out or a stop ends the loop too.
template <class Ready>
void InternetTransfer::Drive(Ready ready) {
  const milliseconds limit(TimeoutOrDefault(core_->options.receive_timeout_ms));
  // Silence is counted from here at the earliest, so time the caller spent between two reads is
  // not held against the server.
  Clock::time_point start = Clock::now();
  while (!ready() && !done_) {
    int running = 0;
    if (curl_multi_perform(core_->multi, &running) != CURLM_OK) {
      Fail(
          Make(ieInternalError, "An internal error occurred in the Internet client", "multi perform failed"));
      return;
    }
    // The messages may concern other transfers of the session, since all share the multi handle;
    // each result goes to the transfer it belongs to.
    while (CURLMsg* msg = curl_multi_info_read(core_->multi, &running)) {
      if (msg->msg != CURLMSG_DONE) continue;
      InternetTransfer* owner = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
      if (owner) owner->Finish(msg->data.result);
    }
    // Checked again before waiting, because the step above may have brought the data or the end;
    // otherwise the poll could delay a result that is already here.
    if (ready() || done_) return;
    // The longest single wait. TimedOut and Idle shorten it to what is left until their own
    // deadlines, and the poll returns early when a socket has something.
    int wait_ms = 1000;
    if (TimedOut(start, limit, wait_ms)) {
      Fail(Make(ieTimeout, "The operation timed out",
                (head_done_ ? "no data for " : "no complete answer head in ") +
                    std::to_string(limit.count()) + " ms"));
      return;
    }
    if (!Idle(start, wait_ms)) {
      Fail(Make(ieOperationCancelled, "The operation was cancelled", "stopped while waiting for data"));
      return;
    }
    curl_multi_poll(core_->multi, nullptr, 0, wait_ms, nullptr);
  }
}

bool InternetTransfer::TimedOut(Clock::time_point start, milliseconds limit, int& wait_ms) const {
  // Until the request is on its way libcurl's own connect and reply time-outs apply.
  if (!request_sent_) return false;
  // Every header line is activity, so a head sent line by line is bounded as a whole.
  const bool head_pending = kind_ == Kind::kHttp && !head_done_;
  // With a limit of 60000 ms, data last seen 20000 ms ago and a Read begun 5000 ms ago, the wait
  // so far is 5000 ms. A pending HTTP head is measured from its request instead, whatever has
  // arrived since.
  const Clock::time_point since = head_pending ? request_started_ : std::max(start, last_activity_);
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - since);
  if (waited >= limit) return true;
  // At least 1 ms remains here, because a wait that reached the limit has returned above; Idle's
  // clamp relies on that.
  wait_ms = int(std::min<long>(wait_ms, (limit - waited).count()));
  return false;
}

// Calls the caller's function when its tick is due and trims wait_ms to the next one. Returns
// false when the caller wants to stop. `start` is Drive's own variable, so moving it here extends
// Drive's time-out.
bool InternetTransfer::Idle(Clock::time_point& start, int& wait_ms) {
  if (!idle_) return true;
  if (const Clock::time_point called = Clock::now(); called >= next_idle_) {
    if (!idle_()) return false;
    const Clock::time_point back = Clock::now();
    // Counted from the return, so a callback that took long is not called again at once.
    next_idle_ = back + kIdleTick;
    // While the caller has control (a modal dialog, say) the server is not
    // listened to, so that time is no silence of the server's.
    const auto away = back - called;
    start += away;
    last_activity_ += away;
    request_started_ += away;
  }
  // The cast drops fractions, so 49.6 ms left becomes 49 + 1 = 50 and the poll does not wake just
  // short of the tick. An overdue tick still gives a wait of 1 ms.
  const auto left = std::chrono::duration_cast<milliseconds>(next_idle_ - Clock::now()).count() + 1;
  wait_ms = int(std::clamp<long>(left, 1, wait_ms));
  return true;
}

// Drive calls this when libcurl reports the end, possibly while another transfer is being driven.
// The handle stays attached until the destructor removes it.
void InternetTransfer::Finish(CURLcode code) {
  done_ = true;
  result_ = code;
  if (code == CURLE_OK) {
    // HeaderLine passes over a 3xx head with a Location, expecting another to follow; if the
    // transfer ends well without one, that head was the final answer.
    if (!head_done_ && kind_ == Kind::kHttp) HeadComplete();
    return;
  }
  // A callback that refuses a line makes libcurl report a write error, which would map to an
  // internal error and hide the real cause.
  if (error_.code != ieNone) {
    // the reason recorded when a callback stopped the transfer
  } else if (code == CURLE_UNSUPPORTED_PROTOCOL && location_seen_) {
    error_ = Make(ieRedirectFailed, "The redirection failed because the scheme changed", error_buffer_);
  } else {
    error_ = InternetErrorFor(code, easy_, last_response_, error_buffer_);
  }
  core_->last_error = error_;
}

// Ends the transfer from this side. It removes the handle from the multi handle, which libcurl
// does not allow inside its callbacks, so those set error_ and return a failure instead.
void InternetTransfer::Fail(TInternetError error) {
  error_ = std::move(error);
  core_->last_error = error_;
  done_ = true;
  // Read and Perform judge by result_, so it must not stay at CURLE_OK; a code already recorded is
  // kept.
  if (result_ == CURLE_OK) result_ = CURLE_ABORTED_BY_CALLBACK;
  Detach();
}

void InternetTransfer::Detach() {
  if (attached_) curl_multi_remove_handle(core_->multi, easy_);
  attached_ = false;
}

size_t InternetTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<InternetTransfer*>(self);
  size_t len = size * count;
  t->last_activity_ = Clock::now();
  // Any count other than the one given makes libcurl abort the transfer.
  return t->HeaderLine(data, len) ? len : 0;
}

// Takes one line of an HTTP head or of an FTP server's replies. False stops the transfer, with the
// reason in error_.
bool InternetTransfer::HeaderLine(const char* data, size_t len) {
  all_head_bytes_ += len;
  if (all_head_bytes_ > kMaxAllHeadBytes) {
    error_ = OversizedAnswer();
    return false;
  }
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (kind_ == Kind::kFtp) {
    if (++head_lines_ > kMaxFtpReplyLines) {
      error_ = OversizedAnswer();
      return false;
    }
    // The last reply that is not blank, cut to kMaxReplyText, becomes the user's text if the
    // server refuses. Below, the blank after the code matters: "150-" opens a reply of several
    // lines and does not count as the start.
    if (!line.empty()) last_response_ = std::string(line.substr(0, kMaxReplyText));
    // The preliminary reply to RETR: the download has begun.
    if (line.size() >= 4 && (line.substr(0, 4) == "150 " || line.substr(0, 4) == "125 ")) head_done_ = true;
    return true;
  }

  if (head_done_) return true;  // trailers after a chunked body: only counted
  if (line.substr(0, 5) == "HTTP/") {
    // A status line opens a new head, after an interim answer or a redirect, so the earlier head's
    // counts and Location must not carry over to it.
    head_lines_ = head_bytes_ = 0;
    location_seen_ = false;
    // In "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, which leaves "Not Found"; "HTTP/2
    // 200" has no second blank and gives an empty text.
    size_t sp = line.find(' ');
    size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    status_text_ =
        sp2 == std::string_view::npos ? std::string() : std::string(TrimBlanks(line.substr(sp2 + 1)));
    if (status_text_.size() > kMaxStatusText) status_text_.resize(kMaxStatusText);
  }
  head_bytes_ += len;
  if (++head_lines_ > kMaxHeadLines || head_bytes_ > kMaxHeadBytes) {
    error_ = OversizedAnswer();
    return false;
  }
  if (StartsWithIgnoreCase(line, "location:") && !TrimBlanks(line.substr(9)).empty()) location_seen_ = true;
  if (line.empty()) {
    // The blank line ends a head, and the code decides whether it is the final one. A 302 with a
    // Location waits for the next answer, while a 302 without one, a 304 or a 404 completes here.
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    const bool interim = code >= 100 && code < 200;
    const bool followed = code >= 300 && code < 400 && code != 304 && location_seen_;
    if (!interim && !followed) HeadComplete();
  }
  return true;
}

// Takes status and length from libcurl. Its callers test head_done_ first, so this runs once, for
// the answer whose body the caller will read.
void InternetTransfer::HeadComplete() {
  head_done_ = true;
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  status_ = int(code);
  curl_off_t length = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  content_length_ = length;
}

size_t InternetTransfer::OnWrite(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<InternetTransfer*>(self);
  size_t len = size * count;
  // libcurl does not deliver the body of a redirect it follows, so body bytes show that the
  // current head is the final one, even if HeaderLine expected another.
  if (!t->head_done_ && t->kind_ == Kind::kHttp) t->HeadComplete();
  t->head_done_ = true;
  // An empty buffer takes a piece of any size, so reading always moves on. Otherwise bytes already
  // read still count: with 500 KiB stored, 400 KiB of them read, a 16 KiB piece makes 516 and
  // pauses the transfer.
  if (t->Buffered() == 0) {
    t->buffer_.clear();
    t->taken_ = 0;
  } else if (t->buffer_.size() + len > kBufferCapacity) {
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps this piece until the caller has read on
  }
  t->buffer_.insert(t->buffer_.end(), data, data + len);
  t->last_activity_ = Clock::now();
  return len;
}

int InternetTransfer::OnPrereq(void* self, char*, char*, int, int) {
  auto* t = static_cast<InternetTransfer*>(self);
  t->request_sent_ = true;
  // A redirect sends a new request and comes through here again, so each answer's head gets the
  // full receive time-out.
  t->request_started_ = t->last_activity_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}
