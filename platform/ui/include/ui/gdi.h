// Device contexts, fonts, bitmaps and palettes for owner drawing. Headless,
// what is drawn on a window is recorded in its draw list.
#pragma once

#include "ui/winuser.h"

// Fonts, bitmaps and palettes are aliases of one pointer type, so the compiler accepts one in
// place of another and functions cannot be overloaded on them.
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HPALETTE = HGDIOBJ;

#define LF_FACESIZE 32
// A negative lfHeight asks for a character height, a positive one for a cell height that includes
// the internal leading. The face name has room for 31 characters and the NUL.
struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};
#define FW_NORMAL 400
#define FW_BOLD 700

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
// The one-element array stands for palNumEntries entries, so the caller allocates the rest behind
// the structure: 256 entries need 8 + 255 * 4 = 1028 bytes.
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};

#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define BITSPIXEL 12
#define RASTERCAPS 38
#define RC_PALETTE 0x0100
#define SIZEPALETTE 104

#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define TRANSPARENT 1
#define OPAQUE 2

HDC GetDC(HWND hWnd);
// Pairs with GetDC, whereas a context from CreateCompatibleDC ends with DeleteDC.
int ReleaseDC(HWND hWnd, HDC hDC);
// The window's draw list starts afresh with each paint.
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int GetDeviceCaps(HDC hdc, int index);
// Returns the object that was selected before. Callers keep it and select it again before they
// delete their own object or the context, since an object should not be deleted while selected.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
BOOL DeleteObject(HGDIOBJ ho);
// The handle's kind decides what pv must point to: a LOGFONTA for a font, a BITMAP for a bitmap.
// The untyped pointer lets a mismatch compile, so c should be the size of the matching structure.
int GetObjectA(HGDIOBJ h, int c, LPVOID pv);

HFONT CreateFontIndirectA(const LOGFONTA* lplf);
// A bitmap of 32-bit pixels (0x00RRGGBB), top row first; `bits` may be null.
HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
HPALETTE CreatePalette(const LOGPALETTE* plpal);
HPALETTE SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
UINT RealizePalette(HDC hdc);

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
// Copies leaving out the pixels of colour `crTransparent`.
BOOL TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc, int xoriginSrc,
                    int yoriginSrc, int wSrc, int hSrc, UINT crTransparent);
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
// The length comes from c, so the text needs no closing NUL.
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
COLORREF SetTextColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
inline HFONT CreateFontIndirect(const LOGFONTA* f) { return CreateFontIndirectA(f); }
inline BOOL TextOut(HDC h, int x, int y, LPCSTR s, int c) { return TextOutA(h, x, y, s, c); }
inline int GetObject(HGDIOBJ h, int c, LPVOID pv) { return GetObjectA(h, c, pv); }
