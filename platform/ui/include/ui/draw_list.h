// What a window's painting drew, in order: headless, drawing is recorded so
// that tests can read it and the renderer can paint it.
#pragma once

#include <string>
#include <vector>

#include "ui/winuser.h"

namespace ui {

enum class DrawKind { FillRect, Text, Blit, TransparentBlit, Icon };

struct DrawOp {
  DrawKind kind = DrawKind::FillRect;
  RECT target{};
  // Blits: the source bitmap's handle value and the rectangle taken from it.
  std::uintptr_t bitmap = 0;
  RECT source{};
  // Fills and texts: the colour; a transparent blit: the colour left out.
  COLORREF color = 0;
  // Blits: the raster operation.
  DWORD rop = 0;
  std::string text;
  // Texts: the face name and height of the selected font.
  std::string fontFace;
  LONG fontHeight = 0;
};

using DrawList = std::vector<DrawOp>;

}  // namespace ui
