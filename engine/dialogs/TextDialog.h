#pragma once
#include <QDialog>
#include <string>

class QAbstractScrollArea;

// The window the what's-new and licence dialogs share: 400 x 400, centred on
// the screen, a dialog border with only the system menu, and a read-only,
// word-wrapped text box at (10, 10) with a vertical scroll bar, leaving 50
// pixels below it for the buttons. (The size is the client area's: the frame
// around it belongs to the window manager.)
class TTextDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kSize = 400, kButtonWidth = 75, kButtonHeight = 25;

  // Rich text (RTF bytes) goes into a rich-text box, any other (UTF-8) into a plain one.
  TTextDialog(const QString& caption, const std::string& text, bool rich, QWidget* parent = nullptr);

  QAbstractScrollArea* TextBox;  // a QTextEdit for rich text, else a QPlainTextEdit

 protected:
  // Where the buttons go: the row below the text box, and the box's right edge.
  int ButtonTop() const;
  int TextBoxRight() const;
  void showEvent(QShowEvent* event) override;
};
