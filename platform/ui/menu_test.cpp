// A window's menu driven as a user: a chosen command reaches the program as
// WM_COMMAND from a menu, a grey command cannot be chosen, and the check
// marks read back as the program set them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "ui/resources.h"
#include "ui_test_program.h"

namespace ui {
namespace {

using namespace automation;
using testing::UiProgram;

const DialogItemTemplate kDecodedItems[] = {
    {WC_BUTTONA, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 10, 10, 50, 14}};
const DialogTemplate kDecodedDialog{DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 100, 40, "Decoded",
                                    "MS Sans Serif", 8, kDecodedItems, std::size(kDecodedItems)};
constexpr UINT kLayer1 = 32768;
constexpr UINT kSmall = 32774;
constexpr UINT kExtended = 32775;
constexpr UINT kExit = 2;

// SetUp empties this, so a test sees only the commands of its own dialog.
std::vector<std::string> commands;

// The decoding level is a pair of radio-like menu items.
INT_PTR CALLBACK DecodeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetMenu(dialog, LoadMenuA(GetModuleHandleA("UiResourceDll.dll"), MAKEINTRESOURCE(201)));
      return TRUE;
    case WM_COMMAND: {
      const UINT command = LOWORD(wParam);
      // A button click also has 0 in the high word (BN_CLICKED), but its lParam is the button's
      // window; a menu command has 0 in both.
      commands.push_back(std::to_string(command) + (HIWORD(wParam) == 0 && lParam == 0 ? " from the menu" : ""));
      if (command == kExtended || command == kSmall) {
        // Both marks are written on each choice, so one goes on as the other goes off. Neither
        // flag contains MF_BYPOSITION, so the items are found by id even inside a popup. Other
        // commands leave the marks alone.
        CheckMenuItem(GetMenu(dialog), kSmall, command == kSmall ? MF_CHECKED : MF_UNCHECKED);
        CheckMenuItem(GetMenu(dialog), kExtended, command == kExtended ? MF_CHECKED : MF_UNCHECKED);
      }
      if (command == IDOK) EndDialog(dialog, IDOK);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

class MenuTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Set before the program starts, because its first step is to load the DLL.
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
    commands.clear();
  }
};

TEST_F(MenuTest, ChosenCommandReachesTheProgramAndGreyOnesCannotBeChosen) {
  UiProgram program("decode", [] {
    HINSTANCE dll = LoadLibraryA("UiResourceDll.dll");
    return static_cast<int>(DialogBoxIndirectParamA(dll, &kDecodedDialog, nullptr, DecodeProc, 0));
  });
  HWND dialog = FindWindow({"Decoded", "", "decode", nullptr});
  ASSERT_NE(dialog, nullptr);
  // These marks come from the menu template, as no command has been chosen yet.
  EXPECT_TRUE(IsMenuChecked(dialog, kSmall));
  EXPECT_FALSE(IsMenuChecked(dialog, kExtended));

  EXPECT_TRUE(ChooseMenuCommand(dialog, kExtended)) << "a command inside a popup";
  EXPECT_FALSE(ChooseMenuCommand(dialog, kExit)) << "a grey command";
  EXPECT_FALSE(ChooseMenuCommand(dialog, 999)) << "no such command";
  EXPECT_TRUE(ChooseMenuCommand(dialog, kLayer1));
  // The grey command and the unknown one left no entry, so refusal means that no WM_COMMAND was
  // sent, not just that the call returned false.
  EXPECT_EQ(commands, (std::vector<std::string>{"32775 from the menu", "32768 from the menu"}));
  // The marks moved with kExtended and were not disturbed by kLayer1 after it.
  EXPECT_FALSE(IsMenuChecked(dialog, kSmall));
  EXPECT_TRUE(IsMenuChecked(dialog, kExtended));

  // IDOK makes DecodeProc end the modal dialog, whose return ends the program.
  Click(FindControl(dialog, IDOK));
  EXPECT_TRUE(program.Ended());
}

}  // namespace
}  // namespace ui
