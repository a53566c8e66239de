/*
 * Checks the installed files against the recorded manifest and turns the findings into output
 * text, error text and exit status.
 */
#include "app/InstallationVerify.h"

#include "app/RunOutcome.h"
#include "engine/InstallationCheck.h"
#include "platform/PathRoutines.h"

TEarlyExit VerifyInstallation(const std::string& manifest_folder) {
  if (manifest_folder.empty())
    return {"", "No settings and data folder is known, so no installed release either.\n", esFailed};
  const std::string path = WithTrailingDelimiter(manifest_folder) + kInstalledManifestName;
  const std::optional<TInstalledManifest> manifest = ReadManifest(path);
  // Without a manifest there is nothing to compare with, so this is a failure and not an intact
  // installation.
  if (!manifest) return {"", "No installed release is recorded in " + path + ".\n", esFailed};
  const std::vector<TFileFinding> findings = CheckInstalledFiles(*manifest);
  std::string out;
  for (const TFileFinding& finding : findings) out += finding.path + ": " + finding.problem + "\n";
  const std::string release =
      (manifest->description.empty() ? std::string("the installed release") : manifest->description) +
      " of " + manifest->date;
  const std::string count = std::to_string(manifest->files.size());
  if (findings.empty())
    return {out + "All " + count + " files of " + release + " are as installed.\n", "", esSuccess};
  // Damage is a result of the check, so it goes into the first text and the error text stays
  // empty; 2 findings among 40 files read "2 of 40 files".
  return {out + std::to_string(findings.size()) + " of " + count + " files of " + release +
              " are missing or damaged.\n",
          "", esFailed};
}
