// The control file's actions before and after the downloads: messages, pages,
// a question, programs, the post-update report, the release date and a new
// control-file address.
#include <string>
#include <vector>

#include "engine/ControlFileIni.h"
#include "engine/UpdateEngine.h"
#include "platform/CommandLine.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/ShellOpen.h"

namespace {

constexpr const char* kAction = "action";

// Starts the program with its parameters and does not wait for it. The
// program is one argument, blanks and all; the parameters are split by the
// command-line rule. Neither goes through a shell, so nothing in them is run
// but the program itself. A program that cannot be started is no failure of
// the actions.
void StartProgram(const std::string& program, const std::string& params) {
  ProgramLaunch launch;
  launch.args.push_back(program);
  for (std::string& arg : SplitCommandLine(params)) launch.args.push_back(std::move(arg));
  StartDetached(launch);
}

// Opens an address with the desktop's default handler. The address is one
// argument as read: no credentials are added and no command interpreter sees it.
void OpenAddress(const std::string& address) { OpenWithDefaultHandler(address); }

}  // namespace

TStepResult TUpdateEngine::HandleActions() {
  TStepResult result = srSuccess;
  const TControlFileIni ini = TControlFileIni::Open(PathFromUtf8(FControlFileName));
  const TControlSection action = ini.Section(kAction);

  const std::string message = action.ReadTextWithBreaks("msg");
  if (!message.empty()) {
    Report(msgFoundMessage);
    UserInterface().ShowInformation(message);
  }

  const std::string page = ExpandPrefixes(action.ReadPath("htmldlg"));
  if (!page.empty()) {
    Report(msgFoundHtmlDialog);
    ShowReleasePage(page, action.ReadText("htmldlgsha256"));
  }

  const std::string program = ExpandPrefixes(action.ReadPath("runbefore"));
  std::string params = action.ReadText("runbeforeparam");
  DoSetAppParamBefore(params);  // also without a program
  if (!program.empty()) StartProgram(program, params);

  if (OnCustomProcess)
    OnCustomProcess(*this, ini.ReadText("custom", "processmsg"), ini.ReadText("custom", "processparam"));

  const std::string address = ExpandPrefixes(action.ReadPath("showURL"));
  if (!address.empty()) {
    Report(msgFoundURLShow);
    OpenAddress(address);
  }

  const std::string question = action.ReadTextWithBreaks("query");
  if (!question.empty()) {
    Report(msgFoundQuery);
    if (!UserInterface().AskYesNo(question, qsInformation)) {
      FAppClose = false;
      result = srFailure;
    }
  }

  if (FCancelled) result = srFailure;
  return result;
}

int TUpdateEngine::UpdateActions() {
  if (FCancelled) return srFailure;
  int result = srSuccess;

  if (PostUpdateInfo.Enabled) {
    bool allow = true;
    if (OnBeforePost) OnBeforePost(*this, allow);
    if (allow) {
      PostUpdateReport();
      bool allow_result = true;
      if (OnProcessPostResult) OnProcessPostResult(*this, allow_result);
      if (!allow_result) return srFailure;
    }
  }

  // Stored after failed downloads, the date would make the next check find
  // nothing new, and the missing files would never be fetched.
  if (FSaveUpdate && FDownloadsArrived) UpdateDatePut(FNewVersionDate);

  const TControlFileIni ini = TControlFileIni::Open(PathFromUtf8(FControlFileName));
  const TControlSection action = ini.Section(kAction);
  const std::string new_address = action.ReadText("updateURL");
  if (!new_address.empty()) {
    Report(msgFoundURLRedirection);
    URLPut(new_address);
  }

  if (Utility && ApplyPatch) ExtractPatcher();

  const std::string program = ExpandPrefixes(action.ReadPath("runafter"));
  std::string params = action.ReadText("runafterparam");
  DoSetAppParamAfter(params);
  if (!program.empty()) StartProgram(program, params);

  Report(msgFinishedControlFile);
  return result;
}
