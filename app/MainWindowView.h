#pragma once
#include <string>

// The controls of the window that send its handlers events; the handlers of
// the two folder buttons tell them apart by this.
enum class TControl { None, Form1, SpeedButtonProgs, SpeedButtonNonProg, ButtonStart, ButtonStop };

// The two folder fields of the window.
enum class TFolderField { Program, SettingsAndData };

enum class TCursorShape { Default, Hourglass };

// The updater's window as its behaviour (TForm1) sees it: what it shows and
// what it asks of the desktop. Each toolkit lays out the controls and
// implements this; none of it decides anything.
class TMainWindowView {
 public:
  virtual ~TMainWindowView() = default;

  virtual std::string FolderText(TFolderField field) const = 0;
  virtual void SetFolderText(TFolderField field, const std::string& text) = 0;
  virtual void SetStatusLine(const std::string& text, const std::string& hover_text) = 0;
  virtual void SetProgress(int percent) = 0;
  virtual void AddListItem(const std::string& name) = 0;
  virtual void SetStartButton(const std::string& caption, bool enabled) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // The application's cursor: one value, as the screen's is.
  virtual void SetCursor(TCursorShape shape) = 0;
  virtual void PumpMessages() = 0;

  // A plain message box; over the window, or of its own when the window is going away.
  virtual void ShowMessage(const std::string& text, bool over_window) = 0;
  // The desktop's folder dialog, opened on `folder`; true with `folder` set to
  // the chosen one ("/" or a drive root end in a delimiter, others do not).
  virtual bool BrowseForFolder(std::string& folder) = 0;
  // An error that ended a handler, for the application's top-level report.
  virtual void ReportError(const std::string& text) = 0;

  // Ends the message loop once the handler in hand has returned.
  virtual void EndProgram() = 0;
  // A run has ended, also one that an error ended; its outcome is in the status line.
  virtual void RunEnded(const std::string& outcome) = 0;
};
