#pragma once
#include <QColor>
#include <QLabel>
#include <QUrl>
#include <functional>

// A label that is one link: drawn as a link, recoloured while the mouse is over
// it, and opened with the desktop's handler on a left click. Transparent when
// not hovered.
class TLinkLabel : public QLabel {
 public:
  explicit TLinkLabel(QWidget* parent = nullptr);

  void SetLink(const QString& caption, const QUrl& target);
  QUrl Target() const { return target_; }

  QColor HoverColor = Qt::white;
  QColor HoverFontColor = QColor(0x80, 0x00, 0x80);  // purple
  QColor LinkFontColor = Qt::blue;

  // How a link is opened; tests replace it.
  std::function<void(const QUrl&)> open_url;

  bool Hovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ApplyColours();

  QUrl target_;
  bool hovered_ = false;
};
