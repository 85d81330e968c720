// GDI objects and device contexts. A window's device context appends what is
// drawn to the window's draw list; a memory context only holds the bitmap a
// blit takes its pixels from.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "owner_draw.h"
#include "ui/gdi.h"
#include "ui/gdi_objects.h"
#include "ui/resources.h"
#include "window_model.h"

namespace ui {
namespace {

// Keeps GDI objects and device contexts in two tables behind one mutex, and records drawing as
// operations instead of producing pixels. Handles are table keys: a call looks its handle up, and
// an unknown or deleted one is simply not found. Drawing functions combine their arguments with
// the context's state into a DrawOp, which Record appends to the window's draw list. BeginPaint
// and PaintOwnerDrawn empty that list first, so it starts afresh with a new paint. The lock covers
// only the table access, so an object must not be deleted while another call still uses the
// pointer it found.
struct FontData {
  LOGFONTA font;
};
struct PaletteData {
  std::vector<PALETTEENTRY> entries;
};
struct BrushData {
  COLORREF color;
};
using GdiObject = std::variant<FontData, BitmapData, PaletteData, BrushData>;

// Selected objects are held as handles and not owned. Deleting one leaves its handle here, and
// later lookups of it fail.
struct DeviceContext {
  HWND window = nullptr;  // null for a memory context
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  HPALETTE palette = nullptr;
  COLORREF textColor = 0;
  int bkMode = OPAQUE;
};

// Objects and contexts draw their keys from the same counter, so a handle of one kind is not found
// in the other's table.
struct GdiTables {
  std::mutex mutex;
  std::map<std::uintptr_t, std::unique_ptr<GdiObject>> objects;
  std::map<std::uintptr_t, std::unique_ptr<DeviceContext>> contexts;
  std::uintptr_t next = 0x30010;
};

GdiTables& G() {
  static GdiTables tables;
  return tables;
}

std::uintptr_t Key(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

HGDIOBJ AddObject(GdiObject object) {
  std::lock_guard lock(G().mutex);
  const std::uintptr_t key = G().next;
  // Keys only count upwards and are not given out again after a deletion, so a stale handle does
  // not reach a newer object.
  G().next += 2;
  G().objects.emplace(key, std::make_unique<GdiObject>(std::move(object)));
  return reinterpret_cast<HGDIOBJ>(key);
}

// The lock ends on return, and the pointer stays valid until DeleteObject erases the entry. Adding
// other objects does not move it. A null handle is key 0, which lies below the first key and is
// not found.
GdiObject* FindObject(const void* handle) {
  std::lock_guard lock(G().mutex);
  auto found = G().objects.find(Key(handle));
  return found != G().objects.end() ? found->second.get() : nullptr;
}

HDC AddContext(HWND window) {
  std::lock_guard lock(G().mutex);
  const std::uintptr_t key = G().next;
  G().next += 2;
  auto context = std::make_unique<DeviceContext>();
  context->window = window;
  G().contexts.emplace(key, std::move(context));
  return reinterpret_cast<HDC>(key);
}

DeviceContext* FindContext(HDC hdc) {
  std::lock_guard lock(G().mutex);
  auto found = G().contexts.find(Key(hdc));
  return found != G().contexts.end() ? found->second.get() : nullptr;
}

// Appends to the draw list of the context's window; memory contexts keep no
// list.
void Record(HDC hdc, DrawOp op) {
  DeviceContext* context = FindContext(hdc);
  // Drawing to a memory context, or to a window whose record is gone, is dropped silently.
  if (context == nullptr || context->window == nullptr) return;
  if (Window* window = FindWindowRecord(context->window)) window->drawList.push_back(std::move(op));
}

}  // namespace

HBITMAP AddBitmap(BitmapData bitmap) { return AddObject(std::move(bitmap)); }

const BitmapData* FindBitmap(std::uintptr_t handle) {
  GdiObject* object = FindObject(reinterpret_cast<const void*>(handle));
  // A handle of another kind, such as a font, gives null just as an unknown one does.
  return object != nullptr ? std::get_if<BitmapData>(object) : nullptr;
}

// Has the parent draw the control: the old list is emptied, then WM_DRAWITEM goes out with a
// temporary context whose drawing lands in the control's own list. Without a parent nothing
// happens, and the old list stays.
void PaintOwnerDrawn(HWND control, UINT controlType) {
  Window* window = FindWindowRecord(control);
  if (window == nullptr || window->parent == nullptr) return;
  window->drawList.clear();
  HDC hdc = AddContext(control);
  DRAWITEMSTRUCT item{};
  item.CtlType = controlType;
  item.CtlID = static_cast<UINT>(window->id);
  item.itemAction = ODA_DRAWENTIRE;
  item.hwndItem = control;
  item.hDC = hdc;
  GetClientRect(control, &item.rcItem);
  // The parent handles this before the call returns, so `item` can live on the stack. G().mutex
  // must not be held here: it is not recursive, and the parent's drawing calls lock it.
  SendMessageA(window->parent, WM_DRAWITEM, static_cast<WPARAM>(window->id), reinterpret_cast<LPARAM>(&item));
  // From here on, a context handle the parent has kept finds nothing.
  DeleteDC(hdc);
}

}  // namespace ui

using ui::DrawKind;
using ui::DrawOp;

namespace {
DrawOp NewOp(DrawKind kind, RECT target) {
  DrawOp op;
  op.kind = kind;
  op.target = target;
  return op;
}
}  // namespace

// Leaves the draw list as it is, unlike BeginPaint, so drawing is added to what the window already
// shows. With a null window the context acts like a memory context.
HDC GetDC(HWND hWnd) { return ui::AddContext(hWnd); }
int ReleaseDC(HWND, HDC hDC) { return DeleteDC(hDC); }

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint) {
  if (ui::Window* window = ui::FindWindowRecord(hWnd)) window->drawList.clear();
  HDC hdc = ui::AddContext(hWnd);
  if (lpPaint != nullptr) {
    *lpPaint = PAINTSTRUCT{};
    lpPaint->hdc = hdc;
    // The whole client area is reported as needing paint, which fits the list having been emptied
    // above.
    GetClientRect(hWnd, &lpPaint->rcPaint);
  }
  return hdc;
}

