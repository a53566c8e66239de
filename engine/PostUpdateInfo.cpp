// The post-update report: PostUpdateInfo's Data posted to a server.
#include <algorithm>
#include <cctype>

#include "engine/HealthNote.h"
#include "engine/UpdateEngine.h"
#include "platform/InternetSession.h"

namespace {

constexpr size_t kPostBlock = 4096;
// A report's answer is a few lines; a server that never ends its answer gets this much kept.
constexpr size_t kMaxPostResult = size_t(1) << 20;

// Letters, digits, '-' and '.': nothing that could add a user, a port or a
// path to the address.
bool IsPlainHostName(const std::string& server) {
  if (server.empty() || !std::isalnum(static_cast<unsigned char>(server.front()))) return false;
  return std::all_of(server.begin(), server.end(),
                     [](unsigned char c) { return c < 0x80 && (std::isalnum(c) || c == '-' || c == '.'); });
}

bool IsPlainPath(const std::string& action) {
  return std::none_of(action.begin(), action.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

enum class TPostFailure {
  kConnect,  // 951: nothing went out (name, connection, secure channel)
  kRequest,  // 952: no request could be made of the address
  kSend,     // not reported: the request may have gone out, the answer did not come
};

TPostFailure FailureOf(int code) {
  switch (code) {
    case ieNameNotResolved:
    case ieCannotConnect:
    case ieSecureChannel:
    case ieCertDateInvalid:
    case ieCertNameInvalid:
    case ieInvalidCa:
      return TPostFailure::kConnect;
    case ieInvalidUrl:
    case ieUnrecognizedScheme:
    case ieInternalError:
      return TPostFailure::kRequest;
    default:
      return TPostFailure::kSend;
  }
}

// As a form's value: letters, digits and "-._~" as they are, every other byte as %XX.
std::string FormEncoded(const std::string& text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

void TUpdateEngine::DoPostUpdateInfo() {
  TPostUpdateInfo& post = PostUpdateInfo;
  if (post.Server.empty() || post.Action.empty()) return;
  if (!IsPlainHostName(post.Server)) return Report(msgPostCannotConnect);
  if (!IsPlainPath(post.Action)) return Report(msgPostCannotAccess);

  TInternetOptions options;  // the system's proxy settings, certificates checked
  options.agent = Agent;
  options.ca_bundle = CABundle;
  TInternetSession session(options);
  THttpRequestOptions request;
  request.post = true;
  // What the restart helper noted of the update before goes with this report, once.
  const std::optional<std::string> note =
      ManifestFolder.empty() ? std::nullopt : ReadHealthNote(BackupFolder());
  request.body = post.Data;
  if (note)
    request.body += (post.Data.empty() ? "" : "&") + std::string("health_check=") + FormEncoded(*note);
  // "Accept:" drops the client's own accept line: the report names no types.
  request.extra_headers = "Content-Type: application/x-www-form-urlencoded\r\nAccept:\r\n";
  request.bypass_caches = false;
  const std::string url = "http://" + post.Server + (post.Action.front() == '/' ? "" : "/") + post.Action;
  std::unique_ptr<THttpRequest> answer = session.OpenRequest(url, request);
  if (!answer) {
    switch (FailureOf(session.LastError().code)) {
      case TPostFailure::kConnect:
        return Report(msgPostCannotConnect);
      case TPostFailure::kRequest:
        return Report(msgPostCannotAccess);
      case TPostFailure::kSend:
        post.FPostResult.clear();
        return;
    }
  }
  if (note) RemoveHealthNote(BackupFolder());
  std::string& result = post.FPostResult;
  result.clear();
  // As in a transfer: the window is pumped while a slow block fills, and a
  // Stop seen there ends the read at once.
  answer->SetIdle([this] {
    UserInterface().PumpMessages();
    return !FCancelled;
  });
  char block[kPostBlock];
  while (result.size() < kMaxPostResult) {
    UserInterface().PumpMessages();
    if (FCancelled) break;
    const long got = answer->Read(block, std::min(kPostBlock, kMaxPostResult - result.size()));
    if (got <= 0) break;
    result.append(block, size_t(got));
  }
}
