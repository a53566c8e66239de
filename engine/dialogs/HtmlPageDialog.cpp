/*
 * Fetches one page and shows it in a modal dialog. FetchHtmlPage picks the source from the address
 * and returns a THtmlPage that carries either the decoded text or the reason for failing.
 * ShowHtmlPageDialog shows the dialog first, fetches on the same thread while the idle callback
 * keeps the window responding, and only then enters the dialog's own event loop.
 */
#include "engine/dialogs/HtmlPageDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "engine/SecretMasking.h"
#include "platform/AsciiText.h"
#include "platform/PathText.h"
#include "platform/TextDecoding.h"

namespace {

// Far beyond any real page; more is refused rather than held in memory.
constexpr size_t kMaxPageBytes = 4 * 1024 * 1024;

THtmlPage Failure(std::string why) { return THtmlPage{false, {}, std::move(why)}; }

THtmlPage FetchFromServer(const std::string& url, const TInternetOptions& fetch, const TInternetIdle& idle) {
  TInternetSession session(fetch);
  auto request = session.OpenRequest(url);
  if (!request) return Failure(session.LastError().text);
  // Everything from 300 up counts as a failure here, so an error body is never shown as the page.
  if (request->Status() >= 300) {
    // The reason phrase is the server's to choose; it may echo the credentials it was sent.
    auto [user, password] = AddressCredentials(url);
    return Failure("The server answered " + std::to_string(request->Status()) + " " +
                   ScreenServerReply(request->StatusText(), {user, password, fetch.proxy_password}));
  }
  request->SetIdle(idle);
  std::string body;
  char block[16384];
  // Read gives the number of bytes, 0 at the end of the body and a negative value on failure; a
  // page cut short by an error is dropped whole.
  for (long got; (got = request->Read(block, sizeof block)) != 0;) {
    if (got < 0) return Failure(request->LastError().text);
    body.append(block, size_t(got));
    // Tested after each block, so the body overshoots the limit by at most one block before it is
    // refused.
    if (body.size() > kMaxPageBytes) return Failure("The page is too large to be shown");
  }
  return THtmlPage{true, DecodeTextBytes(body), {}};
}

THtmlPage ReadLocalPage(const std::string& path) {
  // A pipe would wait for a writer for ever; only plain files are pages.
  std::error_code ec;
  const std::filesystem::path file = PathFromUtf8(path);
  if (!std::filesystem::is_regular_file(file, ec)) return Failure("The file cannot be opened: " + path);
  std::ifstream in(file, std::ios::binary);
  if (!in) return Failure("The file cannot be opened: " + path);
  // One byte more than the limit is asked for: a file of exactly 4 MiB passes, while a longer one
  // fills the extra byte and is refused without its size being queried. A shorter file ends the
  // read early, which sets eof and fail but not bad.
  std::string body(kMaxPageBytes + 1, '\0');
  in.read(body.data(), std::streamsize(body.size()));
  if (in.bad()) return Failure("The file cannot be read: " + path);
  body.resize(size_t(in.gcount()));
  if (body.size() > kMaxPageBytes) return Failure("The page is too large to be shown");
  return THtmlPage{true, DecodeTextBytes(body), {}};
}

// A browser that loads nothing a page refers to: no local files, no addresses.
class PageBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

THtmlPage FetchHtmlPage(const std::string& url, const TInternetOptions& fetch, const TInternetIdle& idle) {
  const std::string lower = ToLowerAscii(url);
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0)
    return FetchFromServer(url, fetch, idle);
  if (lower.rfind("file://", 0) == 0)
    return ReadLocalPage(QUrl(QString::fromStdString(url)).toLocalFile().toStdString());
  if (url.find("://") == std::string::npos) return ReadLocalPage(url);
  return Failure("The address cannot be shown: " + AddressForDisplay(url));
}

THtmlPageDialog::THtmlPageDialog(QWidget* parent) : QDialog(parent), browser_(new PageBrowser(this)) {
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(browser_);
  layout->addWidget(buttons);
  resize(640, 480);
}

// Uses show() rather than exec(), which would block here and keep the fetch from starting.
void THtmlPageDialog::ShowLoading() {
  loading_ = true;
  browser_->setPlainText(QStringLiteral("Loading the page..."));
  setModal(true);
  show();
}

void THtmlPageDialog::ShowPage(const QString& address, const THtmlPage& page) {
  loading_ = false;
  const QString url = QString::fromStdString(AddressForDisplay(address.toStdString()));
  if (page.ok) {
    browser_->setHtml(QString::fromStdString(page.html));
    // The title comes from the HTML just set, so it can be read only after setHtml.
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? url : title);
  } else {
    browser_->setPlainText(QStringLiteral("The page cannot be displayed.\n\n") + url + QStringLiteral("\n") +
                           QString::fromStdString(page.failure));
    setWindowTitle(url);
  }
}

void ShowHtmlPageDialog(QWidget* parent, const std::string& url, const TInternetOptions& fetch) {
  THtmlPageDialog dialog(parent);
  dialog.ShowLoading();
  // Closing the dialog hides it during processEvents; the callback then returns false and the
  // fetch gives up.
  const THtmlPage page = FetchHtmlPage(url, fetch, [&dialog] {
    QCoreApplication::processEvents();
    return dialog.isVisible();
  });
  // Without this test exec() would open the closed dialog again.
  if (!dialog.isVisible()) return;  // closed while the page loaded
  dialog.ShowPage(QString::fromStdString(url), page);
  dialog.exec();
}
