#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// Where the parts of a release live in the publisher's release folder:
//   files/                   the release's files, as they are installed
//   whatsnew.txt|.rtf        optional, the text shown before the update
//   eula.txt|.rtf            optional, the licence text
//   KVUpdate7.inf            the control file (written by make, kept sections)
//   korvel7-program-<digest>.zip ...  the packages and texts as served (written by make)

// Why a release tool refused; the message names the file and the reason.
class TReleaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kReleaseFilesFolder = "files";

std::string ControlFileName();     // KVUpdate7.inf
std::string ProgramPackageStem();  // korvel7-program
std::string DataPackageStem();     // korvel7-data

// The name a file is served under: its stem, the first 16 hex digits of its
// sha256 and its extension. A new release's files thus never take the name of
// an older release's, which clients holding the older control file still fetch.
std::string ServedFileName(std::string_view stem, std::string_view sha256, std::string_view extension);
// Whether `name` is one that ServedFileName gives to a package or text of
// make's, so that the tools may remove it once no control file names it.
bool IsServedFileName(std::string_view name);
inline constexpr std::string_view kUpdaterFileName = "KVUpdate.exe";

// The texts a release may show, each a section of the control file.
struct TReleaseText {
  std::string_view section;    // "whatsnew", "eula"
  std::string_view file_stem;  // its file in the release folder, ".txt" or ".rtf"
};
inline constexpr TReleaseText kReleaseTexts[] = {{"whatsnew", "whatsnew"}, {"eula", "eula"}};
