#pragma once
#include <QApplication>
#include <QString>
#include <functional>

// The application's last line of defence: an error that escapes an event
// handler ends that handler, is printed on standard error and is shown to the
// user; the program goes on with its message loop.

// Where a report is shown: a message box unless replaced (tests replace it).
using TErrorDisplay = std::function<void(const QString& message)>;
void SetTopLevelErrorDisplay(TErrorDisplay display);  // empty: back to the message box

void ReportTopLevelError(const QString& message);

// Runs `handler`; an exception it throws is reported instead of passed on.
void RunReportingErrors(const std::function<void()>& handler);

// Catches what escapes event delivery, for handlers not wrapped by RunReportingErrors.
class TReportingApplication : public QApplication {
 public:
  TReportingApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};
