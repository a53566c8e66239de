#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/FailureCauses.h"

// What the engine's reports during one run of the window say about how it
// went: the cause that goes with each report, and, for a run that found a
// new release and did not install it, the outcome in plain words: stopped,
// refused (a text, the release, a damaged file) or a download that failed,
// naming the file and why.
class TRunEndWatch {
 public:
  void Start() { *this = {}; }
  // Takes in each report of the run, in order; the cause that goes with it.
  TFailureCause See(std::string_view StatusStr, int StatusCode, int ErrCode);
  // The file of the transfer in hand, as its "Download : %s" named it.
  const std::string& CurrentFile() const { return current_file_; }

  struct TEnd {
    bool stopped = false;          // the engine was cancelled
    bool licence_refused = false;  // the licence dialog was not accepted
  };
  // The hosts of the mirrors that served files of the run, in the order first
  // used, separated by ", "; empty when every file came from where its address says.
  std::string MirrorHosts() const;
  // The status line of a run that found a new release and did not complete it.
  std::string UnfinishedOutcome(const TEnd& end) const;

 private:
  void Failed(const std::string& file, TFailureCause cause);

  TFailureCauseWatch causes_;
  std::string current_file_;
  std::string last_error_;  // the last report with an error number in the transfer in hand
  bool whats_new_refused_ = false;
  bool login_cancelled_ = false;
  // The first file that failed or was refused, and why.
  std::string failed_file_;
  TFailureCause failed_cause_ = TFailureCause::fcNone;
  std::string failed_report_;
  bool file_refused_ = false;  // by its digest
  std::string digest_refused_file_;
  // The first report that refused the release itself.
  std::string release_refusal_;
  // Each file that a mirror was asked for, and the host of the last one asked.
  std::vector<std::pair<std::string, std::string>> mirror_of_file_;
  TFailureCause release_cause_ = TFailureCause::fcNone;
};

// The last part of an address or path: the file it names.
std::string FileNameOf(std::string_view address);
