// The window's run against nginx whose account refuses the stored password:
// the login form says so, keeps the account, answers once per key press, and
// the run ends after three refused answers. Keys are real key events on the
// real form; the requests are those in the server's access log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/qt/MainWindow.h"
#include "app/qt/TopLevelErrorReport.h"
#include "engine/dialogs/LoginForm.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/peers/NginxServer.h"

namespace {

using ::testing::ElementsAre;

constexpr const char* kControlFile = "/private/downloads/login/KVUpdate7.inf";

class WindowLoginTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    nginx_ = new NginxServer;
    nginx_->WriteDoc("downloads/login/KVUpdate7.inf", "[update]\ndate=01/01/2001\n[files]\ncount=0\n");
  }
  static void TearDownTestSuite() {
    delete nginx_;
    nginx_ = nullptr;
  }
  WindowLoginTest() : home_("HOME", dir_.path().string()), tmpdir_("TMPDIR", dir_.path().string()) {
    SetTopLevelErrorDisplay([this](const QString& message) { errors_.push_back(message); });
  }
  ~WindowLoginTest() override { SetTopLevelErrorDisplay({}); }

  void SetUp() override {
    ASSERT_TRUE(nginx_->Ok()) << nginx_->Error();
    window_ = std::make_unique<TQtMainWindow>();
    window_->hooks.show_message = [](QWidget*, const QString&) {};
    window_->form.UpdateEngine4.URL = nginx_->HttpsUrl(kControlFile);
    window_->form.UpdateEngine4.UserID = nginx_->User();
    window_->form.UpdateEngine4.Password = "stored but wrong";
    window_->form.UpdateEngine4.CABundle = nginx_->CaBundle().string();
    QObject::connect(window_.get(), &TQtMainWindow::RunFinished,
                     [this](const QString& outcome) { outcomes_.push_back(outcome.toStdString()); });
    requests_before_ = Requests();
  }
  void TearDown() override {
    window_.reset();
    EXPECT_TRUE(errors_.empty()) << errors_.front().toStdString();
  }

  int Requests() const {
    int n = 0;
    for (const std::string& line : nginx_->AccessLogLines())
      n += line.find(std::string(" ") + kControlFile + " ") != std::string::npos;
    return n;
  }
  // The requests of this test once `expected` have been logged, or a while
  // has passed: nginx logs a request after its answer has gone.
  int NewRequests(int expected) const {
    for (int waited = 0; Requests() - requests_before_ < expected && waited < 200; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Requests() - requests_before_;
  }

  static NginxServer* nginx_;
  TempDir dir_;
  ScopedEnv home_, tmpdir_;
  std::unique_ptr<TQtMainWindow> window_;
  std::vector<QString> errors_;
  std::vector<std::string> outcomes_;
  int requests_before_ = 0;
};

NginxServer* WindowLoginTest::nginx_ = nullptr;

struct TSeenForm {
  std::string notice, user, password;
  bool password_focused;
};

TSeenForm Seen(TLoginForm& form) {
  return {form.Notice->isVisible() ? form.Notice->text().toStdString() : "", form.Edit1->text().toStdString(),
          form.Edit2->text().toStdString(), form.Edit2->hasFocus()};
}

bool operator==(const TSeenForm& a, const TSeenForm& b) {
  return a.notice == b.notice && a.user == b.user && a.password == b.password &&
         a.password_focused == b.password_focused;
}
void PrintTo(const TSeenForm& f, std::ostream* os) {
  *os << "{" << f.notice << " | " << f.user << " | " << f.password
      << (f.password_focused ? " | focused}" : "}");
}

// Calls `act` once on each login form that comes up, for as long as it lives.
class TEachLoginForm {
 public:
  explicit TEachLoginForm(std::function<void(TLoginForm*)> act) {
    QObject::connect(&poll_, &QTimer::timeout, [act] {
      auto* login = qobject_cast<TLoginForm*>(QApplication::activeModalWidget());
      if (!login || !login->isVisible() || login->property("driven").toBool()) return;
      login->setProperty("driven", true);
      act(login);
    });
    poll_.start(10);
  }