// The context to delete is taken from the structure BeginPaint filled, so the program must pass
// that one back.
BOOL EndPaint(HWND, const PAINTSTRUCT* lpPaint) { return lpPaint != nullptr ? DeleteDC(lpPaint->hdc) : FALSE; }

// The null window marks a memory context, whatever context was passed in.
HDC CreateCompatibleDC(HDC) { return ui::AddContext(nullptr); }

// Removes only the context; objects selected into it stay until DeleteObject. A second call for
// the same handle returns FALSE.
BOOL DeleteDC(HDC hdc) {
  std::lock_guard lock(ui::G().mutex);
  return ui::G().contexts.erase(ui::Key(hdc)) != 0 ? TRUE : FALSE;
}

// Describes a 256-colour palette display at 96 dots per inch, whatever the context. The last three
// values belong together: 8 bits per pixel, palette support and 256 entries.
int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return 8;
    case RASTERCAPS: return RC_PALETTE;
    case SIZEPALETTE: return 256;
    default: return 0;
  }
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  ui::DeviceContext* context = ui::FindContext(hdc);
  ui::GdiObject* object = ui::FindObject(h);
  if (context == nullptr || object == nullptr) return nullptr;
  HGDIOBJ* slot = nullptr;
  if (std::holds_alternative<ui::FontData>(*object)) slot = &context->font;
  if (std::holds_alternative<ui::BitmapData>(*object)) slot = &context->bitmap;
  // Only fonts and bitmaps are selected here. Palettes go through SelectPalette, and FillRect is
  // given its brush directly, so both of those give null.
  if (slot == nullptr) return nullptr;
  HGDIOBJ previous = *slot;
  *slot = h;
  // The platform hands back a stock object for the first selection; a
  // program selects it back before deleting its own, which any non-null
  // value allows.
  return previous != nullptr ? previous : h;
}

// Does not look whether a context still has the object selected. Such a context then behaves as if
// nothing were selected: TextOutA records no font, and GetDIBColorTable returns 0.
BOOL DeleteObject(HGDIOBJ ho) {
  std::lock_guard lock(ui::G().mutex);
  return ui::G().objects.erase(ui::Key(ho)) != 0 ? TRUE : FALSE;
}

