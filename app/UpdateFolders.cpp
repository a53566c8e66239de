#include "app/UpdateFolders.h"

#include <cstdio>
#include <map>
#include <optional>
#include <system_error>

#include "engine/FailureCauses.h"
#include "platform/FilePlacement.h"
#include "platform/FolderWriteCheck.h"
#include "platform/FreeSpace.h"
#include "platform/PathRoutines.h"

std::string FolderProblem(const std::vector<TFolderToWrite>& folders) {
  for (const TFolderToWrite& folder : folders) {
    if (folder.path.empty()) return "Not updated: the " + folder.role + " is not known: " + folder.hint + ".";
    const int refusal = FolderWriteRefusal(folder.path);
    if (refusal == 0) continue;
    const std::error_code error(refusal, std::generic_category());
    std::string problem = "Not updated: the " + folder.role + " " + folder.path + " cannot be written (" +
                          error.message() + ")";
    const std::string cause = FailureCauseSentence(CauseOfFileError(error));
    return cause.empty() ? problem + "." : problem + ". " + cause;
  }
  return {};
}

namespace {

// A folder that is still to be made is on the file system of the nearest one that exists.
std::string ExistingFolder(std::string folder) {
  while (!folder.empty() && !FileIdentity(folder)) {
    std::string parent = folder;
    while (parent.size() > 1 && IsPathDelimiter(parent.back())) parent.pop_back();
    parent = ParentFolder(parent);
    if (parent.empty() || parent == folder) break;
    folder = parent;
  }
  return folder;
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
  return text;
}

}  // namespace

bool SameFileSystem(const std::string& a, const std::string& b) {
  const std::optional<TFileIdentity> ia = FileIdentity(ExistingFolder(a));
  const std::optional<TFileIdentity> ib = FileIdentity(ExistingFolder(b));
  return ia && ib && ia->device == ib->device;
}

std::string SpaceProblem(const std::vector<TSpaceNeed>& needs) {
  struct TFileSystem {
    std::string folder;  // the first folder of the need, as the user knows it
    uint64_t bytes = 0;
  };
  std::map<uint64_t, TFileSystem> by_device;
  for (const TSpaceNeed& need : needs) {
    const std::optional<TFileIdentity> identity = FileIdentity(ExistingFolder(need.folder));
    if (!identity) continue;
    TFileSystem& fs = by_device[identity->device];
    if (fs.folder.empty()) fs.folder = need.folder;
    fs.bytes += need.bytes;
  }
  for (const auto& [device, fs] : by_device) {
    const std::optional<uint64_t> free = FreeBytes(ExistingFolder(fs.folder));
    if (!free || *free >= fs.bytes) continue;
    return "Not updated: the release needs " + Megabytes(fs.bytes) + " in " + fs.folder + ", where " +
           Megabytes(*free) + " are free. " + FailureCauseSentence(TFailureCause::fcDiskFull);
  }
  return {};
}
