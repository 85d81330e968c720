// Bitmaps, icons, menus and dialogs from a module's resource table.
#include <span>

#include "dib.h"
#include "ui/gdi_objects.h"
#include "ui/resources.h"
#include "windows.h"

namespace {

// The bytes of a resource in the user's language, empty when missing.
std::span<const BYTE> ResourceBytes(HINSTANCE module, LPCSTR name, LPCSTR type) {
  HRSRC found = FindResourceA(module, name, type);
  // The empty span leaves the error set by FindResourceA for the caller to read.
  if (found == nullptr) return {};
  return {static_cast<const BYTE*>(LockResource(LoadResource(module, found))), SizeofResource(module, found)};
}

// A template of C++ data the module keeps.
template <typename Template>
const Template* TemplateOf(HINSTANCE module, LPCSTR name, LPCSTR type) {
  const std::span<const BYTE> bytes = ResourceBytes(module, name, type);
  // The resource must be exactly one Template object, as its bytes are used in place as that type.
  // A missing resource keeps its own error; only a wrong size sets a new one.
  if (bytes.size() != sizeof(Template)) {
    if (!bytes.empty()) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Points into the module's data, so it must not be used after the module is unloaded.
  return reinterpret_cast<const Template*>(bytes.data());
}

// A bitmap or icon resource read by `parse`; bytes it cannot read give
// ERROR_INVALID_DATA.
template <typename Parse>
HBITMAP ImageOf(HINSTANCE module, LPCSTR name, LPCSTR type, Parse parse) {
  const std::span<const BYTE> bytes = ResourceBytes(module, name, type);
  if (bytes.empty()) return nullptr;
  std::optional<ui::BitmapData> image = parse(bytes);
  if (!image) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return ui::AddBitmap(std::move(*image));
}

HBITMAP BitmapOf(HINSTANCE module, LPCSTR name) {
  return ImageOf(module, name, RT_BITMAP, [](std::span<const BYTE> bytes) { return ui::ParseDib(bytes); });
}

// Builds the menu depth first: a popup is filled by a recursive call before it is attached to its
// parent. The first failure at any depth stops the whole build.
BOOL AppendItems(HMENU menu, const MenuItemTemplate* items, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const MenuItemTemplate& item = items[i];
    // The popup pointer decides, not the flags, which is why MF_POPUP is added below. The popup's
    // handle takes the place of the id.
    if (item.popup != nullptr) {
      HMENU popup = CreatePopupMenu();
      if (!AppendItems(popup, item.popup, item.popupCount) ||
          !AppendMenuA(menu, MF_POPUP | item.flags, reinterpret_cast<UINT_PTR>(popup), item.text)) {
        return FALSE;
      }
    } else if (!AppendMenuA(menu, item.flags, item.id, item.text)) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

HBITMAP LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) { return BitmapOf(hInstance, lpBitmapName); }

// The unnamed size and load flags are ignored, so the image keeps the size it is stored with.
HANDLE LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int, int, UINT) {
  switch (type) {
    case IMAGE_BITMAP:
      return BitmapOf(hInst, name);
    case IMAGE_ICON:
      return LoadIconA(hInst, name);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  // An icon is a bitmap object under another handle type, which is why DestroyIcon can pass it to
  // DeleteObject.
  return reinterpret_cast<HICON>(ImageOf(hInstance, lpIconName, RT_GROUP_ICON, ui::ParseIconFile));
}

BOOL DestroyIcon(HICON hIcon) { return DeleteObject(reinterpret_cast<HGDIOBJ>(hIcon)); }

HMENU LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName) {
  const MenuTemplate* menuTemplate = TemplateOf<MenuTemplate>(hInstance, lpMenuName, RT_MENU);
  if (menuTemplate == nullptr) return nullptr;
  HMENU menu = CreateMenu();
  if (!AppendItems(menu, menuTemplate->items, menuTemplate->itemCount)) {
    // Also takes down the popups already attached to the menu.
    DestroyMenu(menu);
    return nullptr;
  }
  return menu;
}

INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  const DialogTemplate* dialog = TemplateOf<DialogTemplate>(hInstance, lpTemplateName, RT_DIALOG);
  // -1 rather than 0, because 0 can be a result the dialog itself ended with.
  if (dialog == nullptr) return -1;
  return DialogBoxIndirectParamA(hInstance, dialog, hWndParent, lpDialogFunc, dwInitParam);
}

HWND CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  const DialogTemplate* dialog = TemplateOf<DialogTemplate>(hInstance, lpTemplateName, RT_DIALOG);
  // A modeless dialog is returned as a window, so failure is null here, not -1.
  if (dialog == nullptr) return nullptr;
  return CreateDialogIndirectParamA(hInstance, dialog, hWndParent, lpDialogFunc, dwInitParam);
}
