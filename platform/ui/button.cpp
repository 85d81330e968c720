// Push buttons, check boxes, radio buttons and group boxes.
#include <algorithm>

#include "builtin_classes.h"
#include "owner_draw.h"
#include "ui/controls.h"
#include "ui/gdi.h"

namespace ui {
namespace {

// The check value kept for a button of whatever kind; BM_SETCHECK stores what it is given,
// unchanged.
struct ButtonState : ControlState {
  UINT check = BST_UNCHECKED;
};

DWORD KindOf(const Window& window) { return window.style & BS_TYPEMASK; }

// The auto radio buttons of the button's group: from the last WS_GROUP at
// or before it to the next one after it.
std::vector<HWND> RadioGroupOf(HWND button) {
  Window& window = WindowRecord(button, "radio button");
  Window* parent = FindWindowRecord(window.parent);
  // A button without a parent has no siblings to search, so it forms a group alone.
  if (parent == nullptr) return {button};
  const auto& siblings = parent->children;
  auto at = std::find(siblings.begin(), siblings.end(), button);
  auto first = at;
  while (first != siblings.begin() && (WindowRecord(*first, "radio group").style & WS_GROUP) == 0) --first;
  // Starts one past the button, since the button may carry WS_GROUP itself and would then end its
  // own group at once.
  auto last = at + 1;
  while (last != siblings.end() && (WindowRecord(*last, "radio group").style & WS_GROUP) == 0) ++last;
  std::vector<HWND> group;
  for (auto it = first; it != last; ++it) {
    const Window& sibling = WindowRecord(*it, "radio group");
    // Other controls may stand between the radio buttons; they are left out, but a WS_GROUP on one
    // still ends the group.
    if (SameTextIgnoringCase(sibling.className, WC_BUTTONA) && KindOf(sibling) == BS_AUTORADIOBUTTON) {
      group.push_back(*it);
    }
  }
  return group;
}

void Click(HWND hwnd, Window& window, ButtonState& state) {
  switch (KindOf(window)) {
    case BS_AUTOCHECKBOX:
      // An indeterminate box also becomes checked, as only BST_CHECKED leads back to unchecked.
      state.check = state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      break;
    case BS_AUTO3STATE:
      // Steps through unchecked 0, checked 1 and indeterminate 2, then back to 0.
      state.check = (state.check + 1) % 3;
      break;
    case BS_AUTORADIOBUTTON:
      for (HWND other : RadioGroupOf(hwnd)) {
        // BM_SETCHECK changes and repaints the other button without a BN_CLICKED, so the parent
        // hears only of the button that was clicked.
        if (other != hwnd) SendMessageA(other, BM_SETCHECK, BST_UNCHECKED, 0);
      }
      state.check = BST_CHECKED;
      break;
    case BS_GROUPBOX:
      return;
    // Push buttons and the kinds that are not automatic keep their check value; the program
    // changes it if it wants to.
    default:
      break;
  }
  NoteRepaint(hwnd);
  // Comes last, so a parent that asks for the check state in its handler gets the new one.
  NotifyParentCommand(hwnd, BN_CLICKED);
}

}  // namespace

std::unique_ptr<ControlState> MakeButtonState() { return std::make_unique<ButtonState>(); }

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindowRecord(hwnd);
  auto* state = ControlOf<ButtonState>(hwnd);
  if (window == nullptr || state == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case BM_GETCHECK:
      return state->check;
    case BM_SETCHECK:
      state->check = static_cast<UINT>(wParam);
      NoteRepaint(hwnd);
      return 0;
    case BM_GETSTATE:
      return state->check;
    case BM_SETSTYLE:
      // Swaps only the kind bits; styles such as WS_TABSTOP and WS_GROUP stay as they were.
      window->style = (window->style & ~BS_TYPEMASK) | (static_cast<DWORD>(wParam) & BS_TYPEMASK);
      NoteRepaint(hwnd);
      return 0;
    case BM_CLICK:
      // A user's click: only an enabled button takes it, and it takes the
      // focus first as the mouse press would give it.
      if (!window->enabled || KindOf(*window) == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      Click(hwnd, *window, *state);
      return 0;
    case WM_PAINT:
      // Only owner-drawn buttons have the program paint them; for the other kinds nothing is drawn
      // here.
      if (KindOf(*window) == BS_OWNERDRAW) PaintOwnerDrawn(hwnd, ODT_BUTTON);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace ui
