/*
 * Sorts one bare file name into the program package, the data package or neither. The first
 * matching test settles it: no extension, then the name rule, then the extension's kind in two
 * sets. A refusal carries its reason as text.
 */
#include "tools/release/PackageSorting.h"

#include "suite/KV7_installable_files_types.h"
#include "suite/SuiteLocations.h"
#include "tools/release/ReleaseLayout.h"

TPackageChoice ChoosePackage(std::string_view bare_name) {
  const std::string_view extension = ExtensionOf(bare_name);
  if (extension.empty()) return {std::nullopt, "no client installs a file without an extension"};
  // The name rule goes before the kind sets, so a skipped name is refused even if its kind is in
  // one of them.
  if (FileNameRule(bare_name, OccasionalDllFileName(), kUpdaterFileName) == TFileNameRule::fnrSkip)
    return {std::nullopt, ExtensionToExeType(extension) == Texetype::ini
                              ? "no client installs .ini files: they are the installation's own settings"
                              : "no client installs " + OccasionalDllFileName()};
  const Texetype kind = ExtensionToExeType(extension);
  if (ProgramFileKinds.Contains(kind)) return {TPackageKind::program, {}};
  if (DataFileKinds.Contains(kind)) return {TPackageKind::data, {}};
  return {std::nullopt, "no client installs a file of the kind " + std::string(extension)};
}
