#pragma once
#include <string>

#include "engine/ReleaseBackup.h"
#include "engine/restart_helper/HelperLog.h"

// The helper's part in keeping one release or the other: before anything
// else it puts back an update whose updater was cut off, and after its copies
// it completes the update, or puts the previous release back when one failed.
class THelperRelease {
 public:
  // `source_folder` ends in its delimiter; its unfinished mark names the
  // folder of the update's backup journal.
  THelperRelease(std::string source_folder, const THelperLog& log);

  // False when the components are not to be installed.
  bool Start();
  // Where the copies keep what they replace; null when nothing is kept.
  TReleaseBackup* Backup() { return journal_ ? &backup_ : nullptr; }
  void Finish(bool copy_failed);
  // The previous release back in place of the update, whatever step it had reached.
  void PutBack();
  // The same after the restarted application failed its health check
  // (`why`), noted for the next post-update report.
  void PutBackUnhealthy(const std::string& why);

 private:
  TReleaseBackup backup_;
  std::string backup_folder_;
  std::string source_folder_;
  const THelperLog& log_;
  bool journal_ = false;
};
