#include "engine/StatusMessages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using Message = std::pair<int, std::string_view>;

// Sorted by number. 18 and 908 have no text.
constexpr std::array kMessages = {
    Message{909, "Download update file : "},
    Message{910, "Download update files ?"},
    Message{911, "Shutdown application to update executable files ?"},
    Message{912, "Equal source and target files : %s"},
    Message{913, "File not found : %s"},
    Message{914, "Zero length source file : %s"},
    Message{915, "Download : %s"},
    Message{916, "Http status : %s"},
    Message{917, "File not found : %s"},
    Message{918, "Checking for Internet connection"},
    Message{919, "Prompt to open new Internet connection"},
    Message{920, "Opening Internet connection"},
    Message{921, "Found open Internet connection"},
    Message{922, "Cannot open Internet connection"},
    Message{923, "Connect to host : %s"},
    Message{925, "Update control file not found"},
    Message{926, "Update control file found"},
    Message{927, "Invalid signature in update control file"},
    Message{928, "Date based update found"},
    Message{929, "New version found : %s"},
    Message{930, "No new version found"},
    Message{931, "Checksum based update found"},
    Message{932, "File size based update found"},
    Message{933, "Version based update found"},
    Message{934, "Found message instruction"},
    Message{935, "Found HTML dialog instruction"},
    Message{936, "Found query instruction"},
    Message{937, "Found whatsnew instruction"},
    Message{938, "Whatsnew not accepted"},
    Message{939, "Found license agreement instruction"},
    Message{941, "Found URL redirection instruction"},
    Message{942, "Found URL show instruction"},
    Message{943, "Found file update instruction"},
    Message{944, "Version check : %s"},
    Message{946, "Cannot download update file : %s"},
    Message{947, "Error decompressing CAB file : %s"},
    Message{948, "Finished processing update control file"},
    Message{949, "Closed Internet connection"},
    Message{951, "Cannot connect to server for post"},
    Message{952, "Cannot access resource for post"},
    Message{953, "Dialup failed"},
    Message{954, "Closed FTP connection"},
    Message{955, "Disconnect dialup"},
    Message{956, "Authentication cancelled"},
    Message{958, "Spawn %s"},
    Message{959, "Restart app in directory : %s"},
    Message{960, "Threaded update execution done"},
    Message{961, "Restart after threaded update"},
    Message{962, "Found application component : %s"},
    Message{963, "Start update process with version : %s"},
    Message{964, "Update process cancelled"},
    Message{965, "Extract CAB file : %s"},
    Message{966, "OS version : %s"},
    Message{967, "IE version : %s"},
    Message{968, "Start update : %s ---------------------------"},
    Message{969, "Compiler : %s"},
    Message{970, "Installed IDEs : %s"},
    Message{971, "Processing file : %s"},
    Message{972, "Cannot delete file : %s"},
    Message{973, "Cannot rename file : %s"},
    Message{974, "Change FTP directory to : %s"},
    Message{975, "Cannot change FTP directory to : %s"},
    Message{976, "System error : %s"},
    Message{977, "Downloading : %s"},
    Message{978, "Downloading..."},
};

static_assert(std::is_sorted(kMessages.begin(), kMessages.end()));

}  // namespace

std::string_view StatusMessageText(int MsgID) {
  auto it = std::lower_bound(kMessages.begin(), kMessages.end(), MsgID,
                             [](const Message& m, int id) { return m.first < id; });
  return it != kMessages.end() && it->first == MsgID ? it->second : std::string_view();
}

std::string FormatStatusMessage(int MsgID, std::string_view Param) {
  std::string text(StatusMessageText(MsgID));
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, Param);
  return text;
}
