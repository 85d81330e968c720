// The Qt 6 renderer: a model window shown as Qt widgets. Each control
// becomes the widget of its kind, placed where the model places it, with its
// control id as its object name; what the user does goes back to the model
// as the input the real control gets.
#pragma once

#include <memory>
#include <string_view>

#include <QString>
#include <QWidget>

#include "ui/winuser.h"

namespace ui::qt {

// Bytes of the machine's ANSI code page (1252) as text.
QString FromAnsi(std::string_view text);

// A top-level window and its controls as one widget tree (not shown).
std::unique_ptr<QWidget> RenderWindow(HWND window);

// Brings a rendered tree up to the model's state: texts, checks, enabled
// and visible flags, items, selections, rows and draw lists.
void SyncWindow(QWidget* rendered, HWND window);

}  // namespace ui::qt
