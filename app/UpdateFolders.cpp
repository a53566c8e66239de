#include "app/UpdateFolders.h"

#include <system_error>

#include "engine/FailureCauses.h"
#include "platform/FolderWriteCheck.h"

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
