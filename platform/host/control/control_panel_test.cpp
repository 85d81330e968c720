// The Control Panel asking the test applet, opening its dialog, and refusing
// what it cannot run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "control/control_panel.h"
#include "ui/dialogs.h"
#include "ui_test_program.h"

namespace {

using namespace ui::automation;
using ui::testing::UiProgram;

class ControlPanelTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
  }
  // Output is appended to `printed` on each call, so a test that runs twice and compares the whole
  // text must clear it in between.
  int Run(const std::string& applet, std::optional<int> open) {
    UiProgram program("control", [&] {
      return control::RunControlPanel(applet, open, [this](const std::string& text) { printed += text; });
    });
    EXPECT_TRUE(program.Ended());
    return program.ExitCode();
  }
  std::string printed;
};

TEST_F(ControlPanelTest, PrintsEachAppletsNameAndInformation) {
  EXPECT_EQ(Run("TestApplet", std::nullopt), 0);
  EXPECT_EQ(printed, "applet 0: Test Applet: Shows the test applet's dialog.\n");
  // Without a number to open, the applet is only asked for its texts, so no dialog and no message
  // box may appear.
  EXPECT_TRUE(ui::ShownBoxes().empty());
}

TEST_F(ControlPanelTest, OpeningRunsTheAppletsDialogUntilItIsClosed) {
  // The answer is queued before the run because the dialog asks its question by itself as soon as
  // it opens, and Run returns only once the program has ended.
  ui::QueueAnswer({IDYES, {}});
  EXPECT_EQ(Run("TestApplet", 0), 0);
  ASSERT_EQ(ui::ShownBoxes().size(), 1U);
  EXPECT_EQ(ui::ShownBoxes()[0].caption, "Test Applet");
  EXPECT_EQ(ui::ShownBoxes()[0].text, "Close the test applet?");
}

TEST_F(ControlPanelTest, RefusesWhatItCannotRun) {
  EXPECT_EQ(Run("NoSuchApplet", std::nullopt), 1);
  EXPECT_EQ(printed, "control: cannot load NoSuchApplet\n");
  printed.clear();
  EXPECT_EQ(Run("TestApplet", 1), 1);
  // The applets are listed before the number is checked, so the refusal follows the line for
  // applet 0 and is searched for, not compared whole.
  EXPECT_NE(printed.find("control: TestApplet has no applet 1\n"), std::string::npos) << printed;
}

}  // namespace
