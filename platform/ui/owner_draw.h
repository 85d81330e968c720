// Owner drawing: WM_PAINT of an owner-drawn control becomes WM_DRAWITEM to
// its parent, with a device context that records into the control's draw
// list.
#pragma once

#include "ui/winuser.h"

namespace ui {

// Sends WM_DRAWITEM for `control` (of ODT_BUTTON or ODT_STATIC kind) to its
// parent; the control's draw list is what the parent drew.
void PaintOwnerDrawn(HWND control, UINT controlType);

}  // namespace ui
