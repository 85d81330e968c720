// An owner-drawn control: paints the draw list the program recorded for it.
#pragma once

#include <QWidget>

#include "ui/winuser.h"

namespace ui::qt {

class DrawListWidget : public QWidget {
 public:
  DrawListWidget(HWND control, QWidget* parent) : QWidget(parent), control_(control) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HWND control_;
};

}  // namespace ui::qt
