#pragma once
// Inside of the Internet session: not for use outside platform/.
#include <curl/curl.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/InternetSession.h"

struct TInternetSession::Core {
  explicit Core(TInternetOptions opts);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  TInternetOptions options;
  CURLM* multi = nullptr;  // holds the connections kept between requests
  TInternetError last_error;
  // The system's proxy for each server asked, looked up once a session: an
  // automatic-configuration script may have to be fetched for it.
  std::map<std::string, std::optional<std::string>> system_proxies;
};

// One libcurl transfer on the session's multi handle, read by pulling: the
// body arrives into a buffer of one receive block, the transfer pauses while
// that block has not been handed out, so memory stays bounded whatever the size.
class InternetTransfer final : public THttpRequest {
 public:
  enum class Kind { kHttp, kFtp };
  InternetTransfer(std::shared_ptr<TInternetSession::Core> core, Kind kind);
  ~InternetTransfer();
  InternetTransfer(const InternetTransfer&) = delete;
  InternetTransfer& operator=(const InternetTransfer&) = delete;

  CURL* Easy() const { return easy_; }
  // Options for reaching `scheme` ("http", "https", "ftp"): proxy, time-outs, certificates.
  // `url` is the address asked for, or for FTP its server's ("ftp://host:port/").
  void ApplySessionOptions(const std::string& scheme, const std::string& url);
  void AddHeader(const std::string& line);
  // Starts the transfer and waits until its answer has begun (the final head of
  // an HTTP answer, the opening reply of an FTP download) or it ended. False
  // when it ended in an error before that.
  bool Open();
  // Runs a transfer without a body to its end; false on an error.
  bool Perform();

  long Read(void* buf, size_t size) override;
  const TInternetError& LastError() const override { return error_; }
  void SetIdle(TInternetIdle idle) override { idle_ = std::move(idle); }
  int Status() const override { return status_; }
  const std::string& StatusText() const override { return status_text_; }
  int64_t ContentLength() const override { return content_length_; }
  std::string Header(std::string_view name) const override;

 private:
  // The system's proxy for the server of `url`, asked once a session.
  const std::optional<std::string>& SystemProxy(const std::string& url);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  static int OnPrereq(void* self, char*, char*, int, int);

  bool HeaderLine(const char* data, size_t len);
  void HeadComplete();
  size_t Buffered() const { return buffer_.size() - taken_; }
  // Runs the session's transfers until `ready()` holds or this one ends, with
  // the idle call in between. A head not complete within the receive time-out
  // or a body silent for longer ends it with ieTimeout.
  template <class Ready>
  void Drive(Ready ready);
  // The receive time-out has run out: while a head arrives it counts from the
  // request, in a body from the last data (or from `start`, when the caller came
  // back). Otherwise `wait_ms` is cut to what is left.
  bool TimedOut(std::chrono::steady_clock::time_point start, std::chrono::milliseconds limit,
                int& wait_ms) const;
  // Makes the idle call when it is due and cuts `wait_ms` to the next one;
  // false when it asked to stop.
  bool Idle(std::chrono::steady_clock::time_point& start, int& wait_ms);
  void Finish(CURLcode code);
  void Fail(TInternetError error);
  void Detach();

  std::shared_ptr<TInternetSession::Core> core_;
  Kind kind_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool attached_ = false;  // in the multi handle
  bool done_ = false;
  bool head_done_ = false;
  bool request_sent_ = false;
  bool paused_ = false;
  CURLcode result_ = CURLE_OK;
  TInternetError error_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::chrono::steady_clock::time_point last_activity_;
  std::chrono::steady_clock::time_point request_started_;  // the current request went out
  TInternetIdle idle_;
  std::chrono::steady_clock::time_point next_idle_;

  std::vector<char> buffer_;  // the block received and not yet handed out
  size_t taken_ = 0;

  // Head of the current answer, and the bounds on what a server may send.
  int status_ = 0;
  std::string status_text_;
  int64_t content_length_ = -1;
  bool location_seen_ = false;
  size_t head_lines_ = 0, head_bytes_ = 0, all_head_bytes_ = 0;
  std::string last_response_;  // the server's last reply line (FTP)
};

// A libcurl outcome as the error the session reports.
TInternetError InternetErrorFor(CURLcode code, CURL* easy, const std::string& server_reply,
                                const char* detail);
