/*
 * Loads what an earlier release folder held and classifies the files of a new release against it.
 * ReadPreviousRelease hashes the earlier files once into a map by name; ChangeOf hashes the new
 * file and compares, so sizes and modification times play no part.
 */
#include "tools/release/ReleaseChanges.h"

#include <system_error>

#include "engine/ControlFileIni.h"
#include "engine/ReleaseCrypto.h"
#include "platform/AsciiText.h"
#include "platform/PathText.h"
#include "tools/release/ReleaseLayout.h"

namespace fs = std::filesystem;

TPreviousRelease ReadPreviousRelease(const fs::path& folder) {
  const fs::path control = folder / ControlFileName();
  std::error_code failed;
  // The error_code overload answers false instead of throwing, so an unreachable path also ends in
  // TReleaseError.
  if (!fs::is_regular_file(control, failed))
    throw TReleaseError(Utf8Path(folder) + " holds no " + ControlFileName() +
                        ": it is no release made before");
  const TControlFileIni ini = TControlFileIni::Open(control);
  TPreviousRelease previous{ini.ReadText("update", "date"), ini.ReadText("update", "time"), {}};
  // Its time is what installations that have it are told apart by.
  if (previous.date.empty() || !EqualsIgnoreAsciiCase(ini.ReadText("update", "timezone"), "UTC"))
    throw TReleaseError(Utf8Path(control) + " has no [update] date in UTC (timezone=UTC): make it with make");
  const fs::path files = folder / kReleaseFilesFolder;
  if (!fs::is_directory(files, failed)) throw TReleaseError(Utf8Path(files) + " is no folder");
  // The walk does not enter subfolders.
  for (const fs::directory_entry& entry : fs::directory_iterator(files))
    if (entry.is_regular_file(failed))
      previous.sha256s[Utf8Path(entry.path().filename())] =
          FileSha256Hex(Utf8Path(entry.path())).value_or("");
  return previous;
}

std::string ChangeOf(const TPreviousRelease& previous, const std::string& name, const fs::path& file) {
  const auto before = previous.sha256s.find(name);
  if (before == previous.sha256s.end()) return "added";
  // An earlier file that could not be hashed is stored as empty text and a failed hash here is
  // nullopt, so either case counts as changed.
  return FileSha256Hex(Utf8Path(file)) == before->second ? "unchanged" : "changed";
}
