/*
 * Builds the path that packages are downloaded to, and clears zip archives from a given folder by
 * passing a name test to the removal routine.
 */
#include "app/DownloadFolder.h"

#include <string_view>

#include "platform/AsciiText.h"
#include "platform/FolderEntryRemoval.h"
#include "platform/PathRoutines.h"
#include "platform/PrivateTempFolder.h"

namespace {

bool EndsInZip(std::string_view name) {
  constexpr std::string_view kZip = ".zip";
  // The size test comes first: for a shorter name the subtraction would wrap and substr would
  // throw.
  return name.size() >= kZip.size() && EqualsIgnoreAsciiCase(name.substr(name.size() - kZip.size()), kZip);
}

}  // namespace

std::string DownloadFolder() {
  const char delimiter = kPathDelimiters[0];
  return PrivateTempFolder() + delimiter + "Korvl" + delimiter;
}

void RemoveZipArchives(const std::string& folder) { RemoveFolderEntries(folder, EndsInZip); }
