// The UI double that engine tests rely on, and the silent UI it falls back to.
#include <gtest/gtest.h>

#include "engine/EngineUI.h"
#include "tests/support/ScriptedEngineUI.h"

namespace {

TEST(ScriptedEngineUI, AnswersInScriptOrderThenFallsBackToSilent) {
  TScriptedEngineUI ui;
  // Answers queue up under the name of the step and are used first in, first out. The fourth
  // question finds the queue empty and gets the silent UI's no.
  ui.Script("AskYesNo", true);
  ui.Script("AskYesNo", false);
  ui.Script("AskYesNo", true);
  EXPECT_TRUE(ui.AskYesNo("one", qsConfirmation));
  EXPECT_FALSE(ui.AskYesNo("two", qsInformation));
  EXPECT_TRUE(ui.AskYesNo("three", qsConfirmation));
  EXPECT_FALSE(ui.AskYesNo("unscripted", qsConfirmation));
  // The unscripted question is recorded as well, hence four calls. Asserting the count first keeps
  // the index below within range.
  ASSERT_EQ(ui.Calls().size(), 4u);
  EXPECT_EQ(ui.Calls()[1].args, (std::vector<std::string>{"two", "information"}));
  // Scripts of one step do not answer another.
  ui.Script("ShowWhatsNew", true);
  // The answer waiting for ShowWhatsNew is neither given to this step nor used up by it.
  EXPECT_FALSE(ui.ShowLicence({}));
  EXPECT_TRUE(ui.ShowWhatsNew({}));
}

TEST(ScriptedEngineUI, LoginChangesCredentialsOnlyOnOk) {
  TScriptedEngineUI ui;
  ui.Script("ShowLogin", {true, "joe", "pw"});
  std::string user = "old", password = "oldpw";
  EXPECT_TRUE(ui.ShowLogin("Connect to h", "", user, password));
  EXPECT_EQ(user, "joe");
  EXPECT_EQ(password, "pw");
  EXPECT_FALSE(ui.ShowLogin("Connect to h", "", user, password));  // unscripted: cancelled
  EXPECT_EQ(user, "joe");
  EXPECT_EQ(ui.Calls()[0].args, (std::vector<std::string>{"Connect to h", "old", ""}));
}

TEST(ScriptedEngineUI, RecordsWindowsAndTheirLifetimes) {
  TScriptedEngineUI ui;
  {
    // Both windows live in this inner block. Locals are destroyed in reverse order, so the
    // animation goes before the progress window, and both before PumpMessages, as the expected
    // steps list them. The destructors record into ui, which must therefore outlive the windows.
    auto progress = ui.CreateProgressWindow();
    ASSERT_NE(progress, nullptr);
    progress->Show();
    progress->SetBar(0, 100, 40);
    progress->Hide();
    auto animation = ui.ShowAnimation("Patching", "Please wait");
    EXPECT_NE(animation, nullptr);
  }
  ui.PumpMessages();
  ui.RequestApplicationEnd();
  EXPECT_EQ(ui.Steps(),
            (std::vector<std::string>{"CreateProgressWindow", "Progress.Show", "Progress.SetBar",
                                      "Progress.Hide", "ShowAnimation", "Animation.Destroy",
                                      "Progress.Destroy", "PumpMessages", "RequestApplicationEnd"}));
  ui.gives_progress_window = false;
  EXPECT_EQ(ui.CreateProgressWindow(), nullptr);
}

TEST(SilentEngineUI, ShowsNothingAndSaysNo) {
  TEngineUI& ui = SilentEngineUI();
  EXPECT_EQ(&ui, &SilentEngineUI());
  ui.ShowInformation("skipped");
  ui.ShowError("skipped");
  ui.ShowHTMLPage("https://h/page.html");
  ui.PumpMessages();
  ui.RequestApplicationEnd();
  EXPECT_FALSE(ui.AskYesNo("Download update files ?", qsConfirmation));
  std::string user = "u", password = "p";
  EXPECT_FALSE(ui.ShowLogin("Connect to h", "", user, password));
  EXPECT_EQ(user, "u");
  EXPECT_EQ(password, "p");
  EXPECT_FALSE(ui.ShowWhatsNew({"What's new", "Ok", "Cancel", "text", false}));
  EXPECT_FALSE(ui.ShowLicence({}));
  EXPECT_EQ(ui.CreateProgressWindow(), nullptr);
  EXPECT_EQ(ui.ShowAnimation("c", "m"), nullptr);
}

}  // namespace
