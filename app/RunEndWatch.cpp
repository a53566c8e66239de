#include "app/RunEndWatch.h"

#include <algorithm>

#include "engine/StatusMessages.h"
#include "engine/UpdateEngine.h"

namespace {

// The parameter of a report, found by its message's text.
std::string ParameterOf(std::string_view text, int message) {
  const std::string_view pattern = StatusMessageText(message);
  const size_t at = pattern.find("%s");
  if (at == std::string_view::npos) return {};
  const size_t tail = pattern.size() - at - 2;
  return std::string(text.substr(at, text.size() - at - tail));
}

std::string WithCause(std::string text, TFailureCause cause) {
  const std::string sentence = FailureCauseSentence(cause);
  return sentence.empty() ? text : text + ". " + sentence;
}

}  // namespace

std::string FileNameOf(std::string_view address) {
  const size_t end = address.find_first_of("?#");
  address = address.substr(0, end);
  const size_t slash = address.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

TFailureCause TRunEndWatch::See(std::string_view StatusStr, int StatusCode, int ErrCode) {
  const TFailureCause cause = causes_.See(StatusStr, StatusCode, ErrCode);
  const int message = MessageOfReport(StatusStr, StatusCode, ErrCode);
  switch (message) {
    case msgDownload:
      current_file_ = FileNameOf(ParameterOf(StatusStr, msgDownload));
      last_error_.clear();
      break;
    case msgWhatsNewNotAccepted:
      whats_new_refused_ = true;
      break;
    case msgAuthenticationCancelled:
      login_cancelled_ = true;
      break;
    case msgFileDigestMismatch:
    case msgFileDigestMissing:
      digest_refused_file_ = current_file_;
      break;
    case msgCannotDownloadFile:
      Failed(FileNameOf(ParameterOf(StatusStr, msgCannotDownloadFile)), cause);
      break;
    case msgTryingMirror: {
      const std::string address = ParameterOf(StatusStr, msgTryingMirror);
      const std::string file = FileNameOf(address), host = TUpdateEngine::URLToDomain(address);
      const auto known = std::find_if(mirror_of_file_.begin(), mirror_of_file_.end(),
                                      [&](const auto& entry) { return entry.first == file; });
      if (known == mirror_of_file_.end())
        mirror_of_file_.emplace_back(file, host);
      else
        known->second = host;
      break;
    }
    case msgControlFileNotFound:
      Failed(current_file_, cause);
      break;
    default:
      if (StatusCode == skBadSignature && release_refusal_.empty()) {
        release_refusal_ = std::string(StatusStr);
        release_cause_ = cause;
      }
      break;
  }
  if (ErrCode != 0 && message != msgCannotDownloadFile && !StatusStr.empty()) last_error_ = StatusStr;
  return cause;
}

void TRunEndWatch::Failed(const std::string& file, TFailureCause cause) {
  if (!failed_file_.empty()) return;
  failed_file_ = file;
  failed_cause_ = cause;
  failed_report_ = last_error_;
  file_refused_ = file == digest_refused_file_;
}

std::string TRunEndWatch::MirrorHosts() const {
  std::vector<std::string> hosts;
  for (const auto& [file, host] : mirror_of_file_)
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  std::string text;
  for (const std::string& host : hosts) text += (text.empty() ? "" : ", ") + host;
  return text;
}

std::string TRunEndWatch::UnfinishedOutcome(const TEnd& end) const {
  if (end.stopped) return "stopped: the update was not completed";
  if (whats_new_refused_) return "refused: the what's-new text was not accepted";
  if (end.licence_refused) return "refused: the licence was not accepted";
  if (login_cancelled_) return "cancelled: the login was cancelled";
  if (!release_refusal_.empty()) return WithCause("release refused: " + release_refusal_, release_cause_);
  if (!failed_file_.empty()) {
    std::string outcome = (file_refused_ ? "file refused: " : "download problem: ") + failed_file_;
    // Without a cause in plain words, the report that said why.
    if (failed_cause_ == TFailureCause::fcNone && !failed_report_.empty())
      outcome += " (" + failed_report_ + ")";
    return WithCause(outcome, failed_cause_);
  }
  return "the update was not completed";
}
