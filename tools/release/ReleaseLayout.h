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
//   korvel7-program.zip ...  the packages (written by make)

// Why a release tool refused; the message names the file and the reason.
class TReleaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kReleaseFilesFolder = "files";

std::string ControlFileName();     // KVUpdate7.inf
std::string ProgramPackageName();  // korvel7-program.zip
std::string DataPackageName();     // korvel7-data.zip
inline constexpr std::string_view kUpdaterFileName = "KVUpdate.exe";

// The texts a release may show, each a section of the control file.
struct TReleaseText {
  std::string_view section;    // "whatsnew", "eula"
  std::string_view file_stem;  // its file in the release folder, ".txt" or ".rtf"
};
inline constexpr TReleaseText kReleaseTexts[] = {{"whatsnew", "whatsnew"}, {"eula", "eula"}};
