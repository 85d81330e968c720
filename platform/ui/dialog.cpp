// Dialogs from templates: the dialog class, its default handling of Enter,
// Escape and Tab, modal loops that nest, and the calls on dialog items.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "builtin_classes.h"
#include "dialog_state.h"
#include "geometry.h"
#include "win32/errors.h"

namespace ui {
namespace {

// Callers that may run after the window is gone must test the result for null.
DialogState* DialogStateOf(HWND hDlg) { return ControlOf<DialogState>(hDlg); }

// Messages whose result a dialog procedure returns directly instead of
// through DWLP_MSGRESULT.
bool ReturnsDirectly(UINT message) {
  return message == WM_INITDIALOG || message == WM_QUERYDRAGICON || message == WM_CTLCOLORSTATIC;
}

// True only for a multiline edit with ES_WANTRETURN; both styles are needed before Enter goes to
// the text instead of to a button.
bool WantsReturn(HWND control) {
  Window* window = FindWindowRecord(control);
  if (window == nullptr) return false;
  return SameTextIgnoringCase(window->className, WC_EDITA) && (window->style & ES_MULTILINE) != 0 &&
         (window->style & ES_WANTRETURN) != 0;
}

// Check boxes and radio buttons do not count, so Enter on one of them goes to the dialog's default
// button.
bool IsPushButton(HWND control) {
  Window* window = FindWindowRecord(control);
  if (window == nullptr || !SameTextIgnoringCase(window->className, WC_BUTTONA)) return false;
  const DWORD kind = window->style & BS_TYPEMASK;
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

// Climbs the parent chain from the handle. The dialog itself belongs to it, as do controls nested
// at any depth; a null or unknown handle does not.
bool BelongsTo(HWND dialog, HWND handle) {
  for (Window* window = FindWindowRecord(handle); window != nullptr; window = FindWindowRecord(window->parent)) {
    if (window->handle == dialog) return true;
    if (window->parent == nullptr) break;
  }
  return false;
}

// Enter and Escape press a button of the dialog: a disabled one beeps.
void PressButton(HWND hDlg, int id) {
  HWND button = GetDlgItem(hDlg, id);
  if (button != nullptr && !IsWindowEnabled(button)) {
    MessageBeep(0);
    return;
  }
  // Sent even when no such button exists, with a null handle, so Escape still reaches a dialog
  // that has no Cancel button.
  SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

}  // namespace

std::unique_ptr<ControlState> MakeDialogState() { return std::make_unique<DialogState>(); }

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height. Divisions drop the fraction: with a base width of 6, x = 5 would give 7. Sizes are
// converted apart from positions, so equal sizes stay equal wherever they stand.
RECT DialogUnitsToPixels(short x, short y, short cx, short cy) {
  const LONG left = x * kDialogBaseX / 4;
  const LONG top = y * kDialogBaseY / 8;
  return RECT{left, top, left + cx * kDialogBaseX / 4, top + cy * kDialogBaseY / 8};
}

LRESULT CALLBACK DialogWindowProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefDlgProcA(hDlg, message, wParam, lParam);
}

// Fetches messages for all windows of the thread, not only the dialog's. A handler that opens
// another modal dialog runs a second loop inside DispatchMessageA, and this one resumes when that
// ends.
void RunModalLoop(HWND dialog) {
  MSG msg;
  for (;;) {
    // Looked up on every turn because a dispatched message may have ended or destroyed the dialog.
    DialogState* state = DialogStateOf(dialog);
    if (state == nullptr || state->ended) return;
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      // This loop has consumed WM_QUIT, so it is posted again for the loop outside; without that,
      // the outer loop would go on waiting.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (CallMsgFilterA(&msg, MSGF_DIALOGBOX)) continue;
    // TRUE means the message was dealt with, dispatching included. Only messages for windows
    // outside the dialog are dispatched here.
    if (!IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

INT_PTR RunModalDialog(HWND hDlg, HWND owner) {
  // Remembered so that an owner that was already disabled, perhaps by an outer dialog, is not
  // enabled at the end.
  const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  // The program may have called EndDialog during WM_INITDIALOG; then the dialog is never shown and
  // the loop returns at once.
  if (!DialogStateOf(hDlg)->ended) {
    ShowWindow(hDlg, SW_SHOW);
    SetActiveWindow(hDlg);
  }
  RunModalLoop(hDlg);
  DialogState* state = DialogStateOf(hDlg);
  // Read before DestroyWindow, which takes the state with it. If the dialog was destroyed during
  // the loop the result is -1.
  const INT_PTR result = state != nullptr ? state->result : -1;
  // The owner is enabled before the dialog goes, since a disabled window could not take over the
  // activation.
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  DestroyWindow(hDlg);
  // The owner may itself have been destroyed while the dialog ran.
  if (owner != nullptr && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

}  // namespace ui

using ui::FindWindowRecord;

// Offers the message to the program's procedure first; the default handling below runs only if
// that returns 0.
LRESULT DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  ui::DialogState* state = ui::DialogStateOf(hDlg);
  if (state != nullptr && state->proc != nullptr) {
    // Clears the result of an earlier message. Any message sent to the same dialog from within the
    // procedure clears it too, so a procedure has to set its result just before it returns.
    SetWindowLongPtrA(hDlg, DWLP_MSGRESULT, 0);
    const INT_PTR handled = state->proc(hDlg, Msg, wParam, lParam);
    if (handled != 0) {
      if (ui::ReturnsDirectly(Msg)) return handled;
      return GetWindowLongPtrA(hDlg, DWLP_MSGRESULT);
    }
  }
  switch (Msg) {
    case WM_CLOSE:
      // Closing does not destroy the window. It becomes an IDCANCEL command, and the program
      // decides whether to end the dialog.
      ui::PressButton(hDlg, IDCANCEL);
      return 0;
    case DM_GETDEFID:
      // The id is in the low word and the flag in the high word, so callers take LOWORD.
      return state != nullptr ? MAKELONG(state->defaultId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (state != nullptr) state->defaultId = static_cast<WORD>(wParam);
      return TRUE;
    case WM_NEXTDLGCTL:
      // With lParam nonzero, wParam is the control to focus; otherwise wParam gives the direction,
      // nonzero meaning backwards.
      SetFocus(lParam != 0 ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hDlg, GetFocus(), wParam != 0));
      return 0;
    case WM_INITDIALOG:
    case WM_COMMAND:
    case WM_NOTIFY:
      return 0;
    default:
      return DefWindowProcA(hDlg, Msg, wParam, lParam);
  }
}

HWND CreateDialogIndirectParamA(HINSTANCE hInstance, const DialogTemplate* lpTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  if (lpTemplate == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RECT client = ui::DialogUnitsToPixels(lpTemplate->x, lpTemplate->y, lpTemplate->cx, lpTemplate->cy);
  // Visibility is held back until the controls exist and WM_INITDIALOG has run.
  const DWORD style = lpTemplate->style & ~WS_VISIBLE;
  HWND hDlg = CreateWindowExA(lpTemplate->exStyle, WC_DIALOG, lpTemplate->caption, style, client.left, client.top,
                              client.right - client.left, client.bottom - client.top, hWndParent, nullptr,
                              hInstance, nullptr);
  if (hDlg == nullptr) return nullptr;
  ui::Window& window = ui::WindowRecord(hDlg, "CreateDialogIndirectParam");
  // The template gives the client area; the frame and caption come on top.
  const RECT insets = ui::ClientInsets(window);
  const LONG width = client.right - client.left + insets.left + insets.right;
  const LONG height = client.bottom - client.top + insets.top + insets.bottom;
  if ((style & WS_CHILD) == 0) {
    LONG left = client.left;
    LONG top = client.top;
    // A dialog without an owner has nothing to be placed against, so it is centred on the screen
    // whatever its template position.
    if ((style & DS_CENTER) != 0 || hWndParent == nullptr) {
      left = (ui::kScreenWidth - width) / 2;
      top = (ui::kScreenHeight - height) / 2;
    }
    window.rect = RECT{left, top, left + width, top + height};
  } else {
    window.rect = RECT{client.left, client.top, client.left + width, client.top + height};
  }
  auto* state = ui::DialogStateOf(hDlg);
  // Stored only once the window exists, so the program's procedure is not called for the messages
  // of its creation.
  state->proc = lpDialogFunc;
  window.dialogLongs[1] = reinterpret_cast<LONG_PTR>(lpDialogFunc);
  for (std::size_t i = 0; i < lpTemplate->itemCount; ++i) {
    const DialogItemTemplate& item = lpTemplate->items[i];
    const RECT r = ui::DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
    HWND control = CreateWindowExA(item.exStyle, item.className, item.text != nullptr ? item.text : "",
                                   item.style | WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, hDlg, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.id)),
                                   hInstance, nullptr);
    // One control that cannot be created fails the whole dialog, and the window made so far is
    // destroyed.
    if (control == nullptr) {
      DestroyWindow(hDlg);
      return nullptr;
    }
    if (ui::SameTextIgnoringCase(item.className, WC_BUTTONA) && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      // If several items are default push buttons, the last one counts.
      state->defaultId = item.id;
    }
  }
  HWND first = GetNextDlgTabItem(hDlg, nullptr, FALSE);
  // A nonzero answer asks for the focus to go to the first tab stop. The window is checked again,
  // since the procedure may have destroyed it.
  if (SendMessageA(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), dwInitParam) != 0 && first != nullptr &&
      IsWindow(hDlg)) {
    SetFocus(first);
  }
  if (IsWindow(hDlg) && (lpTemplate->style & WS_VISIBLE) != 0) ShowWindow(hDlg, SW_SHOW);
  return IsWindow(hDlg) ? hDlg : nullptr;
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE hInstance, const DialogTemplate* lpTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  HWND hDlg = CreateDialogIndirectParamA(hInstance, lpTemplate, hWndParent, lpDialogFunc, dwInitParam);
  // -1 also covers a dialog that its procedure destroyed during WM_INITDIALOG.
  if (hDlg == nullptr) return -1;
  return ui::RunModalDialog(hDlg, hWndParent);
}

BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  ui::DialogState* state = ui::DialogStateOf(hDlg);
  if (state == nullptr) return FALSE;
  // Only marks the dialog as ended. RunModalDialog destroys it after its loop returns, so the
  // calling procedure can finish with its window intact.
  state->ended = true;
  state->result = nResult;
  ShowWindow(hDlg, SW_HIDE);
  // Wakes the dialog's loop, which is waiting for a message.
  PostMessageA(hDlg, WM_NULL, 0, 0);
  return TRUE;
}

BOOL IsDialogMessageA(HWND hDlg, LPMSG lpMsg) {
  if (lpMsg == nullptr || !ui::BelongsTo(hDlg, lpMsg->hwnd)) return FALSE;
  const HWND focus = GetFocus();
  if (lpMsg->message == WM_KEYDOWN) {
    switch (lpMsg->wParam) {
      case VK_RETURN:
        // Leaves the switch, so the key is translated and dispatched to the edit like any other.
        if (ui::WantsReturn(focus)) break;
        // A focused push button takes Enter ahead of the default button.
        if (focus != nullptr && ui::IsPushButton(focus) && ui::BelongsTo(hDlg, focus)) {
          ui::PressButton(hDlg, GetDlgCtrlID(focus));
        } else {
          // Asks by message rather than reading the state, so the program's procedure can answer
          // with another id.
          ui::PressButton(hDlg, LOWORD(SendMessageA(hDlg, DM_GETDEFID, 0, 0)));
        }
        return TRUE;
      case VK_ESCAPE:
        ui::PressButton(hDlg, IDCANCEL);
        return TRUE;
      case VK_TAB: {
        HWND next = GetNextDlgTabItem(hDlg, focus, FALSE);
        if (next != nullptr) SetFocus(next);
        return TRUE;
      }
      default:
        break;
    }
  }
  if (lpMsg->message == WM_CHAR && (lpMsg->wParam == VK_TAB || lpMsg->wParam == VK_ESCAPE ||
                                    (lpMsg->wParam == VK_RETURN && !ui::WantsReturn(focus)))) {
    // Swallows the characters of keys the dialog handles itself, so that no control receives them
    // as text.
    return TRUE;
  }
  TranslateMessage(lpMsg);
  DispatchMessageA(lpMsg);
  return TRUE;
}

// The units are the same for every dialog, so the handle is not used. Right and bottom pass
// through as a width and a height.
BOOL MapDialogRect(HWND, LPRECT lpRect) {
  if (lpRect == nullptr) return FALSE;
  *lpRect = ui::DialogUnitsToPixels(static_cast<short>(lpRect->left), static_cast<short>(lpRect->top),
                                    static_cast<short>(lpRect->right - lpRect->left),
                                    static_cast<short>(lpRect->bottom - lpRect->top));
  return TRUE;
}

LONG GetDialogBaseUnits() { return MAKELONG(ui::kDialogBaseX, ui::kDialogBaseY); }

// Searches direct children only. If an id occurs twice, the first child in order is returned.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  ui::Window* dialog = FindWindowRecord(hDlg);
  if (dialog == nullptr) return nullptr;
  for (HWND child : dialog->children) {
    ui::Window* window = FindWindowRecord(child);
    if (window != nullptr && window->id == nIDDlgItem) return child;
  }
  SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
  return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
  ui::Window* window = FindWindowRecord(hWnd);
  return window != nullptr ? window->id : 0;
}

BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item != nullptr ? SetWindowTextA(item, lpString) : FALSE;
}

UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (item == nullptr) {
    // Leaves an empty string for a missing item, so a caller such as GetDlgItemInt can read the
    // buffer regardless.
    if (lpString != nullptr && cchMax > 0) lpString[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(item, lpString, cchMax));
}

BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  // The same bits read two ways: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when not.
  const std::string text =
      bSigned ? std::to_string(static_cast<int>(uValue)) : std::to_string(uValue);
  return SetDlgItemTextA(hDlg, nIDDlgItem, text.c_str());
}

// Accepts spaces around the number and a minus sign only when signed. " 12 " gives 12, while "12a"
// and an empty text fail.
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  char text[64];
  GetDlgItemTextA(hDlg, nIDDlgItem, text, sizeof text);
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (bSigned && *p == '-') {
    negative = true;
    ++p;
  }
  long long value = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    // Stops before the long long can overflow. The pointer still stands on a digit, so the
    // end-of-text test below fails too.
    if (value > 0xFFFFFFFFLL) break;
    ++p;
  }
  while (*p == ' ') ++p;
  // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
  const long long limit = bSigned ? (negative ? 0x80000000LL : 0x7FFFFFFFLL) : 0xFFFFFFFFLL;
  const bool ok = p != digits && *p == '\0' && value <= limit;
  // A failure also returns 0, so only this flag tells it from a real zero.
  if (lpTranslated != nullptr) *lpTranslated = ok ? TRUE : FALSE;
  if (!ok) return 0;
  return static_cast<UINT>(negative ? -value : value);
}

