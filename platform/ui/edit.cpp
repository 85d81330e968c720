// Single- and multi-line edits: typing, the selection and caret, the text
// limit, read-only and figures-only edits, and their notifications.
#include <algorithm>
#include <cctype>

#include "builtin_classes.h"
#include "ui/controls.h"

namespace ui {
namespace {

// The platform's limits when none is set.
constexpr std::size_t kSingleLineLimit = 0x7FFFFFFE;

// Both positions are byte offsets into the window's text, which lives in the Window record and not
// here. selStart is the fixed end and may lie after selEnd. Equal values mean a caret without a
// selection.
struct EditState : ControlState {
  std::size_t selStart = 0;
  std::size_t selEnd = 0;  // the caret
  std::size_t limit = kSingleLineLimit;
  bool modified = false;
};

// EditProc runs this before it handles a message, so the handlers can use the offsets on the text
// directly. If the text is now 4 long, a selection of 2 to 8 becomes 2 to 4.
void Normalise(EditState& state, std::size_t length) {
  state.selStart = std::min(state.selStart, length);
  state.selEnd = std::min(state.selEnd, length);
}

std::pair<std::size_t, std::size_t> Selection(const EditState& state) {
  return {std::min(state.selStart, state.selEnd), std::max(state.selStart, state.selEnd)};
}

// Call it after the text has been replaced: the parent may read the text while it handles either
// notification.
void Changed(HWND hwnd, EditState& state) {
  state.modified = true;
  NoteRepaint(hwnd);
  NotifyParentCommand(hwnd, EN_UPDATE);
  NotifyParentCommand(hwnd, EN_CHANGE);
}

// Replaces the selection with `insert` when the limit allows; false (with a
// beep and EN_MAXTEXT) when it does not.
bool ReplaceSelection(HWND hwnd, Window& window, EditState& state, std::string_view insert) {
  auto [start, end] = Selection(state);
  const std::size_t newLength = window.text.size() - (end - start) + insert.size();
  // With 10 characters, 3 of them selected and 4 to insert, the new length is 10 - 3 + 4 = 11. An
  // empty insert skips the limit, so deleting still works when EM_LIMITTEXT has set a limit below
  // the current length.
  if (!insert.empty() && newLength > state.limit) {
    MessageBeep(0);
    NotifyParentCommand(hwnd, EN_MAXTEXT);
    return false;
  }
  window.text.replace(start, end - start, insert);
  state.selStart = state.selEnd = start + insert.size();
  return true;
}

void TypeCharacter(HWND hwnd, Window& window, EditState& state, char c) {
  if ((window.style & ES_READONLY) != 0) {
    MessageBeep(0);
    return;
  }
  // Backspace is itself a control character, so it has to be handled before the test below that
  // drops those.
  if (c == VK_BACK) {
    auto [start, end] = Selection(state);
    if (start == end) {
      if (start == 0) return;
      // Without a selection, the character before the caret is selected first, so that one
      // replacement serves both cases: caret 5 becomes the selection 4 to 5.
      state.selStart = start - 1;
      state.selEnd = start;
    }
    ReplaceSelection(hwnd, window, state, "");
    Changed(hwnd, state);
    return;
  }
  std::string insert(1, c);
  if (c == '\r') {
    if ((window.style & ES_MULTILINE) == 0) return;
    // A line break is stored as two characters, and both count towards the limit.
    insert = "\r\n";
  } else if (static_cast<unsigned char>(c) < 0x20) {
    return;
  } else if ((window.style & ES_NUMBER) != 0 && !std::isdigit(static_cast<unsigned char>(c))) {
    MessageBeep(0);
    return;
  } else if ((window.style & ES_UPPERCASE) != 0) {
    insert[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // A refused insert has already sent EN_MAXTEXT and must not also report a change.
  if (ReplaceSelection(hwnd, window, state, insert)) Changed(hwnd, state);
}

// The movement keys start from the caret and collapse the selection: Left with 2 to 6 selected
// puts the caret at 5. Delete is the one key here that changes text.
void PressKey(HWND hwnd, Window& window, EditState& state, WPARAM key) {
  const std::size_t length = window.text.size();
  switch (key) {
    case VK_DELETE: {
      if ((window.style & ES_READONLY) != 0) return;
      auto [start, end] = Selection(state);
      if (start == end) {
        // At the end of the text there is nothing to delete, so no notification goes out.
        if (end >= length) return;
        state.selStart = start;
        state.selEnd = start + 1;
      }
      ReplaceSelection(hwnd, window, state, "");
      Changed(hwnd, state);
      return;
    }
    case VK_LEFT:
      state.selStart = state.selEnd = state.selEnd > 0 ? state.selEnd - 1 : 0;
      return;
    case VK_RIGHT:
      state.selStart = state.selEnd = std::min(state.selEnd + 1, length);
      return;
    case VK_HOME:
      state.selStart = state.selEnd = 0;
      return;
    case VK_END:
      state.selStart = state.selEnd = length;
      return;
    default:
      return;
  }
}

}  // namespace

std::unique_ptr<ControlState> MakeEditState() { return std::make_unique<EditState>(); }

LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindowRecord(hwnd);
  auto* state = ControlOf<EditState>(hwnd);
  if (window == nullptr || state == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  Normalise(*state, window->text.size());
  switch (message) {
    case WM_CHAR:
      TypeCharacter(hwnd, *window, *state, static_cast<char>(wParam));
      return 0;
    case WM_KEYDOWN:
      PressKey(hwnd, *window, *state, wParam);
      return 0;
    case WM_SETTEXT:
      DefWindowProcA(hwnd, message, wParam, lParam);
      // Offsets into the old text mean nothing in the new one. Text set by message also counts as
      // unmodified, unlike typed text, so Changed is not used here.
      state->selStart = state->selEnd = 0;
      state->modified = false;
      NotifyParentCommand(hwnd, EN_UPDATE);
      NotifyParentCommand(hwnd, EN_CHANGE);
      return TRUE;
    case EM_GETSEL: {
      auto [start, end] = Selection(*state);
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
      // Each half of the return value has 16 bits, so offsets above 65535 arrive whole only
      // through the two pointers.
      return MAKELONG(start, end);
    }
    case EM_SETSEL: {
      const std::size_t length = window->text.size();
      const auto start = static_cast<LONG>(wParam);
      const auto end = static_cast<LONG>(lParam);
      // A start of -1 drops the selection and leaves the caret where it is; `end` is then ignored.
      if (start == -1) {
        state->selStart = state->selEnd;
      } else {
        state->selStart = std::min(static_cast<std::size_t>(std::max<LONG>(start, 0)), length);
        // A negative end means the end of the text, so 0 and -1 select everything. A start after
        // the end is kept as given.
        state->selEnd = end < 0 ? length : std::min(static_cast<std::size_t>(end), length);
      }
      return 0;
    }
    case EM_REPLACESEL:
      // ES_READONLY stops typing and the Delete key, but not this message.
      if (ReplaceSelection(hwnd, *window, *state, reinterpret_cast<LPCSTR>(lParam))) Changed(hwnd, *state);
      return 0;
    case EM_LIMITTEXT:
      // Zero restores the default limit. Text already longer than the new limit is not cut.
      state->limit = wParam != 0 ? static_cast<std::size_t>(wParam) : kSingleLineLimit;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(state->limit);
    case EM_SETREADONLY:
      window->style = wParam != 0 ? (window->style | ES_READONLY) : (window->style & ~ES_READONLY);
      NoteRepaint(hwnd);
      return TRUE;
    case EM_GETMODIFY:
      return state->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      state->modified = wParam != 0;
      return 0;
    case EM_GETLINECOUNT:
      // Empty text counts as one line, and "a\r\nb" as two.
      return 1 + std::count(window->text.begin(), window->text.end(), '\n');
    case WM_SETFOCUS:
      NotifyParentCommand(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyParentCommand(hwnd, EN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace ui
