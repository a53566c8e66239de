// The what's-new and licence dialogs under Qt: their layout, tab order, the
// plain and rich text boxes, and how each way of closing them answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <vector>

#include "engine/RtfReader.h"
#include "engine/dialogs/LicenceForm.h"
#include "engine/dialogs/QtEngineUI.h"
#include "engine/dialogs/WhatsNewForm.h"

namespace {

// The text mixes a CR LF pair with a lone CR. Each must end up as one line break, which gives
// three blocks and no empty one between them.
const TWhatsNewDialog kWhatsNew{"New in 7.1", "Install", "Later", "First line\r\nsecond\rthird", false};
const TLicenceDialog kLicence{"Licence", "Ok", "I accept", "I do not accept", "Terms", false};

// Runs `act` on the dialog of that type once it is shown modally.
template <class Form>
void WhenShown(std::function<void(Form&)> act) {
  // The Show functions under test block until their dialog closes, so this has to be called before
  // them: the timer then fires inside the dialog's own event loop. It keeps polling until a
  // matching dialog is visible.
  auto* timer = new QTimer(QApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* form = qobject_cast<Form*>(w);
      if (!form || !form->isVisible()) continue;
      // Stopped before `act`, so that a further timeout cannot run it twice if it handles events
      // itself. Deletion is deferred because this code runs inside the timer's own signal, and
      // `act` is still needed below.
      timer->stop();
      timer->deleteLater();
      act(*form);
      return;
    }
  });
  timer->start(10);
}

// The widgets that Tab visits from `first` on, until it comes back.
std::vector<QWidget*> TabOrder(QDialog& form, QWidget* first) {
  // Key events go to the application's focus widget, which exists only while one of its windows is
  // active, hence the wait before the first key.
  form.show();
  form.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
  first->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> order{first};
  // The bound keeps a broken chain from looping forever. If the text box swallowed Tab, for
  // instance, it would be listed again and again up to the limit, and the comparison with the
  // expected order would fail.
  for (int i = 0; i < 10; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QApplication::focusWidget() == first) break;
    order.push_back(QApplication::focusWidget());
  }
  return order;
}

// Works for both kinds of box, as each class has its own WidgetWidth. Callers pass the result of a
// qobject_cast, so null here means that the dialog built the other kind.
template <class Box>
void ExpectReadOnlyWrappedBox(Box* box) {
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isReadOnly());
  EXPECT_EQ(box->lineWrapMode(), Box::WidgetWidth);
  EXPECT_EQ(box->wordWrapMode(), QTextOption::WordWrap);
  EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// Shows the form first, because its place on the screen and its frame are settled only then. Equal