int GetObjectA(HGDIOBJ h, int c, LPVOID pv) {
  ui::GdiObject* object = ui::FindObject(h);
  if (object == nullptr) return 0;
  if (auto* bitmap = std::get_if<ui::BitmapData>(object)) {
    // A null buffer asks for the size needed. A buffer that is too small gets nothing, and the
    // result is 0.
    if (pv == nullptr) return sizeof(BITMAP);
    if (c < static_cast<int>(sizeof(BITMAP))) return 0;
    const WORD bits = bitmap->bitsPerPixel;
    // Rows are rounded up to four bytes: 10 pixels of 24 bits are 240 bits, so (240 + 31) / 32 = 8
    // units, 32 bytes.
    const LONG widthBytes = ((bitmap->width * bits + 31) / 32) * 4;
    BITMAP info{0, bitmap->width, bitmap->height, widthBytes, 1, bits, nullptr};
    std::memcpy(pv, &info, sizeof info);
    return sizeof(BITMAP);
  }
  if (auto* font = std::get_if<ui::FontData>(object)) {
    if (pv == nullptr) return sizeof(LOGFONTA);
    if (c < static_cast<int>(sizeof(LOGFONTA))) return 0;
    std::memcpy(pv, &font->font, sizeof(LOGFONTA));
    return sizeof(LOGFONTA);
  }
  return 0;
}

UINT GetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, RGBQUAD* prgbq) {
  const ui::DeviceContext* context = ui::FindContext(hdc);
  if (context == nullptr || prgbq == nullptr) return 0;
  const ui::BitmapData* bitmap = ui::FindBitmap(ui::Key(context->bitmap));
  if (bitmap == nullptr || iStart >= bitmap->colorTable.size()) return 0;
  // The check above keeps this subtraction from wrapping. With 16 colours, a start of 10 and 20
  // requested, 6 are copied.
  const UINT copied = std::min<UINT>(cEntries, static_cast<UINT>(bitmap->colorTable.size()) - iStart);
  for (UINT i = 0; i < copied; ++i) {
    const DWORD color = bitmap->colorTable[iStart + i];
    // Table entries are 0x00RRGGBB, so the lowest byte is blue, the first member of RGBQUAD.
    prgbq[i] = RGBQUAD{static_cast<BYTE>(color), static_cast<BYTE>(color >> 8), static_cast<BYTE>(color >> 16), 0};
  }
  return copied;
}

HFONT CreateFontIndirectA(const LOGFONTA* lplf) {
  if (lplf == nullptr) return nullptr;
  ui::FontData font{*lplf};
  // The caller's name may fill the whole array. TextOutA later reads it as a C string, so it has
  // to end inside the array.
  font.font.lfFaceName[LF_FACESIZE - 1] = '\0';
  return ui::AddObject(font);
}

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT, UINT, const void* lpBits) {
  if (nWidth <= 0 || nHeight <= 0 || nWidth > 4096 || nHeight > 4096) return nullptr;
  ui::BitmapData bitmap;
  bitmap.width = nWidth;
  bitmap.height = nHeight;
  bitmap.pixels.assign(static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight), 0);
  // The planes and bit count arguments are ignored, and one DWORD is read per pixel. The caller's
  // buffer must therefore hold nWidth * nHeight * 4 bytes. Without a buffer the pixels stay 0.
  if (lpBits != nullptr) std::memcpy(bitmap.pixels.data(), lpBits, bitmap.pixels.size() * sizeof(DWORD));
  return ui::AddObject(std::move(bitmap));
}

HPALETTE CreatePalette(const LOGPALETTE* plpal) {
  if (plpal == nullptr || plpal->palNumEntries == 0) return nullptr;
  ui::PaletteData palette;
  // The entries follow the structure in memory, so the caller must have allocated palNumEntries of
  // them.
  palette.entries.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
  return ui::AddObject(std::move(palette));
}

HPALETTE SelectPalette(HDC hdc, HPALETTE hPal, BOOL) {
  ui::DeviceContext* context = ui::FindContext(hdc);
  if (context == nullptr) return nullptr;
  HPALETTE previous = context->palette;
  // The handle is stored unchecked; RealizePalette finds out whether it names a palette.
  context->palette = hPal;
  return previous != nullptr ? previous : hPal;
}

