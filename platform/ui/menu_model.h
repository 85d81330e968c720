// Menus: items with texts, ids, check marks and grey states, and popups.
#pragma once

#include <string>
#include <vector>

#include "ui/winuser.h"

namespace ui {

struct MenuItem {
  UINT flags = 0;  // MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_POPUP, MF_SEPARATOR
  UINT_PTR id = 0;
  std::string text;
  HMENU popup = nullptr;
};

struct Menu {
  std::vector<MenuItem> items;
};

// The menu, or null; its items live until DestroyMenu.
Menu* FindMenu(HMENU handle);
// The item of a command id, searched through the popups; null when none.
MenuItem* FindMenuCommand(HMENU menu, UINT_PTR id);

}  // namespace ui
