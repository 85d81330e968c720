// What a dialog window keeps: its procedure, whether it ended and with which
// result, and its default button.
#pragma once

#include "ui/dialogs.h"
#include "window_model.h"

namespace ui {

struct DialogState : ControlState {
  DLGPROC proc = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  WORD defaultId = IDOK;
};

// Dialog units of the templates' font in pixels: x * 6 / 4, y * 13 / 8.
inline constexpr int kDialogBaseX = 6;
inline constexpr int kDialogBaseY = 13;
RECT DialogUnitsToPixels(short x, short y, short cx, short cy);

// Runs the calling thread's loop for `dialog` until it ends (or WM_QUIT
// comes, which is posted again for the outer loop).
void RunModalLoop(HWND dialog);
// Shows a created dialog modally over its disabled owner, runs its loop,
// destroys it and returns its result.
INT_PTR RunModalDialog(HWND dialog, HWND owner);

}  // namespace ui
