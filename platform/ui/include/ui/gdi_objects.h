// The objects behind GDI handles, for the renderer and the tests that read
// a bitmap's pixels or a font's face.
#pragma once

#include <string>
#include <vector>

#include "ui/gdi.h"

namespace ui {

struct BitmapData {
  LONG width = 0;
  LONG height = 0;
  std::vector<DWORD> pixels;  // 0x00RRGGBB, top row first
  // Loaded from a resource: its bits per pixel and colour table (0x00RRGGBB);
  // an icon's mask, true where the picture is transparent.
  WORD bitsPerPixel = 32;
  std::vector<DWORD> colorTable;
  std::vector<bool> transparent;
};

HBITMAP AddBitmap(BitmapData bitmap);
// The bitmap behind a handle, or null.
const BitmapData* FindBitmap(std::uintptr_t handle);

}  // namespace ui
