// Dialogs made from templates, property sheets, message boxes and the file
// dialog. A template is C++ data of the module that owns it; positions are
// dialog units of the template's font.
#pragma once

#include <cstddef>

#include "ui/controls.h"

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDHELP 9

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CENTER 0x0800L
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B
#define WM_NEXTDLGCTL 0x0028

// The dialog class.
#define WC_DIALOG "#32770"

// One control of a template.
struct DialogItemTemplate {
  const char* className;  // "Button", "Edit", ... or a registered class
  const char* text;
  WORD id;
  DWORD style;  // WS_CHILD | WS_VISIBLE are added
  DWORD exStyle;
  short x, y, cx, cy;
};

struct DialogTemplate {
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  const char* caption;
  const char* fontName;  // with DS_SETFONT
  WORD pointSize;
  const DialogItemTemplate* items;
  std::size_t itemCount;
};

HWND CreateDialogIndirectParamA(HINSTANCE hInstance, const DialogTemplate* lpTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Runs the dialog's own loop until EndDialog; loops of nested dialogs nest.
INT_PTR DialogBoxIndirectParamA(HINSTANCE hInstance, const DialogTemplate* lpTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam);
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
LRESULT DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Enter, Escape and Tab for a dialog: TRUE when the message was handled.
BOOL IsDialogMessageA(HWND hDlg, LPMSG lpMsg);
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
LONG GetDialogBaseUnits();
inline BOOL IsDialogMessage(HWND d, LPMSG m) { return IsDialogMessageA(d, m); }

// Message boxes and the file dialog are answered by the machine's answerer
// and recorded.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
inline int MessageBox(HWND h, LPCSTR t, LPCSTR c, UINT u) { return MessageBoxA(h, t, c, u); }

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of NUL-ended texts, ended by an empty one
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;  // the initial name in, the chosen path out
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPVOID lpfnHook;
  LPCSTR lpTemplateName;
};
BOOL GetOpenFileNameA(OPENFILENAMEA* lpofn);
inline BOOL GetOpenFileName(OPENFILENAMEA* o) { return GetOpenFileNameA(o); }

// Recorded; nothing is started on the host. ShellExecute's result above 32
// is success.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        int nShowCmd);
BOOL WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);

// Property sheets.
struct PROPSHEETPAGEA;
using LPFNPSPCALLBACKA = UINT(CALLBACK*)(HWND, UINT, PROPSHEETPAGEA*);
struct PROPSHEETPAGEA {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  const DialogTemplate* pResource;  // PSP_DLGINDIRECT
  HICON hIcon;
  LPCSTR pszTitle;  // PSP_USETITLE
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKA pfnCallback;
  UINT* pcRefParent;
};
struct _PSP;
using HPROPSHEETPAGE = _PSP*;
#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USETITLE 0x00000008
#define PSP_HASHELP 0x00000020

// Called with PSCB_INITIALIZED once the sheet's window exists, before its
// first page is shown.
using PFNPROPSHEETCALLBACK = int(CALLBACK*)(HWND, UINT, LPARAM);
#define PSCB_INITIALIZED 1

struct PROPSHEETHEADERA {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  HICON hIcon;
  LPCSTR pszCaption;
  UINT nPages;
  UINT nStartPage;
  const PROPSHEETPAGEA* ppsp;  // PSH_PROPSHEETPAGE
  HPROPSHEETPAGE* phpage;      // otherwise
  PFNPROPSHEETCALLBACK pfnCallback;  // PSH_USECALLBACK
};
#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_MODELESS 0x00000400

struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
};
#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_PRESSBUTTON (WM_USER + 112)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSBTN_OK 1
#define PSBTN_CANCEL 5
#define PSBTN_APPLYNOW 4
// The sheet's Apply button; OK, Cancel and Help keep their usual ids.
#define ID_APPLY_NOW 0x3021
#define ID_PROPSHEET_TAB 0x3020

HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* lppsp);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE hPage);
// Modal: 1 after OK (every page applied), 0 after Cancel; modeless: the
// sheet's window.
INT_PTR PropertySheetA(const PROPSHEETHEADERA* lppsph);
inline HPROPSHEETPAGE CreatePropertySheetPage(const PROPSHEETPAGEA* p) { return CreatePropertySheetPageA(p); }
inline INT_PTR PropertySheet(const PROPSHEETHEADERA* h) { return PropertySheetA(h); }