UINT RealizePalette(HDC hdc) {
  ui::DeviceContext* context = ui::FindContext(hdc);
  if (context == nullptr || context->palette == nullptr) return 0;
  // get_if accepts a null pointer, so a deleted palette and a handle of another kind both end in
  // 0.
  auto* palette = std::get_if<ui::PaletteData>(ui::FindObject(context->palette));
  return palette != nullptr ? static_cast<UINT>(palette->entries.size()) : 0;
}

namespace {
std::uintptr_t SourceBitmap(HDC hdcSrc) {
  ui::DeviceContext* source = ui::FindContext(hdcSrc);
  return source != nullptr ? ui::Key(source->bitmap) : 0;
}
}  // namespace

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  if (ui::FindContext(hdc) == nullptr) return FALSE;
  DrawOp op = NewOp(DrawKind::Blit, RECT{x, y, x + cx, y + cy});
  // The operation keeps the bitmap's handle and not its pixels, so the bitmap must still exist
  // when the list is read. An unknown source context gives 0, and the blit is recorded all the
  // same.
  op.bitmap = SourceBitmap(hdcSrc);
  op.source = RECT{x1, y1, x1 + cx, y1 + cy};
  op.rop = rop;
  ui::Record(hdc, std::move(op));
  return TRUE;
}

BOOL TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc, int xoriginSrc,
                    int yoriginSrc, int wSrc, int hSrc, UINT crTransparent) {
  // Unlike BitBlt, this needs a source context as well.
  if (ui::FindContext(hdcDest) == nullptr || ui::FindContext(hdcSrc) == nullptr) return FALSE;
  DrawOp op = NewOp(DrawKind::TransparentBlit, RECT{xoriginDest, yoriginDest, xoriginDest + wDest, yoriginDest + hDest});
  op.bitmap = SourceBitmap(hdcSrc);
  // Source and target sizes are recorded separately and may differ.
  op.source = RECT{xoriginSrc, yoriginSrc, xoriginSrc + wSrc, yoriginSrc + hSrc};
  op.color = crTransparent;
  op.rop = SRCCOPY;
  ui::Record(hdcDest, std::move(op));
  return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color) { return reinterpret_cast<HBRUSH>(ui::AddObject(ui::BrushData{color})); }

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  auto* brush = std::get_if<ui::BrushData>(ui::FindObject(hbr));
  if (lprc == nullptr || brush == nullptr) return 0;
  DrawOp op = NewOp(DrawKind::FillRect, *lprc);
  // The colour is copied, so the program may delete the brush right after the call.
  op.color = brush->color;
  ui::Record(hDC, std::move(op));
  return 1;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  ui::DeviceContext* context = ui::FindContext(hdc);
  if (context == nullptr || lpString == nullptr || c < 0) return FALSE;
  // Text is not measured here: the rectangle is empty and carries only the position.
  DrawOp op = NewOp(DrawKind::Text, RECT{x, y, x, y});
  // Takes exactly `c` bytes, so the string needs no terminator but must be at least that long.
  op.text.assign(lpString, static_cast<std::size_t>(c));
  op.color = context->textColor;
  // Colour and font are copied as they are now, and later changes to the context do not touch this
  // text. Without a usable font the two fields keep their defaults.
  if (auto* font = std::get_if<ui::FontData>(ui::FindObject(context->font))) {
    op.fontFace = font->font.lfFaceName;
    op.fontHeight = font->font.lfHeight;
  }
  ui::Record(hdc, std::move(op));
  return TRUE;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  ui::DeviceContext* context = ui::FindContext(hdc);
  // The platform's CLR_INVALID, which differs from 0x00BBGGRR colours by its set high byte.
  if (context == nullptr) return 0xFFFFFFFF;
  const COLORREF previous = context->textColor;
  context->textColor = color;
  return previous;
}

int SetBkMode(HDC hdc, int mode) {
  ui::DeviceContext* context = ui::FindContext(hdc);
  if (context == nullptr) return 0;
  const int previous = context->bkMode;
  context->bkMode = mode;
  return previous;
}

BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
  if (ui::FindContext(hDC) == nullptr || hIcon == nullptr) return FALSE;
  // The target is 32 by 32 whatever the icon's own size, which matches the image ParseIconFile
  // prefers.
  DrawOp op = NewOp(DrawKind::Icon, RECT{X, Y, X + 32, Y + 32});
  op.bitmap = ui::Key(hIcon);
  ui::Record(hDC, std::move(op));
  return TRUE;
}
