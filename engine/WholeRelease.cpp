// One release or the other: what an update replaces is kept until all of its
// steps succeeded, the installed manifest then records the new release, and
// a failure or a cut-off run puts the previous one back (ReleaseBackup.h).
#include <chrono>
#include <random>
#include <system_error>

#include "engine/ReleaseCrypto.h"
#include "engine/UpdateEngine.h"
#include "platform/AsciiText.h"
#include "platform/AtomicFile.h"
#include "platform/CommandLine.h"
#include "platform/CurrentFolder.h"
#include "platform/FileIO.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "platform/PrivateTempFolder.h"

namespace {

// Tells one update's journal and manifest from another's.
std::string NewRunId() {
  std::random_device random;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) + "-" +
         std::to_string(random());
}

std::string KeptText(const std::string& description) {
  return description.empty() ? std::string("the installed release") : description;
}

// The helper's rule: a name whose only "_NEW" ends it is copied over the name without it.
bool IsReplacementCopy(const std::string& name) {
  const std::string upper = ToUpperAscii(name);
  return upper.size() > 4 && upper.find("_NEW") == upper.size() - 4;
}

}  // namespace

std::string TUpdateEngine::BackupFolder() const { return WithTrailingDelimiter(ManifestFolder); }

void TUpdateEngine::BeginReleaseBackup() {
  FBackup.reset();
  FKeptRelease.reset();
  if (ManifestFolder.empty()) return;
  const std::string manifest = WithTrailingDelimiter(ManifestFolder) + kInstalledManifestName;
  const std::optional<TInstalledManifest> installed = ReadManifest(manifest);
  auto backup = std::make_unique<TReleaseBackup>(BackupFolder());
  backup->Begin(NewRunId(), manifest, installed ? installed->description : "");
  FBackup = std::move(backup);
}

// The download folder's files (packages waiting to be unpacked) are no part of the release.
void TUpdateEngine::KeepBeforeReplacing(const std::vector<TPlacedFile>& files) {
  if (!FBackup) return;
  std::vector<TPlacedFile> installed;
  for (const TPlacedFile& file : files)
    if (!IsBelowPrivateTempFolder(ParentFolder(file.path))) installed.push_back(file);
  if (!installed.empty()) FBackup->Keep(installed);
}

bool TUpdateEngine::RollBackUpdate() {
  if (!FBackup) return false;
  const std::unique_ptr<TReleaseBackup> backup = std::move(FBackup);
  const std::string kept = KeptText(backup->KeptRelease());
  if (!backup->RollBack()) return false;
  FKeptRelease = kept;
  return true;
}

bool TUpdateEngine::RecoverInterruptedUpdate() {
  if (ManifestFolder.empty()) return false;
  TReleaseBackup backup(BackupFolder());
  if (!backup.Load()) return false;
  if (backup.Committed()) {
    backup.Drop();
    return false;
  }
  return backup.RollBack();
}

// The release as this run leaves it: the files of the earlier manifest, each
// one this update placed with its digest (the control file's where it gave
// one, else read now).
TInstalledManifest TUpdateEngine::ManifestOfThisRelease() {
  TInstalledManifest manifest = ReadManifest(FBackup->ManifestPath()).value_or(TInstalledManifest{});
  manifest.run = FBackup->Run();
  manifest.date = FormatDateText(FNewVersionDate, "/") + " " + FormatTimeText(FNewVersionDate, ":");
  manifest.description = FUpdateDescription;
  std::vector<TManifestFile> placed;
  for (const TPlacedFile& file : FBackup->Placed()) {
    const std::optional<TFileInfo> info = PathInfo(file.path);
    if (!info) continue;  // put there and taken away again
    std::optional<std::string> sha =
        file.sha256.empty() ? FileSha256Hex(file.path) : ToLowerAscii(file.sha256);
    if (sha) placed.push_back({file.path, uint64_t(info->size), *sha});
  }
  MergeFiles(manifest.files, placed);
  return manifest;
}

// What the restart helper's copies will install, taken from the files it copies.
std::vector<TManifestFile> TUpdateEngine::HelperCopies() {
  std::vector<TManifestFile> copies;
  const std::string source = UseWinTempDir ? WinTempDir() : WithTrailingDelimiter(TempDirectory);
  const std::string target = WithTrailingDelimiter(CurrentFolder());  // the helper's
  for (const std::string& name : SplitCommandLine(FAppComps)) {
    if (!IsReplacementCopy(name) || name.find_first_of(kPathDelimiters) != std::string::npos) continue;
    const std::optional<TFileInfo> info = PathInfo(source + name);
    const std::optional<std::string> sha = FileSha256Hex(source + name);
    if (info && sha) copies.push_back({target + name.substr(0, name.size() - 4), uint64_t(info->size), *sha});
  }
  return copies;
}

// The manifest's arrival completes the update; the helper writes it when it
// has copies of its own to make.
void TUpdateEngine::CommitRelease() {
  if (!FBackup) return;
  TInstalledManifest manifest = ManifestOfThisRelease();
  if (FHandedOver) {
    MergeFiles(manifest.files, HelperCopies());
    WriteFileAtomically(PathFromUtf8(FBackup->PendingManifestPath()), FormatManifest(manifest));
    FBackup.reset();
    return;
  }
  WriteFileAtomically(PathFromUtf8(FBackup->ManifestPath()), FormatManifest(manifest));
  FBackup->Drop();
  FBackup.reset();
}
