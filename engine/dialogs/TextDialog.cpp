/*
 * Builds the window the text dialogs derive from: a read-only text box with a free strip below it.
 * Derived constructors place their buttons with ButtonTop and TextBoxRight, which read the box's
 * geometry, so the base constructor sets that first.
 */
#include "engine/dialogs/TextDialog.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

#include "engine/RtfToHtml.h"
#include "engine/dialogs/BoxText.h"

namespace {

// A template because QTextEdit and QPlainTextEdit share these setters by name but have no common
// base that declares them.
template <class Box>
void SetUpBox(Box* box) {
  box->setReadOnly(true);
  box->setLineWrapMode(Box::WidgetWidth);
  box->setWordWrapMode(QTextOption::WordWrap);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setTabChangesFocus(true);  // read-only: Tab moves on to the buttons
}

QAbstractScrollArea* NewTextBox(const std::string& text, bool rich, QWidget* parent) {
  if (rich) {
    auto* box = new QTextEdit(parent);
    SetUpBox(box);
    box->setHtml(QString::fromStdString(RtfToHtml(text)));
    return box;
  }
  auto* box = new QPlainTextEdit(parent);
  SetUpBox(box);
  box->setPlainText(BoxText(text));
  return box;
}

}  // namespace

TTextDialog::TTextDialog(const QString& caption, const std::string& text, bool rich, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      TextBox(NewTextBox(text, rich, this)) {
  setWindowTitle(caption);
  setFixedSize(kSize, kSize);
  // In the 400 x 400 window the box is 380 x 340, so TextBoxRight gives 390 and ButtonTop gives 10
  // + 340 + 10 = 360.
  TextBox->setGeometry(10, 10, width() - 20, height() - 60);
}

int TTextDialog::ButtonTop() const { return TextBox->y() + TextBox->height() + 10; }

int TTextDialog::TextBoxRight() const { return TextBox->x() + TextBox->width(); }

// Centres the window at every showing, after the base handler, which may position it too.
void TTextDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}
