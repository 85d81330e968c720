// List boxes, with the no-selection style.
#include "builtin_classes.h"
#include "list_messages.h"
#include "ui/controls.h"
#include "user_input.h"

namespace ui {
namespace {

// The selection travels with the strings: `current` is an index into `list`, or -1 when nothing is
// selected, so whatever removes items has to adjust it too.
struct ListBoxState : ControlState {
  StringList list;
  int current = -1;
};

// The messages whose work is shared with the combo box. Anything that depends on the window's
// style, such as selecting, is left to the switch in ListBoxProc.
constexpr ListMessage kListBoxMessages[] = {
    {LB_ADDSTRING, ListOp::Add},         {LB_INSERTSTRING, ListOp::Insert},
    {LB_DELETESTRING, ListOp::Delete},   {LB_RESETCONTENT, ListOp::Reset},
    {LB_GETCOUNT, ListOp::Count},        {LB_GETTEXT, ListOp::GetText},
    {LB_GETTEXTLEN, ListOp::GetTextLength}, {LB_GETITEMDATA, ListOp::GetData},
    {LB_SETITEMDATA, ListOp::SetData},   {LB_FINDSTRINGEXACT, ListOp::FindExact},
    {LB_FINDSTRING, ListOp::FindPrefix},
};

bool NoSelection(const Window& window) { return (window.style & LBS_NOSEL) != 0; }

// Without LBS_NOTIFY the parent hears nothing of clicks, though the selection still changes.
void NotifyIf(HWND hwnd, const Window& window, WORD code) {
  if ((window.style & LBS_NOTIFY) != 0) NotifyParentCommand(hwnd, code);
}

}  // namespace

std::unique_ptr<ControlState> MakeListBoxState() { return std::make_unique<ListBoxState>(); }

// Tries the shared item operations first, then the selection messages and simulated user input.
// Before the window has its record and state, messages get default handling.
LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindowRecord(hwnd);
  auto* state = ControlOf<ListBoxState>(hwnd);
  if (window == nullptr || state == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  // The style is read again at each message, so a changed LBS_SORT bit counts from the next
  // message on.
  state->list.SetSorted((window->style & LBS_SORT) != 0);
  for (const ListMessage& entry : kListBoxMessages) {
    if (entry.message != message) continue;
    // Counting and reading texts leave the drawing alone; the other operations note a repaint
    // before they run.
    if (entry.op != ListOp::Count && entry.op != ListOp::GetText && entry.op != ListOp::GetTextLength) {
      NoteRepaint(hwnd);
    }
    return HandleListOp(entry.op, state->list, state->current, wParam, lParam);
  }
  const int index = static_cast<int>(static_cast<LONG>(wParam));
  switch (message) {
    case LB_GETCURSEL:
      return state->current;
    case LB_SETCURSEL:
      if (NoSelection(*window)) return LB_ERR;
      // An index the list does not hold clears the selection and answers LB_ERR, so that answer
      // does not mean the old selection was kept.
      state->current = state->list.Valid(index) ? index : -1;
      NoteRepaint(hwnd);
      return state->current >= 0 ? state->current : LB_ERR;
    case LB_SELECTSTRING: {
      if (NoSelection(*window)) return LB_ERR;
      const int found = state->list.FindPrefix(index, reinterpret_cast<LPCSTR>(lParam));
      // A failed search leaves the old selection in place.
      if (found >= 0) state->current = found;
      return found;
    }
    case kUserSelectItem:
      if (!window->enabled || NoSelection(*window) || !state->list.Valid(index)) return 0;
      SetFocus(hwnd);
      // Only a real change is reported: choosing the selected item again moves the focus but sends
      // no LBN_SELCHANGE. LB_SETCURSEL, the program's own way, never notifies.
      if (state->current != index) {
        state->current = index;
        NoteRepaint(hwnd);
        NotifyIf(hwnd, *window, LBN_SELCHANGE);
      }
      return 0;
    case kUserDoubleClick:
      if (window->enabled) NotifyIf(hwnd, *window, LBN_DBLCLK);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace ui
