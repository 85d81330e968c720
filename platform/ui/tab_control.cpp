// The property sheet's tab row: the sheet keeps the pages; the tab control
// answers which one is current.
#include "builtin_classes.h"
#include "ui/controls.h"

namespace ui {
namespace {
struct TabState : ControlState {};
}  // namespace

std::unique_ptr<ControlState> MakeTabControlState() { return std::make_unique<TabState>(); }

LRESULT CALLBACK TabControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == TCM_GETCURSEL) {
    Window* window = FindWindowRecord(hwnd);
    return window != nullptr && window->parent != nullptr ? SendMessageA(window->parent, message, 0, 0) : -1;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace ui
