/*
 * Drives and inspects program windows the way a user would, for scripted runs. Lookups go from a
 * WindowQuery to a top-level window and from there to a control by id. Input is posted to the
 * program's own queue and followed by Settle, which runs the virtual clock until nothing is left
 * to do, so each action's effects are visible when the call returns. State is read through control
 * messages or straight from the window and control records.
 */
#include "ui/automation.h"

#include <sstream>

#include "list_view_state.h"
#include "menu_model.h"
#include "message_queue.h"
#include "ntctl/clock.h"
#include "ntctl/fatal.h"
#include "tooltip_state.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "user_input.h"
#include "window_model.h"

namespace ui::automation {
namespace {

// For callers that need the window to be there. Lookups that may miss use FindWindowRecord and
// test for null.
Window& Record(HWND handle) { return WindowRecord(handle, "automation"); }

bool IsClass(HWND handle, const char* name) {
  Window* window = FindWindowRecord(handle);
  return window != nullptr && SameTextIgnoringCase(window->className, name);
}

// Posting rather than sending takes the input through the program's message loop, where its
// pre-translation can see it.
void Post(HWND control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  PostMessageA(control, message, wParam, lParam);
  Settle();
}

// Does nothing if the control already has the focus, so typing in several steps causes no further
// clicks. Only the button press is posted, with no release.
void FocusAsClickWould(HWND control) {
  if (ThreadFocus(Record(control).threadId) != control) Post(control, WM_LBUTTONDOWN);
}

}  // namespace

void Settle() {
  // On any other clock, running until idle would not be under the caller's control.
  NT_ASSERT_MSG(ntctl::GetClockMode() == ntctl::ClockMode::Virtual, "the UI automation runs on the virtual clock");
  ntctl::RunUntilIdle();
}

// Empty query fields match everything. Children, message-only windows and hidden windows are left
// out. Captions must match exactly, while class and program names ignore case.
std::vector<HWND> FindWindows(const WindowQuery& query) {
  std::vector<HWND> found;
  for (HWND handle : AllWindows()) {
    Window* window = FindWindowRecord(handle);
    if (window == nullptr || (window->style & WS_CHILD) != 0 || window->messageOnly || !window->visible) continue;
    if (!query.caption.empty() && window->text != query.caption) continue;
    if (!query.className.empty() && !SameTextIgnoringCase(window->className, query.className)) continue;
    if (!query.program.empty() && !SameTextIgnoringCase(window->program, query.program)) continue;
    if (query.owner != nullptr && window->owner != query.owner) continue;
    found.push_back(handle);
  }
  return found;
}

HWND FindWindow(const WindowQuery& query) {
  const std::vector<HWND> found = FindWindows(query);
  // Null covers both no match and several matches; FindWindows tells them apart.
  return found.size() == 1 ? found.front() : nullptr;
}

// Searches the dialog's own controls first and nested dialogs only after that, so an outer control
// wins over an inner one with the same id. A nested dialog is searched but never returned itself.
HWND FindControl(HWND dialog, int id) {
  Window* window = FindWindowRecord(dialog);
  if (window == nullptr) return nullptr;
  for (HWND child : window->children) {
    Window* control = FindWindowRecord(child);
    if (control == nullptr) continue;
    if (control->id == id && !SameTextIgnoringCase(control->className, WC_DIALOG)) return child;
  }
  for (HWND child : window->children) {
    if (!IsClass(child, WC_DIALOG)) continue;
    if (HWND inner = FindControl(child, id)) return inner;
  }
  return nullptr;
}

std::string TextOf(HWND control) { return Record(control).text; }
// A three-state button in its indeterminate state counts as not checked.
bool IsChecked(HWND control) { return SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool IsEnabled(HWND control) { return Record(control).enabled; }
bool IsVisible(HWND control) { return IsWindowVisible(control) != FALSE; }
bool HasFocus(HWND control) { return ThreadFocus(Record(control).threadId) == control; }

// Combo boxes and list boxes hold the same kind of items but use different messages. Any control
// that is not a combo box is asked as a list box.
std::vector<std::string> ItemsOf(HWND control) {
  const bool combo = IsClass(control, WC_COMBOBOXA);
  const UINT count = combo ? CB_GETCOUNT : LB_GETCOUNT;
  const UINT get = combo ? CB_GETLBTEXT : LB_GETTEXT;
  const UINT length = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
  std::vector<std::string> items;
  const auto n = static_cast<int>(SendMessageA(control, count, 0, 0));
  for (int i = 0; i < n; ++i) {
    // One extra byte takes the NUL that the control writes: "abc" reports 3, gets 4 bytes, and is
    // cut back to 3 below.
    std::string text(static_cast<std::size_t>(SendMessageA(control, length, static_cast<WPARAM>(i), 0)) + 1, '\0');
    SendMessageA(control, get, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(text.size() - 1);
    items.push_back(std::move(text));
  }
  return items;
}

LPARAM ItemDataOf(HWND control, int index) {
  return SendMessageA(control, IsClass(control, WC_COMBOBOXA) ? CB_GETITEMDATA : LB_GETITEMDATA,
                      static_cast<WPARAM>(index), 0);
}

int SelectionOf(HWND control) {
  if (IsClass(control, WC_LISTVIEWA)) {
    // Starting from -1 includes the first row in the search. As with the other two kinds, -1 comes
    // back when nothing is selected.
    return static_cast<int>(SendMessageA(control, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  return static_cast<int>(
      SendMessageA(control, IsClass(control, WC_COMBOBOXA) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
}

std::pair<int, int> EditSelectionOf(HWND control) {
  DWORD start = 0;
  DWORD end = 0;
  SendMessageA(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {static_cast<int>(start), static_cast<int>(end)};
}

std::vector<std::vector<std::string>> ListViewRowsOf(HWND control) {
  auto* state = ControlOf<ListViewState>(control);
  std::vector<std::vector<std::string>> rows;
  if (state == nullptr) return rows;
  for (const ListViewRow& row : state->rows) {
    std::vector<std::string> texts = row.texts;
    // Short rows are padded with empty texts, so a row with one text under three columns gives
    // three entries and can be indexed by column. Longer rows are kept whole.
    texts.resize(std::max(texts.size(), state->columns.size()));
    rows.push_back(std::move(texts));
  }
  return rows;
}

std::vector<int> ListViewColumnWidthsOf(HWND control) {
  std::vector<int> widths;
  if (auto* state = ControlOf<ListViewState>(control)) {
    for (const ListViewColumn& column : state->columns) widths.push_back(column.width);
  }
  return widths;
}

int ListViewTopIndexOf(HWND control) {
  auto* state = ControlOf<ListViewState>(control);
  // -1 marks a control that has no list view state, since 0 is a valid top row.
  return state != nullptr ? state->topIndex : -1;
}

int RepaintsOf(HWND window) { return Record(window).repaints; }

bool IsMenuChecked(HWND window, UINT command) {
  MenuItem* item = FindMenuCommand(GetMenu(window), command);
  // A command the menu does not contain reads as unchecked, and below as not enabled.
  return item != nullptr && (item->flags & MF_CHECKED) != 0;
}

bool IsMenuEnabled(HWND window, UINT command) {
  MenuItem* item = FindMenuCommand(GetMenu(window), command);
  return item != nullptr && (item->flags & (MF_GRAYED | MF_DISABLED)) == 0;
}

RECT RectOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// Refers into the live window record and is not a snapshot; copy it to compare with a later state.
const DrawList& DrawListOf(HWND window) { return Record(window).drawList; }

// The position is the low word, read as signed: 65531 becomes -5.
int SpinPositionOf(HWND control) { return static_cast<short>(LOWORD(SendMessageA(control, UDM_GETPOS, 0, 0))); }

std::vector<std::string> ToolTextsOf(HWND tooltip) {
  std::vector<std::string> texts;
  if (auto* state = ControlOf<ToolTipState>(tooltip)) {
    for (const ToolTipTool& tool : state->tools) texts.push_back(tool.text);
  }
  return texts;
}

bool IsToolTipActive(HWND tooltip) {
  auto* state = ControlOf<ToolTipState>(tooltip);
  return state != nullptr && state->active;
}

// Looks through every active tooltip for a tool registered by window handle. Tools registered by a
// plain id are skipped, as that number could be mistaken for a handle.
std::string ToolTipTextOf(HWND control) {
  for (HWND handle : AllWindows()) {
    auto* state = ControlOf<ToolTipState>(handle);
    if (state == nullptr || !state->active) continue;
    for (const ToolTipTool& tool : state->tools) {
      if ((tool.flags & TTF_IDISHWND) != 0 && reinterpret_cast<HWND>(tool.id) == control) return tool.text;
    }
  }
  return {};
}

HANDLE ImageOf(HWND control) {
  return IsClass(control, WC_STATICA) ? reinterpret_cast<HANDLE>(SendMessageA(control, STM_GETIMAGE, 0, 0)) : nullptr;
}

// Buttons have a message for a complete click; other controls get a press and a release, each
// settled separately.
void Click(HWND control) {
  if (IsClass(control, WC_BUTTONA)) {
    Post(control, BM_CLICK);
  } else {
    Post(control, WM_LBUTTONDOWN);
    Post(control, WM_LBUTTONUP);
  }
}

void DoubleClick(HWND control) {
  // Lists get the focus first and then one message of the platform's own for the double click;
  // other controls receive the ordinary mouse message.
  if (IsClass(control, WC_LISTBOXA) || IsClass(control, WC_LISTVIEWA)) {
    FocusAsClickWould(control);
    Post(control, kUserDoubleClick);
  } else {
    Post(control, WM_LBUTTONDBLCLK);
  }
}

void Type(HWND control, std::string_view text) {
  FocusAsClickWould(control);
  // The cast keeps characters above 127 from being sign-extended: 0xE9 must arrive as 233, not as
  // a huge WPARAM. Each character is settled before the next.
  for (char c : text) Post(control, WM_CHAR, static_cast<unsigned char>(c));
}

void PressKey(HWND control, WPARAM key) {
  FocusAsClickWould(control);
  // Press, character and release are queued together and settled once, so they wait in the order a
  // keyboard would give.
  PostMessageA(control, WM_KEYDOWN, key, 0);
  // The characters the keyboard makes of these keys follow the key press.
  if (key == VK_RETURN || key == VK_ESCAPE || key == VK_TAB || key == VK_BACK) {
    // For these four keys the virtual key code equals the character code, for example 13 for
    // Enter, so the key can be passed on as it is.
    PostMessageA(control, WM_CHAR, key, 0);
  }
  PostMessageA(control, WM_KEYUP, key, 0);
  Settle();
}

void SelectItem(HWND control, int index) { Post(control, kUserSelectItem, static_cast<WPARAM>(index)); }

void Spin(HWND control, int delta) {
  // Widening as a signed value first keeps a negative delta intact within WPARAM.
  Post(control, kUserSpin, static_cast<WPARAM>(static_cast<LONG_PTR>(delta)));
}

bool ChooseMenuCommand(HWND window, UINT command) {
  // A user cannot choose a missing or greyed item, so nothing is posted and the caller is told.
  if (!IsMenuEnabled(window, command)) return false;
  // A zero high word and a zero lParam mark the command as coming from a menu and not from a
  // control.
  Post(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  return true;
}

void Close(HWND window) { Post(window, WM_CLOSE); }

void Resize(HWND window, int width, int height) {
  // Copied, not referenced, because MoveWindow changes the record. The position is kept and only
  // the size changes.
  const RECT rect = Record(window).rect;
  MoveWindow(window, rect.left, rect.top, width, height, TRUE);
  Settle();
}

void Paint(HWND window) {
  // Sent directly, so the window paints even if no part of it is invalid.
  SendMessageA(window, WM_PAINT, 0, 0);
  Settle();
}

namespace {

// Writes one line for a window and then its children, indented two spaces deeper per level. A
// focused button might read: Button 1 "OK" focused.
void DumpWindow(std::ostringstream& out, HWND handle, int depth) {
  Window& window = Record(handle);
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << window.className;
  // Only child windows have a control id worth printing.
  if ((window.style & WS_CHILD) != 0) out << " " << window.id;
  out << " \"" << window.text << "\"";
  if (!window.enabled) out << " disabled";
  if (!window.visible) out << " hidden";
  if (ThreadFocus(window.threadId) == handle) out << " focused";
  if (IsClass(handle, WC_BUTTONA) && SendMessageA(handle, BM_GETCHECK, 0, 0) == BST_CHECKED) out << " checked";
  if (IsClass(handle, WC_COMBOBOXA) || IsClass(handle, WC_LISTBOXA)) {
    out << " items [";
    // ItemsOf and SelectionOf know only these classes and list views, so other controls are not
    // asked for items.
    const auto items = ItemsOf(handle);
    for (std::size_t i = 0; i < items.size(); ++i) out << (i != 0 ? ", " : "") << items[i];
    out << "] selected " << SelectionOf(handle);
  }
  if (IsClass(handle, WC_LISTVIEWA)) out << " rows " << ListViewRowsOf(handle).size();
  out << "\n";
  for (HWND child : window.children) DumpWindow(out, child, depth + 1);
}

}  // namespace

// Gives the whole tree below the window as text, which suits comparison or a failure message.
std::string Dump(HWND window) {
  std::ostringstream out;
  DumpWindow(out, window, 0);
  return out.str();
}

}  // namespace ui::automation