 private:
  QTimer poll_;
};

TEST_F(WindowLoginTest, ARefusedPasswordIsSaidAndAskedForThreeTimesThenTheRunEnds) {
  std::vector<TSeenForm> seen;
  std::vector<int> requests_at_form;
  // Each form gets a wrong password typed and Return; a fourth would be cancelled.
  TEachLoginForm answer([&](TLoginForm* login) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login));
    seen.push_back(Seen(*login));
    requests_at_form.push_back(NewRequests(int(seen.size())));
    if (seen.size() > 3) return QTest::keyClick(login, Qt::Key_Escape);
    QTest::keyClicks(QApplication::focusWidget(), QString("wrong %1").arg(seen.size()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  QTest::mouseClick(window_->ButtonStart, Qt::LeftButton);

  const std::string user = nginx_->User();
  EXPECT_THAT(
      seen, ElementsAre(
                TSeenForm{"The server refused the stored password for " + user + ".", user, "", true},
                TSeenForm{"The server refused that password for " + user + "; 2 tries left.", user, "", true},
                TSeenForm{"The server refused that password for " + user + "; 1 try left.", user, "", true}));
  EXPECT_THAT(requests_at_form, ElementsAre(1, 2, 3));
  EXPECT_EQ(NewRequests(4), 4);
  EXPECT_THAT(outcomes_,
              ElementsAre("The update server refused the password: check the account and password in "
                          "KVUpdate.ini. Http status : 401 (code 6) (error 401)"));
  EXPECT_EQ(window_->form.LastOutcome(), TRunOutcome::kFailed);
  EXPECT_EQ(window_->form.UpdateEngine4.Password, "wrong 3");
}

// Return held down: the window system sends one press, then repeats to
// whichever form is up, now and then a pair that Qt could not flag (its
// release and press at the same time). One answer goes out; the second form
// stays until a key is pressed anew.
TEST_F(WindowLoginTest, AReturnKeyHeldDownAnswersOnce) {
  int repeats = 0;
  bool released = false;
  QTimer held;
  QObject::connect(&held, &QTimer::timeout, [&] {
    auto* login = qobject_cast<TLoginForm*>(QApplication::activeModalWidget());
    if (!login || !login->isVisible() || !login->windowHandle()) return;
    QWindow* window = login->windowHandle();
    if (repeats == 0) {
      QTest::simulateEvent(window, true, Qt::Key_Return, Qt::NoModifier, "\r", false);
    } else if (repeats < 60 && repeats % 10 == 0) {
      for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
        QKeyEvent half(type, Qt::Key_Return, Qt::NoModifier, "\r");
        half.setTimestamp(500000 + repeats);
        QApplication::sendEvent(QApplication::focusWidget(), &half);
      }
    } else if (repeats < 60) {
      QTest::simulateEvent(window, false, Qt::Key_Return, Qt::NoModifier, "\r", true);
      QTest::simulateEvent(window, true, Qt::Key_Return, Qt::NoModifier, "\r", true);
    } else {
      QTest::simulateEvent(window, false, Qt::Key_Return, Qt::NoModifier, "\r", false);
      held.stop();
      released = true;
      EXPECT_EQ(NewRequests(2), 2);  // the stored password and the one answer
      QTest::qWait(5);
      QTest::keyClick(login, Qt::Key_Escape);
      return;
    }
    ++repeats;
  });
  held.start(5);
  QTest::mouseClick(window_->ButtonStart, Qt::LeftButton);
  EXPECT_TRUE(released);
  EXPECT_EQ(NewRequests(2), 2);
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_THAT(outcomes_[0], testing::EndsWith("Authentication cancelled (code 0) (error 0)"));
  EXPECT_EQ(window_->form.LastOutcome(), TRunOutcome::kCancelled);
}

}  // namespace
