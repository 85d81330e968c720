// Device-independent bitmaps and icon files, as module resources hold them:
// a BITMAPINFOHEADER (or a later, longer header), the colour table and the
// rows, bottom row first unless the height is negative, each row padded to
// four bytes. Uncompressed 1, 4, 8, 24 and 32 bits per pixel.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "ui/gdi_objects.h"

namespace ui {

// Nothing for bytes that are not such a bitmap or do not hold all its rows.
// `iconImage` reads the image of an icon: the header's height counts the colour
// rows and the mask rows below them.
std::optional<BitmapData> ParseDib(std::span<const BYTE> bytes, bool iconImage = false);

// The image of an icon file to show: 32 by 32 when present, else the first.
std::optional<BitmapData> ParseIconFile(std::span<const BYTE> bytes);

}  // namespace ui
