#pragma once
#include <string>

// How one update run of the window ended, and the program's exit status for
// it. Scripts rely on the statuses: a number never changes meaning.
enum class TRunOutcome { kUpdated, kNothingToDo, kFailed, kRefused, kCancelled };

enum TExitStatus : int {
  esSuccess = 0,    // updated, or no update needed
  esFailed = 1,     // the update or the check failed
  esUsage = 2,      // the command line was not understood
  esRefused = 3,    // the release failed its signature or a file its sha256
  esCancelled = 4,  // stopped, a login cancelled or a text refused
};

// Every exit status with what it means, in number order, for the help text.
struct TExitStatusMeaning {
  TExitStatus status;
  const char* meaning;
};
inline constexpr TExitStatusMeaning kExitStatusMeanings[] = {
    {esSuccess, "updated, or no update needed"},
    {esFailed, "the update failed (also a run that an error ended, or no run at all)"},
    {esUsage, "unknown option or missing argument"},
    {esRefused, "the release was refused: its signature or a file's sha256 did not match"},
    {esCancelled, "cancelled: Stop, Ctrl-C, a cancelled login or a refused text"},
};

TExitStatus ExitStatusOf(TRunOutcome outcome);

// What the engine's reports during a run say about an end without an update.
class TRunOutcomeWatch {
 public:
  void Start() { *this = {}; }
  void SeeReport(const std::string& text, int StatusCode, int ErrCode);
  // A run that updated nothing although it was meant to (or could not tell):
  // cancelled when the engine was stopped or the user declined, refused when
  // the release failed its checks, failed otherwise.
  TRunOutcome Unfinished(bool engine_cancelled) const;

 private:
  bool refused_ = false;
  bool declined_ = false;
};
