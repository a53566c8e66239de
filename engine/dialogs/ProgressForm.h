#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;

// The download progress window: a label above a bar, in a small fixed dialog
// centred on the screen, without border icons.
class TProgressForm : public QWidget {
  Q_OBJECT

 public:
  explicit TProgressForm(QWidget* AOwner = nullptr);

  void SetBar(int Min, int Max, int Pos);
  void SetLabelText(const QString& text);

  QProgressBar* ProgressBar() const { return FProgressBar; }
  QLabel* Label() const { return FLabel; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QProgressBar* FProgressBar;
  QLabel* FLabel;
  int bar_right_margin_;  // the bar keeps its distance to the right edge
  bool centred_ = false;
};
