/*
 * Keeps menus in a process-wide table and hands out integer handles to them, so a handle is looked
 * up on use and an unknown one simply finds nothing. The Win32 menu functions at the bottom turn a
 * handle into a menu, and where they need one item go through FindItem, which picks it by position
 * or by command id. The table's mutex guards lookup, insertion and erasure, not the items of a
 * menu. A popup is a menu of its own, linked by the handle stored in its parent's item.
 */
#include <map>
#include <memory>
#include <mutex>

#include "menu_model.h"
#include "ui/controls.h"
#include "window_model.h"

namespace ui {
namespace {

struct MenuTable {
  std::mutex mutex;
  std::map<std::uintptr_t, std::unique_ptr<Menu>> menus;
  // Counts upward and is never taken back, so a destroyed menu's handle is not given to a later
  // one: 0x20010, then 0x20012.
  std::uintptr_t next = 0x20010;
};

MenuTable& Menus() {
  static MenuTable table;
  return table;
}

HMENU NewMenu() {
  std::lock_guard lock(Menus().mutex);
  const std::uintptr_t key = Menus().next;
  Menus().next += 2;
  Menus().menus.emplace(key, std::make_unique<Menu>());
  return reinterpret_cast<HMENU>(key);
}

MenuItem* FindItem(HMENU menu, UINT id, UINT flags) {
  Menu* m = FindMenu(menu);
  if (m == nullptr) return nullptr;
  // A position counts only the direct items of this menu, while a command id is also searched for
  // inside its popups.
  if ((flags & MF_BYPOSITION) != 0) return id < m->items.size() ? &m->items[id] : nullptr;
  return FindMenuCommand(menu, id);
}

}  // namespace

Menu* FindMenu(HMENU handle) {
  std::lock_guard lock(Menus().mutex);
  auto found = Menus().menus.find(reinterpret_cast<std::uintptr_t>(handle));
  // The lock ends on return, so the pointer holds only until DestroyMenu erases the entry.
  return found != Menus().menus.end() ? found->second.get() : nullptr;
}

MenuItem* FindMenuCommand(HMENU menu, UINT_PTR id) {
  Menu* m = FindMenu(menu);
  if (m == nullptr) return nullptr;
  for (MenuItem& item : m->items) {
    if ((item.flags & MF_POPUP) != 0) {
      // A popup is searched in place, before the items after it, and its own id is not compared; a
      // failed search moves on to the next item.
      if (MenuItem* inner = FindMenuCommand(item.popup, id)) return inner;
    } else if ((item.flags & MF_SEPARATOR) == 0 && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace ui

HMENU CreateMenu() { return ui::NewMenu(); }
HMENU CreatePopupMenu() { return ui::NewMenu(); }

BOOL DestroyMenu(HMENU hMenu) {
  ui::Menu* menu = ui::FindMenu(hMenu);
  if (menu == nullptr) return FALSE;
  for (const ui::MenuItem& item : menu->items) {
    if ((item.flags & MF_POPUP) != 0) DestroyMenu(item.popup);
  }
  // Locked only after the popups are gone: the recursive calls and FindMenu take the same mutex,
  // which is not recursive.
  std::lock_guard lock(ui::Menus().mutex);
  ui::Menus().menus.erase(reinterpret_cast<std::uintptr_t>(hMenu));
  return TRUE;
}

BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  ui::Menu* menu = ui::FindMenu(hMenu);
  if (menu == nullptr) return FALSE;
  ui::MenuItem item;
  item.flags = uFlags;
  if ((uFlags & MF_POPUP) != 0) {
    // With MF_POPUP the id argument carries the popup's handle.
    item.popup = reinterpret_cast<HMENU>(uIDNewItem);
  } else {
    item.id = uIDNewItem;
  }
  if ((uFlags & MF_SEPARATOR) == 0 && lpNewItem != nullptr) item.text = lpNewItem;
  // The vector may move its items as it grows, so a MenuItem pointer found earlier must not be
  // used after an append.
  menu->items.push_back(std::move(item));
  return TRUE;
}

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
  ui::MenuItem* item = ui::FindItem(hMenu, uIDCheckItem, uCheck);
  if (item == nullptr) return static_cast<DWORD>(-1);
  const DWORD previous = item->flags & MF_CHECKED;
  // uCheck holds both the lookup mode and the new mark; only the MF_CHECKED bit is copied, so
  // MF_BYPOSITION never ends up in the item.
  item->flags = (item->flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
  return previous;
}

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  ui::MenuItem* item = ui::FindItem(hMenu, uIDEnableItem, uEnable);
  // -1 means no such item, since 0 already means that the item was enabled.
  if (item == nullptr) return -1;
  const BOOL previous = static_cast<BOOL>(item->flags & (MF_GRAYED | MF_DISABLED));
  item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
  ui::MenuItem* item = ui::FindItem(hMenu, uId, uFlags);
  return item != nullptr ? item->flags : static_cast<UINT>(-1);
}

int GetMenuItemCount(HMENU hMenu) {
  ui::Menu* menu = ui::FindMenu(hMenu);
  return menu != nullptr ? static_cast<int>(menu->items.size()) : -1;
}

HMENU GetSubMenu(HMENU hMenu, int nPos) {
  ui::Menu* menu = ui::FindMenu(hMenu);
  if (menu == nullptr || nPos < 0 || static_cast<std::size_t>(nPos) >= menu->items.size()) return nullptr;
  return menu->items[static_cast<std::size_t>(nPos)].popup;
}

UINT GetMenuItemID(HMENU hMenu, int nPos) {
  ui::MenuItem* item = nPos >= 0 ? ui::FindItem(hMenu, static_cast<UINT>(nPos), MF_BYPOSITION) : nullptr;
  return item != nullptr && (item->flags & MF_POPUP) == 0 ? static_cast<UINT>(item->id) : static_cast<UINT>(-1);
}

int GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags) {
  ui::MenuItem* item = ui::FindItem(hMenu, uIDItem, flags);
  if (item == nullptr) {
    if (lpString != nullptr && cchMax > 0) lpString[0] = '\0';
    return 0;
  }
  // Without a usable buffer the call is a length query, not counting a terminator.
  if (lpString == nullptr || cchMax <= 0) return static_cast<int>(item->text.size());
  return ui::CopyTextOut(item->text, lpString, cchMax);
}

BOOL SetMenu(HWND hWnd, HMENU hMenu) {
  ui::Window* window = ui::FindWindowRecord(hWnd);
  if (window == nullptr || (window->style & WS_CHILD) != 0) return FALSE;
  window->menu = hMenu;
  return TRUE;
}

HMENU GetMenu(HWND hWnd) {
  ui::Window* window = ui::FindWindowRecord(hWnd);
  return window != nullptr ? window->menu : nullptr;
}

BOOL DrawMenuBar(HWND hWnd) { return ui::FindWindowRecord(hWnd) != nullptr ? TRUE : FALSE; }
