// Window-system resources of a module: bitmaps and icons (files of the
// module's folder embedded at build time), menus and dialog templates (C++
// data of the module), found through the module's resource table in the
// user's language.
#pragma once

#include "ui/dialogs.h"
#include "ui/gdi.h"
#include "win32/resources.h"

// A menu template: a bar or popup of items; an item with `popup` opens a
// submenu, MF_SEPARATOR items have no text.
struct MenuItemTemplate {
  UINT flags;  // MF_CHECKED, MF_GRAYED, MF_SEPARATOR
  UINT id;
  const char* text;
  const MenuItemTemplate* popup;
  std::size_t popupCount;
};
struct MenuTemplate {
  const MenuItemTemplate* items;
  std::size_t itemCount;
};

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define LR_DEFAULTCOLOR 0x0000
#define LR_CREATEDIBSECTION 0x2000

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// RT_BITMAP holds a device-independent bitmap without its file header.
HBITMAP LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
// Bitmaps and icons; with LR_CREATEDIBSECTION a bitmap keeps its colour
// table for GetDIBColorTable. cx and cy are taken as the image's own size.
HANDLE LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad);
// The colour table of the bitmap selected into a memory context.
UINT GetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, RGBQUAD* prgbq);
// RT_GROUP_ICON holds the icon file; the 32 by 32 image is taken, else the first.
HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
BOOL DestroyIcon(HICON hIcon);
HMENU LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName);
// RT_DIALOG holds a DialogTemplate.
INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam);
HWND CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam);

inline HBITMAP LoadBitmap(HINSTANCE i, LPCSTR n) { return LoadBitmapA(i, n); }
inline HANDLE LoadImage(HINSTANCE i, LPCSTR n, UINT t, int cx, int cy, UINT f) { return LoadImageA(i, n, t, cx, cy, f); }
inline HICON LoadIcon(HINSTANCE i, LPCSTR n) { return LoadIconA(i, n); }
inline HMENU LoadMenu(HINSTANCE i, LPCSTR n) { return LoadMenuA(i, n); }
inline INT_PTR DialogBoxParam(HINSTANCE i, LPCSTR n, HWND p, DLGPROC f, LPARAM l) {
  return DialogBoxParamA(i, n, p, f, l);
}
inline INT_PTR DialogBox(HINSTANCE i, LPCSTR n, HWND p, DLGPROC f) { return DialogBoxParamA(i, n, p, f, 0); }
inline HWND CreateDialogParam(HINSTANCE i, LPCSTR n, HWND p, DLGPROC f, LPARAM l) {
  return CreateDialogParamA(i, n, p, f, l);
}
