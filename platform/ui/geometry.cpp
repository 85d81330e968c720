/*
 * Works out where a window's client area begins and where the window lies on the screen, and
 * answers the metric and rectangle calls. ScreenRectOf calls itself up the parent chain and adds
 * each parent's ClientInsets, because a child's stored rectangle is relative to its parent's
 * client area. Frame sizes stand both in the constants and as literals in GetSystemMetrics, so a
 * change to one needs the other.
 */
#include "geometry.h"

namespace ui {

namespace {
constexpr int kCaptionHeight = 18;
constexpr int kMenuHeight = 19;
constexpr int kSizingFrame = 4;
constexpr int kDialogFrame = 3;
}  // namespace

RECT ClientInsets(const Window& window) {
  int frame = 0;
  if ((window.style & WS_THICKFRAME) != 0) {
    frame = kSizingFrame;
  } else if ((window.style & (WS_CAPTION | WS_DLGFRAME)) != 0 || (window.exStyle & WS_EX_DLGMODALFRAME) != 0) {
    frame = kDialogFrame;
  } else if ((window.style & WS_BORDER) != 0 || (window.exStyle & WS_EX_CLIENTEDGE) != 0) {
    frame = 1;
  }
  int top = frame;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain border adds no
  // caption. A sizable top-level window with caption and menu gets 4 + 18 + 19 = 41.
  if ((window.style & WS_CAPTION) == WS_CAPTION) top += kCaptionHeight;
  if (window.menu != nullptr && (window.style & WS_CHILD) == 0) top += kMenuHeight;
  return RECT{frame, top, frame, frame};
}

RECT ScreenRectOf(const Window& window) {
  RECT rect = window.rect;
  if ((window.style & WS_CHILD) == 0 || window.parent == nullptr) return rect;
  const Window* parent = FindWindowRecord(window.parent);
  if (parent == nullptr) return rect;
  const RECT parentRect = ScreenRectOf(*parent);
  const RECT insets = ClientInsets(*parent);
  const LONG dx = parentRect.left + insets.left;
  const LONG dy = parentRect.top + insets.top;
  return RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

}  // namespace ui

int GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXSCREEN: return ui::kScreenWidth;
    case SM_CYSCREEN: return ui::kScreenHeight;
    case SM_CXVSCROLL: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CYMENU: return 19;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
  }
}

BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (lprc == nullptr) return FALSE;
  *lprc = RECT{xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL OffsetRect(LPRECT lprc, int dx, int dy) {
  if (lprc == nullptr) return FALSE;
  lprc->left += dx;
  lprc->right += dx;
  lprc->top += dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL PtInRect(const RECT* lprc, POINT pt) {
  // The right and bottom edges lie outside, so adjoining rectangles never share a point and an
  // empty one contains none.
  return lprc != nullptr && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}
