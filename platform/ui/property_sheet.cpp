// Property sheets: a dialog holding a tab row, the pages (made when first
// shown, by whichever module gave them) and OK, Cancel, Apply and Help.
// Leaving a page asks it (PSN_KILLACTIVE); OK and Apply ask every page made
// so far (PSN_APPLY), and a page that refuses keeps the sheet open.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "builtin_classes.h"
#include "dialog_state.h"
#include "ui/dialogs.h"
#include "user_input.h"
#include "win32/errors.h"

// What an HPROPSHEETPAGE points to. The struct is copied member by member, so the template and
// title it points to stay the caller's and must outlive the page.
struct _PSP {
  PROPSHEETPAGEA page;
};

namespace ui {
namespace {

// A page owns its source. The window stays null until the page is first activated, and that null
// is how Apply and Cancel know to pass over it.
struct SheetPage {
  std::unique_ptr<_PSP> source;
  DialogTemplate childTemplate{};
  HWND window = nullptr;
};

// Lives on the stack of PropertySheetA for as long as the sheet runs, and the window reaches it
// through DWLP_USER. The template points into caption and items, so neither may change once the
// template is built. A current of -1 means no page has been activated yet.
struct Sheet {
  HWND window = nullptr;
  std::vector<SheetPage> pages;
  int current = -1;
  std::string caption;
  std::vector<DialogItemTemplate> items;
  DialogTemplate sheetTemplate{};
};

constexpr short kMargin = 7;
constexpr short kTabHeight = 14;
constexpr short kButtonWidth = 50;
constexpr short kButtonHeight = 14;

// A page's tab: its own title, else its template's caption.
std::string PageTitle(const SheetPage& page) {
  const PROPSHEETPAGEA& source = page.source->page;
  if ((source.dwFlags & PSP_USETITLE) != 0 && source.pszTitle != nullptr) return source.pszTitle;
  return source.pResource->caption != nullptr ? source.pResource->caption : "";
}

// Null until WM_INITDIALOG has stored the pointer; SheetProc leaves messages that arrive earlier
// unhandled.
Sheet* SheetOf(HWND hwnd) { return reinterpret_cast<Sheet*>(GetWindowLongPtrA(hwnd, DWLP_USER)); }

// The page is itself a dialog, so its answer is what it stored in DWLP_MSGRESULT, handed back as
// the result of SendMessageA. A page that does not handle the notification gives 0, which reads as
// consent.
LRESULT NotifyPage(Sheet& sheet, const SheetPage& page, UINT code) {
  PSHNOTIFY notify{};
  notify.hdr.hwndFrom = sheet.window;
  notify.hdr.idFrom = 0;
  notify.hdr.code = code;
  return SendMessageA(page.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

void MakePage(Sheet& sheet, SheetPage& page) {
  const DialogTemplate* source = page.source->page.pResource;
  page.childTemplate = *source;
  // The page has to be a child inside the sheet, so popup, caption and frame styles are taken off
  // a copy of its template. WS_VISIBLE goes too, which keeps the page hidden until Activate has
  // sent PSN_SETACTIVE and shows it.
  page.childTemplate.style = (source->style & ~(WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE)) | WS_CHILD;
  page.childTemplate.x = kMargin + 4;
  page.childTemplate.y = kMargin + kTabHeight + 4;
  // The page's WM_INITDIALOG receives a pointer to the sheet's own copy of the PROPSHEETPAGEA,
  // which stays valid as long as the sheet does.
  page.window = CreateDialogIndirectParamA(page.source->page.hInstance, &page.childTemplate, sheet.window,
                                           page.source->page.pfnDlgProc,
                                           reinterpret_cast<LPARAM>(&page.source->page));
}

// False when the current page refuses to be left.
bool Activate(Sheet& sheet, int index) {
  // This also catches the -1 that PSM_SETCURSEL passes for a page handle it does not know.
  if (index < 0 || index >= static_cast<int>(sheet.pages.size())) return false;
  // Selecting the current page again succeeds without any notification.
  if (index == sheet.current) return true;
  if (sheet.current >= 0) {
    SheetPage& leaving = sheet.pages[static_cast<std::size_t>(sheet.current)];
    // Asked before anything changes, so after a refusal the old page is still visible and current.
    if (NotifyPage(sheet, leaving, PSN_KILLACTIVE) != FALSE) return false;
    ShowWindow(leaving.window, SW_HIDE);
  }
  SheetPage& page = sheet.pages[static_cast<std::size_t>(index)];
  if (page.window == nullptr) MakePage(sheet, page);
  if (page.window == nullptr) return false;
  // Set before PSN_SETACTIVE, so a page that queries the sheet from its handler already finds
  // itself current.
  sheet.current = index;
  NotifyPage(sheet, page, PSN_SETACTIVE);
  ShowWindow(page.window, SW_SHOW);
  return true;
}

// Every page made so far applies its settings; true when all accepted.
bool Apply(Sheet& sheet) {
  // The current page is asked to give up activation even though it stays in view; if it refuses,
  // no page is told to apply.
  if (sheet.current >= 0 &&
      NotifyPage(sheet, sheet.pages[static_cast<std::size_t>(sheet.current)], PSN_KILLACTIVE) != FALSE) {
    return false;
  }
  for (std::size_t i = 0; i < sheet.pages.size(); ++i) {
    SheetPage& page = sheet.pages[i];
    if (page.window == nullptr) continue;
    const LRESULT answer = NotifyPage(sheet, page, PSN_APPLY);
    // PSNRET_INVALID brings the refusing page to the front, while PSNRET_INVALID_NOCHANGEPAGE
    // leaves the selection alone. Either way the loop stops here: earlier pages have already
    // applied and later ones are not asked.
    if (answer == PSNRET_INVALID) Activate(sheet, static_cast<int>(i));
    if (answer != PSNRET_NOERROR) return false;
  }
  EnableWindow(GetDlgItem(sheet.window, ID_APPLY_NOW), FALSE);
  return true;
}

// Pages are only told, not asked: the answer to PSN_RESET is ignored and the sheet ends with 0.
void Cancel(Sheet& sheet) {
  for (SheetPage& page : sheet.pages) {
    if (page.window != nullptr) NotifyPage(sheet, page, PSN_RESET);
  }
  EndDialog(sheet.window, 0);
}

// Buttons arrive as WM_COMMAND; tab queries and PSM_ messages are answered from the Sheet. FALSE
// leaves a message to the default dialog handling.
INT_PTR CALLBACK SheetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* sheet = reinterpret_cast<Sheet*>(lParam);
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    sheet->window = hwnd;
    EnableWindow(GetDlgItem(hwnd, ID_APPLY_NOW), FALSE);
    return FALSE;
  }
  Sheet* sheet = SheetOf(hwnd);
  if (sheet == nullptr) return FALSE;
  // A dialog procedure's return value only says whether the message was handled, so the real
  // result travels in DWLP_MSGRESULT.
  auto result = [&](LRESULT value) {
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, value);
    return TRUE;
  };
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          if (Apply(*sheet)) EndDialog(hwnd, 1);
          return TRUE;
        case IDCANCEL:
          Cancel(*sheet);
          return TRUE;
        case ID_APPLY_NOW:
          Apply(*sheet);
          return TRUE;
        case IDHELP:
          if (sheet->current >= 0) NotifyPage(*sheet, sheet->pages[static_cast<std::size_t>(sheet->current)], PSN_HELP);
          return TRUE;
        default:
          return FALSE;
      }
    case PSM_SETCURSEL: {
      int index = static_cast<int>(wParam);
      // A page handle in lParam takes precedence over the index in wParam.
      if (lParam != 0) {
        auto found = std::find_if(sheet->pages.begin(), sheet->pages.end(), [&](const SheetPage& p) {
          return reinterpret_cast<LPARAM>(p.source.get()) == lParam;
        });
        index = found != sheet->pages.end() ? static_cast<int>(found - sheet->pages.begin()) : -1;
      }
      return result(Activate(*sheet, index) ? TRUE : FALSE);
    }
    case TCM_GETCURSEL:
      return result(sheet->current);
    case TCM_GETITEMCOUNT:
      return result(static_cast<LRESULT>(sheet->pages.size()));
    case TCM_GETITEMA: {
      auto* item = reinterpret_cast<TCITEMA*>(lParam);
      if (wParam >= sheet->pages.size() || item == nullptr || item->pszText == nullptr || item->cchTextMax <= 0) {
        return result(FALSE);
      }
      const std::string title = PageTitle(sheet->pages[wParam]);
      // One place is kept for the terminator, which string::copy does not write: with cchTextMax
      // 5, "Settings" comes back as "Sett".
      const std::size_t copied = std::min(title.size(), static_cast<std::size_t>(item->cchTextMax - 1));
      title.copy(item->pszText, copied);
      item->pszText[copied] = '\0';
      return result(TRUE);
    }
    case PSM_GETCURRENTPAGEHWND:
      return result(reinterpret_cast<LRESULT>(
          sheet->current >= 0 ? sheet->pages[static_cast<std::size_t>(sheet->current)].window : nullptr));
    case PSM_CHANGED:
      EnableWindow(GetDlgItem(hwnd, ID_APPLY_NOW), TRUE);
      return result(0);
    case PSM_UNCHANGED:
      EnableWindow(GetDlgItem(hwnd, ID_APPLY_NOW), FALSE);
      return result(0);
    case PSM_PRESSBUTTON: {
      const WORD ids[] = {0, IDOK, 0, 0, ID_APPLY_NOW, IDCANCEL};
      if (wParam < std::size(ids) && ids[wParam] != 0) {
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(ids[wParam], BN_CLICKED), 0);
      }
      return result(0);
    }
    default:
      return FALSE;
  }
}

