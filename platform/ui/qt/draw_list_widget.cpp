// Painting a recorded draw list: fills, texts, blits (a colour left out for
// the transparent ones) and icons with their masks.
#include "draw_list_widget.h"

#include <QFont>
#include <QPainter>

#include "ui/automation.h"
#include "ui_qt/renderer.h"

namespace ui::qt {
namespace {

// A COLORREF holds red in its lowest byte: 0x000000FF becomes QColor(255, 0, 0).
QColor ColorOf(COLORREF color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// The right and bottom of a RECT lie just outside it, so the differences are the width and height:
// left 10 and right 90 give 80.
QRect RectOf(const RECT& rect) { return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top); }

// Swaps red and blue to match the 0x00RRGGBB pixels of a bitmap, so that ImageOf can compare them:
// 0x00FF8040 becomes 0x004080FF.
DWORD RgbOf(COLORREF color) { return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF); }

}  // namespace

QImage ImageOf(const BitmapData& bitmap, bool transparentColour, DWORD leftOut) {
  QImage image(bitmap.width, bitmap.height, QImage::Format_ARGB32);
  for (LONG y = 0; y < bitmap.height; ++y) {
    for (LONG x = 0; x < bitmap.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) +
                             static_cast<std::size_t>(x);
      const DWORD pixel = bitmap.pixels[at];
      // The mask is empty for a bitmap without one, so its size is checked before it is indexed.
      const bool clear = (transparentColour && pixel == leftOut) || (!bitmap.transparent.empty() && bitmap.transparent[at]);
      // Cleared pixels become 0, fully transparent. The others get full alpha, since 0x004080FF
      // would otherwise be invisible in an ARGB image.
      image.setPixel(static_cast<int>(x), static_cast<int>(y), clear ? 0u : (0xFF000000u | pixel));
    }
  }
  return image;
}

// Replays the operations in recorded order, so later ones cover earlier ones.
void DrawListWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (const DrawOp& op : automation::DrawListOf(control_)) {
    switch (op.kind) {
      case DrawKind::FillRect:
        painter.fillRect(RectOf(op.target), ColorOf(op.color));
        break;
      case DrawKind::Text: {
        QFont font(FromAnsi(op.fontFace));
        // Qt wants a positive pixel size, so a height of -11 becomes 11; 0 keeps Qt's default
        // size.
        if (op.fontHeight != 0) font.setPixelSize(op.fontHeight < 0 ? -op.fontHeight : op.fontHeight);
        painter.setFont(font);
        painter.setPen(ColorOf(op.color));
        painter.drawText(RectOf(op.target), Qt::AlignLeft | Qt::AlignTop, FromAnsi(op.text));
        break;
      }
      case DrawKind::Blit:
      case DrawKind::TransparentBlit:
      case DrawKind::Icon: {
        const BitmapData* bitmap = FindBitmap(op.bitmap);
        // An operation whose bitmap cannot be found is skipped and the rest are still painted.
        if (bitmap == nullptr) break;
        const QImage image = ImageOf(*bitmap, op.kind == DrawKind::TransparentBlit, RgbOf(op.color));
        // An icon is drawn whole, a blit only from its source rectangle; drawImage scales either
        // to the target.
        const QRect source = op.kind == DrawKind::Icon ? image.rect() : RectOf(op.source);
        painter.drawImage(RectOf(op.target), image, source);
        break;
      }
    }
  }
}

}  // namespace ui::qt
