// The login dialog under Qt: its layout, the masked password, the account and
// an empty password on every show, the notice of a refusal, one answer per key
// press, and its answers through ShowLoginForm and the engine's Qt UI.
#include "engine/dialogs/LoginForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "engine/UpdateEngine.h"
#include "engine/dialogs/QtEngineUI.h"

namespace {

// Runs `act` on the login form once it is shown modally.
void WhenLoginShows(std::function<void(TLoginForm&)> act) {
  auto* timer = new QTimer(QApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* form = qobject_cast<TLoginForm*>(w);
      if (!form || !form->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      act(*form);
      return;
    }
  });
  timer->start(10);
}

TEST(LoginForm, Layout) {
  TLoginForm form;
  form.show();
  EXPECT_EQ(form.size(), QSize(320, 189));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_TRUE(form.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form.font().family(), "MS Sans Serif");
  EXPECT_EQ(form.font().pointSize(), 8);

  EXPECT_EQ(form.Image1->geometry(), QRect(0, 0, 320, 60));
  ASSERT_FALSE(form.Image1->pixmap().isNull());
  EXPECT_EQ(form.Image1->pixmap().size(), QSize(320, 60));

  struct Labelled {
    QLabel* label;
    QString text;
    QPoint at;
    QLineEdit* edit;
    QRect edit_at;
  };
  for (const Labelled& l :
       {Labelled{form.Label1, "&User name: ", {16, 80}, form.Edit1, {104, 80, 193, 21}},
        Labelled{form.Label2, "&Password:", {16, 112}, form.Edit2, {104, 112, 193, 21}}}) {
    EXPECT_EQ(l.label->text(), l.text);
    EXPECT_EQ(l.label->pos(), l.at);
    EXPECT_EQ(l.label->buddy(), l.edit);
    EXPECT_EQ(l.edit->geometry(), l.edit_at);
  }
  EXPECT_EQ(form.Edit1->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(form.Edit2->echoMode(), QLineEdit::Password);

  EXPECT_EQ(form.Button1->text(), "OK");
  EXPECT_EQ(form.Button1->geometry(), QRect(144, 152, 75, 25));
  EXPECT_TRUE(form.Button1->isDefault());
  EXPECT_EQ(form.Button2->text(), "Cancel");
  EXPECT_EQ(form.Button2->geometry(), QRect(224, 152, 75, 25));
}

TEST(LoginForm, PasswordShowsAsStarsAndAcceleratorsFocusTheEdits) {
  TLoginForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::keyClick(&form, Qt::Key_P, Qt::AltModifier);
  EXPECT_TRUE(form.Edit2->hasFocus());
  QTest::keyClicks(form.Edit2, "s3cret");
  EXPECT_EQ(form.Edit2->text(), "s3cret");
  EXPECT_EQ(form.Edit2->displayText(), "******");
  QTest::keyClick(&form, Qt::Key_U, Qt::AltModifier);
  EXPECT_TRUE(form.Edit1->hasFocus());
}

TEST(LoginForm, EveryShowStartsWithTheAccountAndNoPassword) {
  TLoginForm form;
  form.show();
  EXPECT_TRUE(form.Edit1->text().isEmpty());
  EXPECT_EQ(form.focusWidget(), form.Edit1);
  form.hide();
  form.SetAccount("kvuser");
  form.Edit1->setText("joe");
  form.Edit2->setText("pw");
  form.show();
  EXPECT_EQ(form.Edit1->text(), "kvuser");
  EXPECT_TRUE(form.Edit2->text().isEmpty());
  EXPECT_EQ(form.focusWidget(), form.Edit2);  // the account is there: the password is what is missing
}

// The notice takes room of its own under the banner; the rest moves down.
TEST(LoginForm, ANoticeStandsUnderTheBanner) {
  TLoginForm form;
  form.SetNotice("The server refused the stored password for kvuser.");
  form.show();
  EXPECT_TRUE(form.Notice->isVisible());
  EXPECT_EQ(form.Notice->text(), "The server refused the stored password for kvuser.");
  EXPECT_EQ(form.Notice->geometry(), QRect(16, 64, 288, 30));
  EXPECT_EQ(form.size(), QSize(320, 219));
  EXPECT_EQ(form.Edit1->geometry(), QRect(104, 110, 193, 21));
  EXPECT_EQ(form.Edit2->geometry(), QRect(104, 142, 193, 21));
  EXPECT_EQ(form.Button2->geometry(), QRect(224, 182, 75, 25));
  form.SetNotice("");
  EXPECT_FALSE(form.Notice->isVisible());
  EXPECT_EQ(form.size(), QSize(320, 189));
  EXPECT_EQ(form.Button1->geometry(), QRect(144, 152, 75, 25));
}

// A key held down sends one press and then repeats; only the first answers.
TEST(LoginForm, RepeatsOfAKeyHeldDownDoNotAnswer) {
  struct Case {
    const char* what;
    Qt::Key key;
    std::function<QWidget*(TLoginForm&)> focus;
    int result;
  } cases[] = {
      {"Return in the password", Qt::Key_Return, [](TLoginForm& f) { return f.Edit2; }, QDialog::Accepted},
      {"Enter in the user name", Qt::Key_Enter, [](TLoginForm& f) { return f.Edit1; }, QDialog::Accepted},
      {"Escape", Qt::Key_Escape, [](TLoginForm& f) { return f.Edit2; }, QDialog::Rejected},
      {"Space on Cancel", Qt::Key_Space, [](TLoginForm& f) { return f.Button2; }, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int answers = 0, result = -1;
    WhenLoginShows([&](TLoginForm& f) {
      QObject::connect(&f, &QDialog::finished, [&](int r) {
        ++answers;
        result = r;
      });
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
      c.focus(f)->setFocus();
      const QString text = c.key == Qt::Key_Space ? " " : c.key == Qt::Key_Escape ? "\x1b" : "\r";
      // As a window system sends a held key: repeated release-press pairs.
      for (int i = 0; i < 20; ++i) {
        QTest::simulateEvent(f.windowHandle(), false, c.key, Qt::NoModifier, text, true);
        QTest::simulateEvent(f.windowHandle(), true, c.key, Qt::NoModifier, text, true);
      }
      // A pair that Qt read apart comes unflagged, its two halves at the same time.
      if (c.key != Qt::Key_Space) {
        for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
          QKeyEvent half(type, c.key, Qt::NoModifier, text);
          half.setTimestamp(987654);
          QApplication::sendEvent(c.focus(f), &half);
        }
      }
      EXPECT_TRUE(f.isVisible());
      EXPECT_EQ(answers, 0);
      // A press anew answers, as always.
      QTest::qWait(5);
      QTest::keyClick(c.focus(f), c.key);
    });
    QString user = "kvuser", password = "old";
    ShowLoginForm("Connect to h", "", user, password);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result, c.result);
  }
}