// Sizes the sheet around its largest page, in dialog units. For 150 by 80 pages the tab row is 158
// by 102, the buttons start at 7 + 102 + 4 = 113, and the sheet is 172 wide and 113 + 14 + 7 = 134
// high.
void BuildSheetTemplate(Sheet& sheet, const PROPSHEETHEADERA& header) {
  short width = 100;
  short height = 50;
  for (const SheetPage& page : sheet.pages) {
    width = std::max(width, page.source->page.pResource->cx);
    height = std::max(height, page.source->page.pResource->cy);
  }
  const short tabWidth = static_cast<short>(width + 8);
  const short tabHeight = static_cast<short>(height + kTabHeight + 8);
  const short buttonsTop = static_cast<short>(kMargin + tabHeight + 4);
  const short sheetWidth = static_cast<short>(tabWidth + 2 * kMargin);
  sheet.items.push_back({WC_TABCONTROLA, "", ID_PROPSHEET_TAB, WS_TABSTOP, 0, kMargin, kMargin, tabWidth, tabHeight});
  struct Button {
    const char* text;
    WORD id;
    DWORD style;
  };
  std::vector<Button> buttons{{"OK", IDOK, BS_DEFPUSHBUTTON}, {"Cancel", IDCANCEL, BS_PUSHBUTTON}};
  if ((header.dwFlags & PSH_NOAPPLYNOW) == 0) buttons.push_back({"&Apply", ID_APPLY_NOW, BS_PUSHBUTTON});
  if ((header.dwFlags & PSH_HASHELP) != 0) buttons.push_back({"Help", IDHELP, BS_PUSHBUTTON});
  // The buttons are aligned to the right margin; the final + 4 takes back the gap after the last
  // one. With a sheet 172 wide and three buttons, x starts at 172 - 7 - 162 + 4 = 7 and the last
  // button ends at 165.
  short x = static_cast<short>(sheetWidth - kMargin - static_cast<short>(buttons.size()) * (kButtonWidth + 4) + 4);
  for (const Button& button : buttons) {
    sheet.items.push_back({WC_BUTTONA, button.text, button.id, static_cast<DWORD>(button.style | WS_TABSTOP), 0, x, buttonsTop,
                           kButtonWidth, kButtonHeight});
    x = static_cast<short>(x + kButtonWidth + 4);
  }
  sheet.caption = header.pszCaption != nullptr ? header.pszCaption : "";
  if ((header.dwFlags & PSH_PROPTITLE) != 0) sheet.caption = "Properties for " + sheet.caption;
  // Filled in last, because it keeps raw pointers to the caption and the items: a later push_back
  // or assignment could leave them dangling.
  sheet.sheetTemplate = DialogTemplate{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                       0,
                                       0,
                                       0,
                                       sheetWidth,
                                       static_cast<short>(buttonsTop + kButtonHeight + kMargin),
                                       sheet.caption.c_str(),
                                       "MS Sans Serif",
                                       8,
                                       sheet.items.data(),
                                       sheet.items.size()};
}

}  // namespace
}  // namespace ui

HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* lppsp) {
  // Only templates passed in memory are supported, so PSP_DLGINDIRECT is required along with
  // pResource.
  if (lppsp == nullptr || lppsp->pResource == nullptr || (lppsp->dwFlags & PSP_DLGINDIRECT) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return new _PSP{*lppsp};
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE hPage) {
  delete hPage;
  return TRUE;
}

INT_PTR PropertySheetA(const PROPSHEETHEADERA* lppsph) {
  if (lppsph == nullptr || lppsph->nPages == 0) return -1;
  ui::Sheet sheet;
  for (UINT i = 0; i < lppsph->nPages; ++i) {
    ui::SheetPage page;
    // With PSH_PROPSHEETPAGE the header carries plain structs, which are copied into pages of the
    // sheet's own; otherwise it carries handles made earlier.
    if ((lppsph->dwFlags & PSH_PROPSHEETPAGE) != 0) {
      page.source.reset(CreatePropertySheetPageA(&lppsph->ppsp[i]));
    } else {
      // The sheet owns the pages it is given and destroys them with itself.
      page.source.reset(lppsph->phpage[i]);
    }
    if (!page.source) return -1;
    sheet.pages.push_back(std::move(page));
  }
  ui::BuildSheetTemplate(sheet, *lppsph);
  // WM_INITDIALOG runs inside this call, so sheet.window is set by the time it returns. Creating
  // the window apart from the modal loop leaves room for the callback and the first page before
  // any input is handled.
  HWND window = CreateDialogIndirectParamA(lppsph->hInstance, &sheet.sheetTemplate, lppsph->hwndParent, ui::SheetProc,
                                           reinterpret_cast<LPARAM>(&sheet));
  if (window == nullptr) return -1;
  if ((lppsph->dwFlags & PSH_USECALLBACK) != 0 && lppsph->pfnCallback != nullptr) {
    lppsph->pfnCallback(window, PSCB_INITIALIZED, 0);
  }
  // A start page out of range falls back to the first one.
  const UINT start = lppsph->nStartPage < lppsph->nPages ? lppsph->nStartPage : 0;
  ui::Activate(sheet, static_cast<int>(start));
  // Gives the value passed to EndDialog: 1 after an accepted OK, 0 after Cancel. The pages are
  // destroyed when sheet goes out of scope.
  return ui::RunModalDialog(window, lppsph->hwndParent);
}
