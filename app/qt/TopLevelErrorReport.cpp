#include "app/qt/TopLevelErrorReport.h"

#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <utility>

namespace {

TErrorDisplay& InstalledDisplay() {
  static TErrorDisplay display;
  return display;
}

void ShowInMessageBox(const QString& message) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message, QMessageBox::Ok);
  box.exec();
}

void ReportCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    ReportTopLevelError(QString::fromUtf8(e.what()));
  } catch (...) {
    ReportTopLevelError(QStringLiteral("Unknown error."));
  }
}

}  // namespace

void SetTopLevelErrorDisplay(TErrorDisplay display) { InstalledDisplay() = std::move(display); }

void ReportTopLevelError(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  std::fflush(stderr);
  if (InstalledDisplay())
    InstalledDisplay()(message);
  else
    ShowInMessageBox(message);
}

void RunReportingErrors(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    ReportCurrentException();
  }
}

bool TReportingApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportCurrentException();
    return false;
  }
}
