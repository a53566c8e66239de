/*
 * Sorts package files by name: maps an extension to its kind, cuts stored names down to the bare
 * name and extension, and decides whether a file is installed, skipped or put into temp.
 */
#include "suite/KV7_installable_files_types.h"

#include "platform/AsciiText.h"

Texetype ExtensionToExeType(std::string_view extension) {
  const std::string lower = ToLowerAscii(extension);
  // The index is also the ordinal, so the table must keep the order of the enum: ".zip" at index 4
  // is Texetype::zipped.
  for (int i = 0; i < ExeTypeCount; ++i)
    if (lower == ExeTypeExtensions[size_t(i)]) return Texetype(i);
  return Texetype::none;
}

std::string_view BareName(std::string_view stored_name) {
  size_t slash = stored_name.find_last_of("/\\");
  return slash == std::string_view::npos ? stored_name : stored_name.substr(slash + 1);
}

std::string_view ExtensionOf(std::string_view bare_name) {
  size_t dot = bare_name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : bare_name.substr(dot);
}

TFileNameRule FileNameRule(std::string_view bare_name, std::string_view occasional_dll_name,
                           std::string_view own_exe_name) {
  // Tested first, so skipping wins if a name also equals `own_exe_name`.
  if (EqualsIgnoreAsciiCase(ExtensionOf(bare_name), ".ini") ||
      EqualsIgnoreAsciiCase(bare_name, occasional_dll_name))
    return TFileNameRule::fnrSkip;
  if (EqualsIgnoreAsciiCase(bare_name, own_exe_name)) return TFileNameRule::fnrInstallIntoTemp;
  return TFileNameRule::fnrInstall;
}
