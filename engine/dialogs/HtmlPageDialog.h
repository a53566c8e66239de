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
// `idle` runs while the server keeps the page waiting; false gives up.
THtmlPage FetchHtmlPage(const std::string& url, const TInternetOptions& fetch,
                        const TInternetIdle& idle = {});

// The modal page dialog: the page rendered as rich text, with a Close button.
// Links are not followed and nothing the page refers to is loaded.
class THtmlPageDialog : public QDialog {
  Q_OBJECT

 public:
  explicit THtmlPageDialog(QWidget* parent = nullptr);

  // Shows the dialog modally at once, saying that the page is on its way.
  void ShowLoading();
  // The address shows without its user information (AddressForDisplay).
  void ShowPage(const QString& address, const THtmlPage& page);
  bool Loading() const { return loading_; }
  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
  bool loading_ = false;
};

// Shows the dialog, fetches the page into it and returns when the user closes
// it; closed while the page loads, the fetch ends.
void ShowHtmlPageDialog(QWidget* parent, const std::string& url, const TInternetOptions& fetch);
