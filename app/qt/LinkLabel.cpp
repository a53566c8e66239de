/*
 * Shows a label as an underlined link and opens its target on a left click. Enter and leave events
 * set one hover flag, from which ApplyColours derives the text colour and whether the background
 * is filled.
 */
#include "app/qt/LinkLabel.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPalette>

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
  open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setCursor(Qt::PointingHandCursor);
  // Not the roles inherited from the window, which draws on button face.
  setForegroundRole(QPalette::WindowText);
  setBackgroundRole(QPalette::Window);
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  ApplyColours();
}

void TLinkLabel::SetLink(const QString& caption, const QUrl& target) {
  setText(caption);
  target_ = target;
}

void TLinkLabel::ApplyColours() {
  // The colour fields are read only here, so a change to one after construction shows at the next
  // enter or leave.
  QPalette p = palette();
  p.setColor(QPalette::WindowText, hovered_ ? HoverFontColor : LinkFontColor);
  p.setColor(QPalette::Window, HoverColor);
  setPalette(p);
  setAutoFillBackground(hovered_);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  ApplyColours();
  QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
  hovered_ = false;
  ApplyColours();
  QLabel::leaveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed, even after a drag off it; only a release
  // inside counts.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      target_.isValid() && open_url)
    open_url(target_);
  QLabel::mouseReleaseEvent(event);
}
