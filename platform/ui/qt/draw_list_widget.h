// An owner-drawn control: paints the draw list the program recorded for it.
#pragma once

#include <QImage>
#include <QWidget>

#include "ui/gdi_objects.h"
#include "ui/winuser.h"

namespace ui::qt {

// A bitmap or icon of the model as an image; pixels of `leftOut`
// (0x00RRGGBB) when `transparentColour`, and those under an icon's mask,
// become transparent.
QImage ImageOf(const BitmapData& bitmap, bool transparentColour = false, DWORD leftOut = 0);

class DrawListWidget : public QWidget {
 public:
  DrawListWidget(HWND control, QWidget* parent) : QWidget(parent), control_(control) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HWND control_;
};

}  // namespace ui::qt
