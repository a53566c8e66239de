// The window's own handlers: its creation and destruction and the two folder
// buttons, and what the window shows that the handlers read back.
#include "app/My_VersionUpdating.h"

#include "app/PackageInstall.h"
#include "platform/PathRoutines.h"
#include "platform/ProcessInfo.h"
#include "suite/ProgramSettings.h"
#include "suite/SuiteLocations.h"
#include "suite/WinGenOk.h"

TForm1::TForm1(TMainWindowView& view, TEngineUI& engine_ui) : view_(view), engine_ui_(engine_ui) {
  SetUpUpdateEngine();
}

void TForm1::FormCreate(TControl) {
  ConfigureUpdateEngine(UpdateEngine4);
  app_folder = OwnExecutableFolder();
  docs_folder = SettingsAndDataFolder();
  unzip_succeeded = false;
  downloads_succeeded = false;
  view_.SetFolderText(TFolderField::SettingsAndData, docs_folder);
  view_.SetFolderText(TFolderField::Program, app_folder);
  view_.SetProgress(0);
}

void TForm1::FormDestroy(TControl) {
  if (downloads_succeeded && unzip_succeeded) {
    // An empty folder stands for the root, as it always did, never for the current folder.
    hooks.start_program(WithTrailingDelimiter(app_folder.empty() ? "/" : app_folder) +
                            ComponentFileName(TSuiteComponent::Korvel),
                        app_folder, "");
    return;
  }
  // Only an update that did not complete calls for installing by hand.
  if (up_to_date_) return;
  // The window is going away: the hint gets a box of its own.
  view_.ShowMessage("You may need to install from " + ProgramSettings().download_page_url, false);
}

void TForm1::SpeedButtonProgsClick(TControl Sender) {
  const TFolderField pair =
      Sender == TControl::SpeedButtonNonProg ? TFolderField::SettingsAndData : TFolderField::Program;
  std::string& field = pair == TFolderField::SettingsAndData ? docs_folder : app_folder;
  std::string folder = view_.FolderText(pair);
  if (!view_.BrowseForFolder(folder)) return;
  view_.SetFolderText(pair, folder);
  const std::string chosen = view_.FolderText(pair);
  field = WithTrailingDelimiter(chosen.empty() ? "/" : chosen);  // the root, as at the end
  view_.ShowMessage(folder, true);
}

TPackageTargets TForm1::PackageTargets() {
  TPackageTargets targets{app_folder, docs_folder, OccasionalDllName, OwnExecutableName()};
  targets.before_placing = [this](const std::vector<std::string>& paths) {
    std::vector<TPlacedFile> files;
    for (const std::string& path : paths) files.push_back({path, ""});
    UpdateEngine4.KeepBeforeReplacing(files);
  };
  return targets;
}

int TForm1::UnzipArchive(const std::string& path) {
  return ::UnzipArchive(path, PackageTargets(), [this] { engine_ui_.PumpMessages(); });
}

// The line is as wide as the window: a long reason and its hint show whole on hover.
void TForm1::SetStatusLine(const std::string& text) {
  status_line_ = text;
  view_.SetStatusLine(text, text);
}

void TForm1::SetStartButton(const std::string& caption, bool enabled) {
  start_caption_ = caption;
  view_.SetStartButton(caption, enabled);
}
