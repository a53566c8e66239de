#include "engine/dialogs/ProgressForm.h"

#include <algorithm>

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>

#include "engine/StatusMessages.h"

namespace {
constexpr int kWidth = 300, kHeight = 110;
constexpr int kLabelLeft = 10, kLabelTop = 10;
constexpr int kBarLeft = 10, kBarTop = 40, kBarWidth = 264, kBarHeight = 17;
}  // namespace

TProgressForm::TProgressForm(QWidget* AOwner)
    : QWidget(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FProgressBar(new QProgressBar(this)),
      FLabel(new QLabel(this)),
      bar_right_margin_(kWidth - kBarLeft - kBarWidth) {
  setWindowTitle(QString::fromStdString(FormatStatusMessage(msgDownloadingCaption, "")));
  setFixedSize(kWidth, kHeight);
  FLabel->move(kLabelLeft, kLabelTop);
  FProgressBar->setGeometry(kBarLeft, kBarTop, kBarWidth, kBarHeight);
  FProgressBar->setTextVisible(false);
  FProgressBar->setRange(0, 100);
  FProgressBar->setValue(0);
}

// The frame's size is known only once the window exists.
void TProgressForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first showing centres the window, so one that was moved, hidden and shown again keeps
  // its place.
  if (centred_) return;
  centred_ = true;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TProgressForm::SetBar(int Min, int Max, int Pos) {
  // The range goes first, because QProgressBar ignores a value outside its current range.
  FProgressBar->setRange(Min, Max);
  FProgressBar->setValue(Pos);
}

void TProgressForm::SetLabelText(const QString& text) {
  FLabel->setText(text);
  FLabel->adjustSize();
}

void TProgressForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // At the initial width of 300 the right margin is 300 - 10 - 264 = 26, which gives the bar its
  // 264 pixels again; a very narrow window gives 0, not a negative width.
  FProgressBar->resize(std::max(0, event->size().width() - kBarLeft - bar_right_margin_), kBarHeight);
}
