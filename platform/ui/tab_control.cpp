// The property sheet's tab row: the sheet keeps the pages; the tab control
// answers which one is current, how many there are and their titles.
#include "builtin_classes.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "user_input.h"

namespace ui {
namespace {
struct TabState : ControlState {};
}  // namespace

std::unique_ptr<ControlState> MakeTabControlState() { return std::make_unique<TabState>(); }

LRESULT CALLBACK TabControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The sheet keeps the pages, and so the tabs.
  if (message == TCM_GETCURSEL || message == TCM_GETITEMCOUNT || message == TCM_GETITEMA) {
    Window* window = FindWindowRecord(hwnd);
    return window != nullptr && window->parent != nullptr ? SendMessageA(window->parent, message, wParam, lParam)
                                                          : -1;
  }
  if (message == kUserSelectItem) {
    // A click on a tab asks the sheet to change pages.
    Window* window = FindWindowRecord(hwnd);
    if (window != nullptr && window->enabled && window->parent != nullptr) {
      SendMessageA(window->parent, PSM_SETCURSEL, wParam, 0);
    }
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace ui
