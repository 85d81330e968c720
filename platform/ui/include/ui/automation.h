// The headless driver for tests: finds a program's windows, reads what its
// controls show, and acts as a user would. Every action is delivered as the
// input it stands for, on the window's own thread, and runs the machine on
// the virtual clock until idle before it returns.
#pragma once

#include <string>
#include <vector>

#include "ui/draw_list.h"
#include "ui/winuser.h"

namespace ui::automation {

struct WindowQuery {
  std::string caption;    // empty: any
  std::string className;  // empty: any
  std::string program;    // empty: any
  HWND owner = nullptr;   // null: any
};

// Shown top-level windows matching the query, oldest first.
std::vector<HWND> FindWindows(const WindowQuery& query);
// The one such window; null when there is none or more than one.
HWND FindWindow(const WindowQuery& query);
// A control of a dialog (also inside its property-sheet pages) by id.
HWND FindControl(HWND dialog, int id);

std::string TextOf(HWND control);
bool IsChecked(HWND control);
bool IsEnabled(HWND control);
bool IsVisible(HWND control);
bool HasFocus(HWND control);
// The items of a list box or combo box, with their data.
std::vector<std::string> ItemsOf(HWND control);
LPARAM ItemDataOf(HWND control, int index);
int SelectionOf(HWND control);
// An edit's selection: first and one past the last character (the caret).
std::pair<int, int> EditSelectionOf(HWND control);
std::vector<std::vector<std::string>> ListViewRowsOf(HWND control);
std::vector<int> ListViewColumnWidthsOf(HWND control);
int ListViewTopIndexOf(HWND control);
int RepaintsOf(HWND window);
bool IsMenuChecked(HWND window, UINT command);
bool IsMenuEnabled(HWND window, UINT command);
RECT RectOf(HWND window);
const DrawList& DrawListOf(HWND window);
int SpinPositionOf(HWND control);
// Tool texts of a tooltip control, and whether it is active.
std::vector<std::string> ToolTextsOf(HWND tooltip);
bool IsToolTipActive(HWND tooltip);
// The tip an active tooltip control shows over the control; empty: none.
std::string ToolTipTextOf(HWND control);
// The icon or bitmap a static shows; null: none.
HANDLE ImageOf(HWND control);

// Runs the machine until every thread waits.
void Settle();

void Click(HWND control);
void DoubleClick(HWND control);
// Gives the control the focus as a click would, then types one character
// at a time.
void Type(HWND control, std::string_view text);
// A key press on the control (Enter, Escape, Tab, Insert, Delete, ...).
void PressKey(HWND control, WPARAM key);
void SelectItem(HWND control, int index);
// One click on an up-down arrow: +1 up, -1 down.
void Spin(HWND control, int delta);
// FALSE when the menu has no such enabled command.
bool ChooseMenuCommand(HWND window, UINT command);
void Close(HWND window);
void Resize(HWND window, int width, int height);
// Sends WM_PAINT, so that an owner-drawn control records its draw list.
void Paint(HWND window);

// The window and its controls as text, one line each.
std::string Dump(HWND window);

}  // namespace ui::automation
