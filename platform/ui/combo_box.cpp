// Combo boxes: drop-down lists and editable drop-downs, sorted or not.
#include "builtin_classes.h"
#include "list_messages.h"
#include "ui/controls.h"
#include "user_input.h"

namespace ui {
namespace {

struct ComboState : ControlState {
  StringList list;
  // Index of the selected item, or -1 for none, which is also the value of CB_ERR.
  int current = -1;
  // Largest text length that typing may reach; text set in other ways is not held to it.
  std::size_t limit = 0x7FFFFFFE;
  bool sortedSet = false;
};

// Combo messages that are plain list operations, mapped to the operations HandleListOp carries
// out. Messages not listed here reach the switch in ComboBoxProc.
constexpr ListMessage kComboMessages[] = {
    {CB_ADDSTRING, ListOp::Add},         {CB_INSERTSTRING, ListOp::Insert},
    {CB_DELETESTRING, ListOp::Delete},   {CB_RESETCONTENT, ListOp::Reset},
    {CB_GETCOUNT, ListOp::Count},        {CB_GETLBTEXT, ListOp::GetText},
    {CB_GETLBTEXTLEN, ListOp::GetTextLength}, {CB_GETITEMDATA, ListOp::GetData},
    {CB_SETITEMDATA, ListOp::SetData},   {CB_FINDSTRINGEXACT, ListOp::FindExact},
    {CB_FINDSTRING, ListOp::FindPrefix},
};

bool Editable(const Window& window) { return (window.style & 0x3) != CBS_DROPDOWNLIST; }

// The selection shows in the box's text.
void Select(HWND hwnd, Window& window, ComboState& state, int index) {
  // An index outside the list clears both the selection and the text.
  state.current = state.list.Valid(index) ? index : -1;
  window.text = state.current >= 0 ? state.list.At(state.current).text : std::string();
  NoteRepaint(hwnd);
}

void TypeCharacter(HWND hwnd, Window& window, ComboState& state, char c) {
  if (!Editable(window)) {
    // A drop-down list picks the next item starting with the letter.
    const int found = state.list.FindPrefix(state.current, std::string(1, c));
    // If the only match is the item already selected, nothing changes and the parent gets no
    // notice.
    if (found >= 0 && found != state.current) {
      Select(hwnd, window, state, found);
      NotifyParentCommand(hwnd, CBN_SELCHANGE);
    }
    return;
  }
  if (c == VK_BACK) {
    if (window.text.empty()) return;
    window.text.pop_back();
  } else {
    // Drops control characters. Without the unsigned cast, characters from 0x80 up could be
    // negative and be dropped too.
    if (static_cast<unsigned char>(c) < 0x20) return;
    if (window.text.size() >= state.limit) {
      MessageBeep(0);
      return;
    }
    window.text.push_back(c);
  }
  // Typed text belongs to no item, even if it equals one. The index is set directly because Select
  // would also erase the text.
  state.current = -1;
  NoteRepaint(hwnd);
  NotifyParentCommand(hwnd, CBN_EDITUPDATE);
  NotifyParentCommand(hwnd, CBN_EDITCHANGE);
}

}  // namespace

std::unique_ptr<ControlState> MakeComboBoxState() { return std::make_unique<ComboState>(); }

LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindowRecord(hwnd);
  auto* state = ControlOf<ComboState>(hwnd);
  if (window == nullptr || state == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  // Taken from the style on each message, before the list is touched, so an added string goes to
  // the right place.
  state->list.SetSorted((window->style & CBS_SORT) != 0);
  for (const ListMessage& entry : kComboMessages) {
    if (entry.message != message) continue;
    const int before = state->current;
    const LRESULT result = HandleListOp(entry.op, state->list, state->current, wParam, lParam);
    // An operation such as a delete or reset can alter the selection; Select then brings the text
    // in line with it.
    if (state->current != before) Select(hwnd, *window, *state, state->current);
    else if (entry.op != ListOp::Count) NoteRepaint(hwnd);
    return result;
  }
  switch (message) {
    case CB_GETCURSEL:
      return state->current;
    case CB_SETCURSEL:
      // The cast through LONG turns a 32-bit 0xFFFFFFFF into -1, which clears the selection. A
      // selection made by the program sends no CBN_SELCHANGE.
      Select(hwnd, *window, *state, static_cast<int>(static_cast<LONG>(wParam)));
      return state->current >= 0 ? state->current : CB_ERR;
    case CB_SELECTSTRING: {
      const int found = state->list.FindPrefix(static_cast<int>(static_cast<LONG>(wParam)),
                                               reinterpret_cast<LPCSTR>(lParam));
      // With no match the former selection and text stay.
      if (found < 0) return CB_ERR;
      Select(hwnd, *window, *state, found);
      return found;
    }
    case CB_LIMITTEXT:
      // Zero restores the default limit. Text already longer is not cut; the limit only stops
      // further typing.
      state->limit = wParam != 0 ? static_cast<std::size_t>(wParam) : 0x7FFFFFFE;
      return TRUE;
    case CB_SHOWDROPDOWN:
      return TRUE;
    case WM_CHAR:
      TypeCharacter(hwnd, *window, *state, static_cast<char>(wParam));
      return 0;
    case kUserSelectItem:
      if (!window->enabled || !state->list.Valid(static_cast<int>(wParam))) return 0;
      // Focus comes before the selection, so the parent receives CBN_SETFOCUS ahead of
      // CBN_SELCHANGE. Picking the current item again still notifies.
      SetFocus(hwnd);
      Select(hwnd, *window, *state, static_cast<int>(wParam));
      NotifyParentCommand(hwnd, CBN_SELCHANGE);
      return 0;
    case WM_SETFOCUS:
      NotifyParentCommand(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyParentCommand(hwnd, CBN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace ui