TEST(LoginForm, OkGivesTheTextsAndCancelKeepsTheOldOnes) {
  struct Case {
    const char* name;
    std::function<void(TLoginForm&)> act;
    bool ok;
    QString user, password;
  };
  const std::vector<Case> cases = {
      {"OK clicked",
       [](TLoginForm& f) {
         f.Edit1->clear();
         QTest::keyClicks(f.Edit1, "kvuser");
         QTest::keyClicks(f.Edit2, "Tr0ub4dor&3");
         f.Button1->click();
       },
       true, "kvuser", "Tr0ub4dor&3"},
      {"Return presses the default button",
       [](TLoginForm& f) {
         QTest::keyClicks(f.Edit1, "a");
         QTest::keyClick(f.Edit1, Qt::Key_Return);
       },
       true, "old usera", ""},
      {"Cancel clicked",
       [](TLoginForm& f) {
         QTest::keyClicks(f.Edit1, "ignored");
         f.Button2->click();
       },
       false, "old user", "old password"},
      {"Escape", [](TLoginForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }, false, "old user",
       "old password"},
      {"window closed", [](TLoginForm& f) { f.close(); }, false, "old user", "old password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString caption;
    QString shown_user = "?";
    WhenLoginShows([&](TLoginForm& f) {
      caption = f.windowTitle();
      shown_user = f.Edit1->text();
      c.act(f);
    });
    QString user = "old user", password = "old password";
    EXPECT_EQ(ShowLoginForm("Connect to updates.example", "", user, password), c.ok);
    EXPECT_EQ(caption, "Connect to updates.example");
    EXPECT_EQ(shown_user, "old user");
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(password, c.password);
  }
  QApplication::processEvents();
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TLoginForm*>(w), nullptr);
}

TEST(LoginForm, EngineUiAsksThroughTheDialog) {
  TQtEngineUI ui;
  QString notice;
  WhenLoginShows([&](TLoginForm& f) {
    notice = f.Notice->text();
    f.Edit1->clear();
    f.Edit1->insert(QString::fromUtf8("jos\xC3\xA9"));  // typed keys are ASCII only
    QTest::keyClicks(f.Edit2, "pw");
    f.Button1->click();
  });
  std::string user = "before", password = "before";
  EXPECT_TRUE(ui.ShowLogin("Connect to h", "Refused.", user, password));
  EXPECT_EQ(notice, "Refused.");
  EXPECT_EQ(user, "jos\xC3\xA9");
  EXPECT_EQ(password, "pw");
  WhenLoginShows([](TLoginForm& f) { f.Button2->click(); });
  EXPECT_FALSE(ui.ShowLogin("Connect to h", "", user, password));
  EXPECT_EQ(user, "jos\xC3\xA9");
}

// The caption the engine gives the dialog names the host, never the address's
// user information.
TEST(LoginForm, EngineCaptionNamesTheHostOnly) {
  TQtEngineUI ui;
  TUpdateEngine engine;
  engine.UI = &ui;
  engine.Authenticate = waAlways;
  QString caption;
  WhenLoginShows([&](TLoginForm& f) {
    caption = f.windowTitle();
    f.Button2->click();
  });
  EXPECT_FALSE(engine.URLGetFile(engine.HintConnect(), "https://joe:s3cret@updates.example:8443/dl/a.zip",
                                 "/nonexistent/", false));
  EXPECT_EQ(caption, "Connect to updates.example:8443");
}

}  // namespace
