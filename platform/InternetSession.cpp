#include "platform/InternetSession.h"

#include "platform/AsciiText.h"
#include "platform/InternetTransfer.h"

namespace {

// The scheme of an address in lower case, empty when it has none.
std::string SchemeOf(const std::string& url) {
  size_t colon = url.find("://");
  return colon == std::string::npos ? std::string() : ToLowerAscii(std::string_view(url).substr(0, colon));
}

// Header text as the host client takes it: lines ended by CR LF (or LF alone).
void AddHeaderLines(InternetTransfer& transfer, std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = TrimBlanks(line);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find(':') != std::string_view::npos) transfer.AddHeader(std::string(line));
  }
}

}  // namespace

TInternetSession::TInternetSession(TInternetOptions options)
    : core_(std::make_shared<Core>(std::move(options))) {}

TInternetSession::~TInternetSession() = default;

const TInternetError& TInternetSession::LastError() const { return core_->last_error; }

std::unique_ptr<THttpRequest> TInternetSession::OpenRequest(const std::string& url,
                                                            const THttpRequestOptions& request) {
  const std::string scheme = SchemeOf(url);
  if (scheme != "http" && scheme != "https") {
    core_->last_error = {ieUnrecognizedScheme, "The URL does not use a recognized protocol",
                         "only http and https addresses are requested here"};
    return nullptr;
  }
  auto transfer = std::make_unique<InternetTransfer>(core_, InternetTransfer::Kind::kHttp);
  CURL* easy = transfer->Easy();
  transfer->ApplySessionOptions(scheme, url);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, but an encrypted request never continues unencrypted.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  AddHeaderLines(*transfer, request.extra_headers);
  if (request.bypass_caches) {
    transfer->AddHeader("Pragma: no-cache");
    transfer->AddHeader("Cache-Control: no-cache");
  }
  if (request.post) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    transfer->AddHeader("Expect:");  // send the body at once, no waiting for "100 Continue"
  }
  if (!transfer->Open()) return nullptr;
  return transfer;
}
