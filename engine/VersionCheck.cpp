// Whether the server's release is newer than what is installed, and the store
// of the last update date and control-file address.
#include "engine/Checksums.h"
#include "engine/ControlFileIni.h"
#include "engine/LastUpdateStore.h"
#include "engine/UnfinishedUpdate.h"
#include "engine/UpdateEngine.h"
#include "engine/UserDateForms.h"
#include "engine/VersionText.h"
#include "platform/AsciiText.h"
#include "platform/FileIO.h"
#include "platform/PathText.h"

namespace {

constexpr const char* kUpdate = "update";

}  // namespace

TVersionCheckResult TUpdateEngine::DoVersionCheck() {
  TVersionCheckResult result = vrNoNewVersion;
  TControlFileIni ini = TControlFileIni::Open(PathFromUtf8(FControlFileName));
  FUpdateDescription = ini.ReadTextWithBreaks(kUpdate, "descr");

  std::string date = ini.ReadText(kUpdate, "date");
  if (!date.empty()) {
    Report(msgDateBasedUpdate);
    FNewVersionDate = ControlDateTime(date, ini.ReadText(kUpdate, "time"));
    FLocalFileDateCheck = ExpandPrefixes(ini.ReadText(kUpdate, "localversion"));
    // An extension of our own publisher's tool: the time is UTC, not the user's local time.
    const bool utc = EqualsIgnoreAsciiCase(ini.ReadText(kUpdate, "timezone"), "UTC");
    FCurVersionDate = UpdateDateGet(utc ? TFileTimeZone::utc : TFileTimeZone::local);
    if (FCurVersionDate >= FNewVersionDate) {
      Report(msgNoNewVersion);
      result = vrNoNewVersion;
    } else {
      Report(msgNewVersionFound, FormatUserShortDate(FNewVersionDate));
      result = vrNewerDate;
    }
  }
  if (!ini.ReadText(kUpdate, "unconditional").empty() && result == vrNoNewVersion) result = vrUnconditional;

  if (result == vrNoNewVersion) {
    std::string nv = ini.ReadText(kUpdate, "newversion");
    int32_t ns = ini.ReadInteger(kUpdate, "newsize", 0);
    std::string lv = ExpandPrefixes(ini.ReadText(kUpdate, "localversion"));
    int32_t nc = ini.ReadInteger(kUpdate, "newchecksum", -1);
    if ((!nv.empty() || ns > 0 || nc != -1) && !lv.empty()) {
      if (nc != -1) {
        result = vrOtherChecksum;
        Report(msgChecksumBasedUpdate);
      } else if (ns > 0) {
        result = vrOtherSize;
        Report(msgSizeBasedUpdate);
      } else {
        result = vrNewerVersion;
        Report(msgVersionBasedUpdate);
      }
      if (IsNewVersion(nv, lv, ns, nc)) {
        Report(msgNewVersionFound, nv);
      } else {
        Report(msgNoNewVersion);
        result = vrNoNewVersion;
      }
    }
    FNewVersionInfo = nv;
    FCurVersionInfo = lv;
  }

  // A run cut off may have put in place the very file the check reads.
  if (result == vrNoNewVersion && UpdateIsUnfinished(HandOverFolder(), URL)) {
    Report(msgNewVersionFound, FormatUserShortDate(FNewVersionDate));
    result = vrNewerDate;
  }

  if (OnCustomValidate) {
    std::string msg = ini.ReadText("custom", "validatemsg");
    std::string param = ini.ReadText("custom", "validateparam");
    bool allow = result != vrNoNewVersion;
    OnCustomValidate(*this, msg, param, allow);
    result = allow ? vrAllowedByValidation : vrNoNewVersion;
  }
  return result;
}

bool TUpdateEngine::IsNewVersion(std::string& NewVersion, std::string& LocalVersion, int NewSize,
                                 int NewChecksum) {
  if (NewVersion.empty() && NewSize == 0 && NewChecksum == -1) return true;
  if (LocalVersion.empty()) return true;
  // One opening answers whether the file exists and serves the comparison.
  TReadOnlyFile file(LocalVersion);
  // A folder, pipe or device is no installed file.
  if (!file.Opened() && !IsRegularFile(LocalVersion)) return VersionCheck == vcAlways;

  if (NewChecksum != -1) {
    int32_t local = UseCRC32 ? int32_t(GetFileCRC32(LocalVersion)) : ::FileCheckSum(file);
    if (local == 0) local = NewChecksum;
    Report(msgVersionCheck, ChecksumCompareReport(LocalVersion, local, NewChecksum));
    return local != NewChecksum;
  }
  if (NewSize > 0) {
    int32_t local = FileSizeLow32(file);
    return local != NewSize && (local > 0 || VersionCheck == vcAlways);
  }
  tfvi installed = ReadFileVersion(file);  // GetFileVersion of the opened file
  tfvi wanted = StrToVersion(NewVersion);
  Report(msgVersionCheck, VersionCompareReport(LocalVersion, installed, NewVersion, wanted));
  TVersionComparison comparison = CompareVersions(installed, wanted, VersionCheck == vcAlways);
  if (comparison.texts_rewritten) {
    LocalVersion = VersionToStr(installed);
    NewVersion = VersionToStr(wanted);
  }
  return comparison.is_new;
}

tfvi TUpdateEngine::GetFileVersion(const std::string& FileName) {
  return ReadFileVersion(PathFromUtf8(FileName));
}

// The leading :: picks the free function; without it the method would call itself.
tfvi TUpdateEngine::StrToVersion(const std::string& text) { return ::StrToVersion(text); }

std::string TUpdateEngine::VersionToStr(tfvi v) { return ::VersionToStr(v); }

int32_t TUpdateEngine::FileCheckSum(const std::string& path) { return ::FileCheckSum(path); }

TDateTime TUpdateEngine::UpdateDateGet(TFileTimeZone zone) {
  TStoredUpdateDate stored =
      ReadLastUpdateDate(LastURLEntry, FLocalFileDateCheck, UserDateTimeSeparators(), zone);
  if (stored.store_consulted) FSaveUpdate = true;
  return stored.date;
}

void TUpdateEngine::UpdateDatePut(TDateTime dt) {
  // Uses the same separators as UpdateDateGet, so that the written text can be read back.
  WriteLastUpdateDate(LastURLEntry, dt, UserDateTimeSeparators());
}

std::string TUpdateEngine::URLGet() { return ReadLastURL(LastURLEntry); }

void TUpdateEngine::URLPut(const std::string& url) { WriteLastURL(LastURLEntry, url); }
