// The sizes of the screen and of a window's frame, caption and menu bar, as
// the platform's classic look draws them.
#pragma once

#include "window_model.h"

namespace ui {

inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;

// The client area inside a window's rectangle, in the window's own
// coordinates (left and top are the frame's widths).
RECT ClientInsets(const Window& window);
// The window's rectangle on the screen.
RECT ScreenRectOf(const Window& window);

}  // namespace ui
