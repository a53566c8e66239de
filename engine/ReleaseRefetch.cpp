// What a repair fetches of the installed release: the control file, read as
// a run reads it, and single files of its list.
#include "engine/UpdateEngine.h"

TControlFileResult TUpdateEngine::FetchReleaseDetails() {
  FCancelled = false;
  FRefusedLogins = 0;
  FControlFileName.clear();
  if (StartConnection() != crConnected) return cfNotFound;
  if (UpdateType == ftpUpdate && FTPConnect() == srFailure) Error();
  if (!FHintConnect && UpdateType != fileUpdate) return cfNotFound;
  const TControlFileResult result = GetControlFile();
  if (result != cfAccepted) return result;
  // Its release's date and description; whether it is newer does not matter here.
  DoVersionCheck();
  GetFileDetails();
  return cfAccepted;
}

bool TUpdateEngine::FetchListedFile(int index, const std::string& dir) {
  const TFileDescription& item = FFileList[index];
  const TTransferBound bound{item.FileSize > 0 ? item.FileSize : 0, "size given by the update control file"};
  return SignedSizeGiven(item, item.URL) && FetchFromMirrors(item.URL, dir, item.Sha256, bound);
}