LRESULT SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  // A missing item gives 0, which looks the same as a control answering 0.
  return item != nullptr ? SendMessageA(item, Msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  if (item == nullptr) return FALSE;
  SendMessageA(item, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id) {
    HWND item = GetDlgItem(hDlg, id);
    // Ids in the range without a control are skipped. BM_SETCHECK sends no BN_CLICKED, so the
    // program is not notified of its own change.
    if (item != nullptr) SendMessageA(item, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  return static_cast<UINT>(SendDlgItemMessageA(hDlg, nIDButton, BM_GETCHECK, 0, 0));
}

// Walks the children in order, wrapping at either end, and returns the nearest one that is
// enabled, visible and a tab stop.
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  ui::Window* dialog = FindWindowRecord(hDlg);
  if (dialog == nullptr) return nullptr;
  std::vector<HWND> stops;
  for (HWND child : dialog->children) {
    ui::Window* window = FindWindowRecord(child);
    if (window != nullptr && window->enabled && window->visible && (window->style & WS_TABSTOP) != 0) {
      stops.push_back(child);
    }
  }
  if (stops.empty()) return nullptr;
  // The control itself may no longer be a stop (it was just disabled): its
  // place among the children decides what comes next.
  const auto& children = dialog->children;
  auto at = std::find(children.begin(), children.end(), hCtl);
  // A null or unknown control starts from the end: forwards gives the first stop, which is how
  // dialog creation finds its initial focus.
  if (at == children.end()) return bPrevious ? stops.back() : stops.front();
  const std::size_t n = children.size();
  std::size_t index = static_cast<std::size_t>(at - children.begin());
  // The n-th step comes back to the control itself, so a lone tab stop is its own successor.
  for (std::size_t step = 1; step <= n; ++step) {
    // Adding n - 1 steps back without going below zero: with n = 4, index 0 leads to 3.
    index = bPrevious ? (index + n - 1) % n : (index + 1) % n;
    if (std::find(stops.begin(), stops.end(), children[index]) != stops.end()) return children[index];
  }
  return nullptr;
}
