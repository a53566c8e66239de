#include "app/RunOutcome.h"

#include "engine/StatusMessages.h"

TExitStatus ExitStatusOf(TRunOutcome outcome) {
  switch (outcome) {
    case TRunOutcome::kUpdated:
    case TRunOutcome::kNothingToDo:
      return esSuccess;
    case TRunOutcome::kRefused:
      return esRefused;
    case TRunOutcome::kCancelled:
      return esCancelled;
    case TRunOutcome::kFailed:
      break;
  }
  return esFailed;
}

void TRunOutcomeWatch::SeeReport(const std::string& text, int StatusCode, int ErrCode) {
  if (StatusCode == skBadSignature || ErrCode == ecDigestMismatch) refused_ = true;
  // The two reports of a user's "no" have neither kind nor code of their own.
  if (StatusCode == skWhatsNewRefused || text == StatusMessageText(msgAuthenticationCancelled) ||
      text == StatusMessageText(msgUpdateCancelled))
    declined_ = true;
}

TRunOutcome TRunOutcomeWatch::Unfinished(bool engine_cancelled) const {
  if (engine_cancelled) return TRunOutcome::kCancelled;
  if (refused_) return TRunOutcome::kRefused;
  if (declined_) return TRunOutcome::kCancelled;
  return TRunOutcome::kFailed;
}
