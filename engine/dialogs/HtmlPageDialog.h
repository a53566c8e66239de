#pragma once
#include <QDialog>
#include <string>

#include "platform/InternetSession.h"

class QTextBrowser;

// A page fetched for the HTML page dialog: its text as UTF-8, or why it could
// not be fetched.
struct THtmlPage {
  bool ok = false;
  std::string html;
  std::string failure;
};

// Fetches an http(s) address through an Internet session made with `fetch`,
// or reads a local file (a path or a file:// address); pages are bounded in size.
THtmlPage FetchHtmlPage(const std::string& url, const TInternetOptions& fetch);

// The modal page dialog: the page rendered as rich text, with a Close button.
// Links are not followed and nothing the page refers to is loaded.
class THtmlPageDialog : public QDialog {
  Q_OBJECT

 public:
  explicit THtmlPageDialog(QWidget* parent = nullptr);

  // The address shows without its user information (AddressForDisplay).
  void ShowPage(const QString& address, const THtmlPage& page);
  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

// Fetches the page and shows it modally; returns when the user closes it.
void ShowHtmlPageDialog(QWidget* parent, const std::string& url, const TInternetOptions& fetch);
