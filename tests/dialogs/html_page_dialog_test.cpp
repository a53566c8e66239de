// The HTML page dialog showing pages fetched from nginx on 127.0.0.1, through
// the engine's Qt UI and through the engine itself.
#include "engine/dialogs/HtmlPageDialog.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBrowser>
#include <QTimer>

#include "engine/UpdateEngine.h"
#include "engine/dialogs/QtEngineUI.h"
#include "tests/peers/FaultServer.h"
#include "tests/peers/NginxServer.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct Shown {
  QString title, text;
  bool modal = false;
  bool loading = false;
};

// Records the page dialog once it shows the page (or, unless `page_only`,
// already while it loads), then closes it.
void WhenPageShows(Shown& shown, bool page_only = true) {
  auto* timer = new QTimer(QApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [timer, &shown, page_only] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<THtmlPageDialog*>(w);
      if (!dialog || !dialog->isVisible() || (page_only && dialog->Loading())) continue;
      timer->stop();
      timer->deleteLater();
      shown = {dialog->windowTitle(), dialog->Browser()->toPlainText(), dialog->isModal(), dialog->Loading()};
      dialog->reject();
      return;
    }
  });
  timer->start(10);
}

class HtmlPageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx_.Ok()) << nginx_.Error();
    nginx_.WriteDoc(
        "news.html",
        "<html><head><title>Release notes</title></head>"
        "<body><h1>Korvel 7.2</h1><p>Faster search.</p><img src=\"/etc/hostname\"></body></html>");
    fetch_.ca_bundle = nginx_.CaBundle().string();
    fetch_.receive_timeout_ms = 3000;
  }
  NginxServer nginx_;
  TInternetOptions fetch_;
};

TEST_F(HtmlPageDialogTest, ShowsThePageModallyUntilClosed) {
  TQtEngineUI ui;
  Shown shown;
  WhenPageShows(shown);
  ui.ShowHTMLPage(nginx_.HttpsUrl("/news.html"), fetch_);
  EXPECT_EQ(shown.title, "Release notes");
  EXPECT_TRUE(shown.text.contains("Korvel 7.2"));
  EXPECT_TRUE(shown.text.contains("Faster search."));
  EXPECT_TRUE(shown.modal);
}

TEST_F(HtmlPageDialogTest, EngineShowsItWithItsOwnSessionSettings) {
  TQtEngineUI ui;
  TUpdateEngine engine;
  engine.UI = &ui;
  engine.CABundle = nginx_.CaBundle().string();
  Shown shown;
  WhenPageShows(shown);
  engine.ShowHTMLDialog(nginx_.HttpsUrl("/news.html"));
  EXPECT_EQ(shown.title, "Release notes");
}

TEST_F(HtmlPageDialogTest, PageThatCannotBeFetchedSaysWhy) {
  struct Case {
    std::string url;
    TInternetOptions fetch;
    QString why;
  };
  TInternetOptions untrusted;  // the test CA is not in the system's store
  for (const Case& c : std::vector<Case>{{nginx_.HttpsUrl("/missing.html"), fetch_, "404"},
                                         {nginx_.HttpsUrl("/news.html"), untrusted, "certificate"},
                                         {"ftp://127.0.0.1/news.html", fetch_, "cannot be shown"}}) {
    SCOPED_TRACE(c.url);
    Shown shown;
    WhenPageShows(shown);
    ShowHtmlPageDialog(nullptr, c.url, c.fetch);
    EXPECT_TRUE(shown.text.contains("The page cannot be displayed.")) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains(c.why)) << shown.text.toStdString();
    EXPECT_EQ(shown.title, QString::fromStdString(c.url));
  }
}

// A page of 2 bytes a second: the dialog is there at once and the window is
// pumped while the page loads, so closing the dialog ends the wait.
TEST_F(HtmlPageDialogTest, ClosedWhileThePageTricklesIn) {
  FaultServer slow;
  ASSERT_TRUE(slow.Ok());
  Shown shown;
  WhenPageShows(shown, false);
  ShowHtmlPageDialog(nullptr, slow.Url("/trickle/10000/2"), fetch_);
  EXPECT_TRUE(shown.loading);
  EXPECT_TRUE(shown.modal);
  EXPECT_TRUE(shown.text.contains("Loading")) << shown.text.toStdString();
}

// Title and text show addresses without their user information, and a reason
// phrase that echoes the credentials it was sent is screened like any server reply.
TEST_F(HtmlPageDialogTest, NoCredentialsInTheShownTexts) {
  FaultServer faults;
  ASSERT_TRUE(faults.Ok());
  nginx_.WriteDoc("untitled.html", "<p>No title here.</p>");
  auto with_user_info = [](const std::string& url, const std::string& user_info) {
    return std::string(url).insert(url.find("://") + 3, user_info);
  };
  const std::string cannot = "The page cannot be displayed.\n\n";
  struct Case {
    std::string url;
    QString title, text;  // the text in full, or "" where the page's own text shows
  };
  const std::string untitled = nginx_.HttpsUrl("/untitled.html"), missing = nginx_.HttpsUrl("/missing.html");
  const std::string echoing = faults.Url("/refuse-echoing");
  const std::vector<Case> cases = {
      {with_user_info(untitled, "joe:s3cret-pw@"), Q(untitled), ""},
      {with_user_info(missing, "t0ken-joe@"), Q(missing),
       Q(cannot + missing + "\nThe server answered 404 Not Found")},
      {"ftp://joe:s3cret-pw@127.0.0.1/news.html", "ftp://127.0.0.1/news.html",
       Q(cannot + "ftp://127.0.0.1/news.html\nThe address cannot be shown: ftp://127.0.0.1/news.html")},
      {with_user_info(echoing, "joe-user:s3cret-pw@"), Q(echoing),
       Q(cannot + echoing + "\nThe server answered 401 Refused for ***:***")},
      {with_user_info(echoing, "joe:ab@"), Q(echoing),
       Q(cannot + echoing + "\nThe server answered 401 (server reply withheld: contains password)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Shown shown;
    WhenPageShows(shown);
    ShowHtmlPageDialog(nullptr, c.url, fetch_);
    EXPECT_EQ(shown.title, c.title);
    if (c.text.isEmpty()) {
      EXPECT_TRUE(shown.text.contains("No title here.")) << shown.text.toStdString();
    } else {
      EXPECT_EQ(shown.text, c.text);
    }
    for (const char* secret : {"s3cret", "joe", "t0ken"}) {
      EXPECT_FALSE(shown.title.contains(secret));
      EXPECT_FALSE(shown.text.contains(secret));
    }
  }
}

TEST_F(HtmlPageDialogTest, LocalPagesAndTheSizeBound) {
  const auto local = nginx_.DocRoot() / "news.html";
  EXPECT_TRUE(FetchHtmlPage(local.string(), {}).ok);
  EXPECT_TRUE(FetchHtmlPage("file://" + local.string(), {}).ok);
  const auto pipe = nginx_.DocRoot() / "pipe.html";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(FetchHtmlPage(pipe.string(), {}).ok);  // returns, with no writer ever coming
  nginx_.WriteDoc("huge.html", std::string(5 * 1024 * 1024, 'x'));
  THtmlPage huge = FetchHtmlPage(nginx_.HttpsUrl("/huge.html"), fetch_);
  EXPECT_FALSE(huge.ok);
  EXPECT_TRUE(huge.html.empty());
}

}  // namespace
