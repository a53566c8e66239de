#include "engine/restart_helper/HelperRelease.h"

#include <exception>
#include <optional>

#include "engine/HealthNote.h"
#include "engine/UnfinishedUpdate.h"
#include "platform/AtomicFile.h"
#include "platform/FileBytes.h"
#include "platform/PathText.h"

namespace {
constexpr uintmax_t kLargestManifest = uintmax_t(256) << 20;
}

THelperRelease::THelperRelease(std::string source_folder, const THelperLog& log)
    : backup_(MarkedBackupFolder(source_folder)),
      backup_folder_(MarkedBackupFolder(source_folder)),
      source_folder_(std::move(source_folder)),
      log_(log) {}

bool THelperRelease::Start() {
  try {
    journal_ = !backup_folder_.empty() && backup_.Load();
    if (journal_ && backup_.Committed()) {
      backup_.Drop();
      journal_ = false;
    }
  } catch (const std::exception& e) {
    log_.Always(std::string("UPD cannot read the update's backup: ") + e.what());
  }
  if (!UpdateWasCutOff(source_folder_)) return true;
  if (journal_)
    PutBack();
  else
    log_.Always("UPD the update was not complete: no component installed");
  return false;
}

void THelperRelease::Finish(bool copy_failed) {
  if (!journal_) return EndHandedOverUpdate(source_folder_);
  if (copy_failed) return PutBack();  // the mark stays: the next check takes the release again
  try {
    const std::optional<std::string> manifest =
        ReadFileBounded(PathFromUtf8(backup_.PendingManifestPath()), kLargestManifest);
    if (!manifest) return PutBack();
    WriteFileAtomically(PathFromUtf8(backup_.ManifestPath()), *manifest);
    backup_.Drop();
  } catch (const std::exception& e) {
    log_.Always(std::string("UPD cannot complete the update: ") + e.what());
    return PutBack();
  }
  EndHandedOverUpdate(source_folder_);
}

void THelperRelease::PutBack() {
  const std::string kept = backup_.KeptRelease().empty() ? "the installed release" : backup_.KeptRelease();
  try {
    backup_.RollBack();
    log_.Always("UPD the update failed; " + kept + " was kept");
  } catch (const std::exception& e) {
    log_.Always(std::string("UPD cannot put the earlier release back: ") + e.what());
  }
  journal_ = false;
}

void THelperRelease::PutBackUnhealthy(const std::string& why) {
  const std::string kept = backup_.KeptRelease().empty() ? "the installed release" : backup_.KeptRelease();
  log_.Always("UPD the updated application failed its health check: " + why);
  PutBack();
  try {
    WriteHealthNote(backup_folder_, "the updated application failed its health check (" + why + "); " + kept +
                                        " was put back");
  } catch (const std::exception& e) {
    log_.Always(std::string("UPD cannot note the failed health check: ") + e.what());
  }
}