// minimum and maximum sizes mean that the user cannot resize it.
void ExpectFrame(QDialog& form, const QString& caption) {
  form.show();
  EXPECT_EQ(form.windowTitle(), caption);
  EXPECT_EQ(form.size(), QSize(400, 400));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_TRUE(form.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The distance is the horizontal plus the vertical offset, since integer centres can round by a
  // pixel on each axis: an offset of (1, 1) passes, (2, 1) does not.
  EXPECT_LE((form.frameGeometry().center() - screen.center()).manhattanLength(), 2);
}

TEST(WhatsNewForm, LayoutAndTabOrder) {
  TWhatsNewForm form(kWhatsNew);
  ExpectFrame(form, "New in 7.1");
  EXPECT_EQ(form.TextBox->geometry(), QRect(10, 10, 380, 340));
  auto* box = qobject_cast<QPlainTextEdit*>(form.TextBox);
  ExpectReadOnlyWrappedBox(box);
  EXPECT_EQ(box->toPlainText(), "First line\nsecond\nthird");
  EXPECT_EQ(box->document()->blockCount(), 3);

  EXPECT_EQ(form.OkButton->text(), "Install");
  // The margins and the gap between the buttons are 10 pixels in a form 400 wide: 230 + 75 + 10 =
  // 315 for the second button, and 315 + 75 = 390, the right edge of the text box.
  EXPECT_EQ(form.OkButton->geometry(), QRect(230, 360, 75, 25));
  EXPECT_EQ(form.CancelButton->text(), "Later");
  EXPECT_EQ(form.CancelButton->geometry(), QRect(315, 360, 75, 25));
  EXPECT_EQ(TabOrder(form, form.OkButton),
            (std::vector<QWidget*>{form.OkButton, form.CancelButton, form.TextBox}));
}

TEST(WhatsNewForm, OnlyOkAccepts) {
  struct Case {
    const char* name;
    std::function<void(TWhatsNewForm&)> act;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"OK", [](TWhatsNewForm& f) { f.OkButton->click(); }, true},
      {"Return on OK", [](TWhatsNewForm& f) { QTest::keyClick(f.OkButton, Qt::Key_Return); }, true},
      {"Cancel", [](TWhatsNewForm& f) { f.CancelButton->click(); }, false},
      {"Escape", [](TWhatsNewForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }, false},
      {"close box", [](TWhatsNewForm& f) { f.close(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhenShown<TWhatsNewForm>(c.act);
    EXPECT_EQ(ShowWhatsNewForm(kWhatsNew), c.accepted);
  }
  QApplication::processEvents();
  // Visibility is not checked here, so a dialog that was merely hidden after its answer, instead
  // of destroyed, would be found too.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TWhatsNewForm*>(w), nullptr);
}

TEST(WhatsNewForm, RichTextIsShownWithItsFormatting) {
  TWhatsNewDialog rich = kWhatsNew;
  // The space after a control word belongs to it, so the two spaces after \b0 leave one in the
  // text. The tag and &amp; must come out literally; read as HTML, they would be lost or changed.
  rich.Text = "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b Bold\\b0  and \\i italic\\i0\\par next\\tab <tag> &amp;}";
  rich.Rich = true;
  TWhatsNewForm form(rich);
  auto* box = qobject_cast<QTextEdit*>(form.TextBox);
  ExpectReadOnlyWrappedBox(box);
  EXPECT_EQ(form.TextBox->geometry(), QRect(10, 10, 380, 340));
  EXPECT_EQ(box->toPlainText(), "Bold and italic\nnext\t<tag> &amp;");
  QTextCursor at(box->document());
  // A cursor reports the format of the character before it. Position 1 is the B of "Bold";
  // "italic" starts at index 9, so positions 10 and 11 look at its first two letters.
  at.setPosition(1);
  EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold);
  at.setPosition(10);
  EXPECT_NE(at.charFormat().fontWeight(), QFont::Bold);
  at.setPosition(11);
  EXPECT_TRUE(at.charFormat().fontItalic());
}

TEST(WhatsNewForm, ALongRichTextIsShownUpToItsCutAndSaysWhereItIsCut) {
  TWhatsNewDialog rich = kWhatsNew;
  rich.Rich = true;
  rich.Text = "{\\rtf1 ";
  for (size_t i = 0; i < kMaxShownParagraphs + 100; ++i) rich.Text += "line " + std::to_string(i) + "\\par ";
  rich.Text += "}";
  TWhatsNewForm form(rich);
  const QTextDocument* document = qobject_cast<QTextEdit*>(form.TextBox)->document();
  // Every paragraph up to the bound, each a block of its own, and the notice.
  ASSERT_EQ(size_t(document->blockCount()), kMaxShownParagraphs + 2);
  EXPECT_EQ(document->findBlockByNumber(kMaxShownParagraphs).text(),
            QString("line %1").arg(kMaxShownParagraphs));
  const QTextBlock notice = document->lastBlock();
  EXPECT_EQ(notice.text().toStdString(), kTextCutNotice);
  EXPECT_TRUE(notice.begin().fragment().charFormat().fontItalic());
}

TEST(LicenceForm, LayoutAndTabOrder) {
  TLicenceForm form(kLicence);
  ExpectFrame(form, "Licence");
  EXPECT_EQ(form.TextBox->geometry(), QRect(10, 10, 380, 340));
  ExpectReadOnlyWrappedBox(qobject_cast<QPlainTextEdit*>(form.TextBox));
  EXPECT_EQ(form.OkButton->text(), "Ok");
  EXPECT_EQ(form.OkButton->geometry(), QRect(315, 360, 75, 25));
  EXPECT_TRUE(form.OkButton->isEnabled());
  EXPECT_EQ(form.AcceptButton->text(), "I accept");
  EXPECT_EQ(form.AcceptButton->pos(), QPoint(10, 360));
  // The width of the radio buttons depends on the font, so the test checks relations instead of
  // fixed numbers. With an accepting button 80 wide, the other one starts at 10 + 80 + 10 = 100.
  EXPECT_GE(form.AcceptButton->width(), form.AcceptButton->sizeHint().width());
  EXPECT_EQ(form.NotAcceptButton->text(), "I do not accept");
  EXPECT_EQ(form.NotAcceptButton->pos(), QPoint(form.AcceptButton->width() + 20, 360));
  EXPECT_LE(form.NotAcceptButton->geometry().right(), form.OkButton->x());
  // Declining is preselected, so a dialog closed untouched counts as a refusal.
  EXPECT_TRUE(form.NotAcceptButton->isChecked());
  EXPECT_FALSE(form.AcceptButton->isChecked());
  EXPECT_FALSE(form.Accepted());
  EXPECT_EQ(TabOrder(form, form.OkButton),
            (std::vector<QWidget*>{form.OkButton, form.AcceptButton, form.NotAcceptButton, form.TextBox}));
}

// Unlike the what's-new dialog, the answer follows the selected radio button and not the way of
// closing: Escape or the close box after accepting still gives true, and OK alone gives false.
TEST(LicenceForm, AcceptedOnlyWhenTheAcceptingChoiceIsSelectedAtClose) {
  struct Case {
    const char* name;
    std::function<void(TLicenceForm&)> act;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"OK as it opens", [](TLicenceForm& f) { f.OkButton->click(); }, false},
      {"accepted, then OK",
       [](TLicenceForm& f) {
         f.AcceptButton->click();
         f.OkButton->click();
       },
       true},
      {"accepted, then the close box",
       [](TLicenceForm& f) {
         f.AcceptButton->click();
         f.close();
       },
       true},
      {"accepted, then Escape",
       [](TLicenceForm& f) {
         // Sends a press and a release at the centre of the button, so hit testing is covered as
         // well, which click() bypasses.
         QTest::mouseClick(f.AcceptButton, Qt::LeftButton);
         QTest::keyClick(&f, Qt::Key_Escape);
       },
       true},
      {"the accepting choice clicked twice stays selected",
       [](TLicenceForm& f) {
         f.AcceptButton->click();
         // A radio button stays checked on a second click, where a check box would toggle back to
         // unchecked.
         f.AcceptButton->click();
         f.OkButton->click();
       },
       true},
      {"chosen with the keyboard",
       [](TLicenceForm& f) {
         f.AcceptButton->setFocus();
         QTest::keyClick(f.AcceptButton, Qt::Key_Space);
         QTest::keyClick(&f, Qt::Key_Escape);
       },
       true},
      {"accepted and declined again",
       [](TLicenceForm& f) {
         f.AcceptButton->click();
         f.NotAcceptButton->click();
         f.OkButton->click();
       },
       false},
      {"the close box as it opens", [](TLicenceForm& f) { f.close(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhenShown<TLicenceForm>(c.act);
    EXPECT_EQ(ShowLicenceForm(kLicence), c.accepted);
  }
}

TEST(TextDialogs, TheEngineUiAsksThroughTheDialogs) {
  TQtEngineUI ui;
  QString shown;
  WhenShown<TWhatsNewForm>([&](TWhatsNewForm& f) {
    // The title is copied while the dialog is open; the reference capture holds because this runs
    // inside the ShowWhatsNew call below.
    shown = f.windowTitle();
    f.OkButton->click();
  });
  EXPECT_TRUE(ui.ShowWhatsNew(kWhatsNew));
  EXPECT_EQ(shown, "New in 7.1");
  WhenShown<TWhatsNewForm>([](TWhatsNewForm& f) { f.CancelButton->click(); });
  EXPECT_FALSE(ui.ShowWhatsNew(kWhatsNew));

  WhenShown<TLicenceForm>([](TLicenceForm& f) {
    f.AcceptButton->click();
    f.OkButton->click();
  });
  EXPECT_TRUE(ui.ShowLicence(kLicence));
  WhenShown<TLicenceForm>([](TLicenceForm& f) { f.OkButton->click(); });
  EXPECT_FALSE(ui.ShowLicence(kLicence));
}

}  // namespace
