// UiResourceDll: a test DLL with window-system resources: a logo bitmap and
// an icon embedded from files of the folder, a menu, a dialog in English
// (US) and German, and strings.
#include "ntctl/module_abi.h"
#include "ui/resources.h"
#include "win32/embedded_file.h"
#include "win32/resource_set.h"
#include "windows.h"

SORVANT_EMBEDDED_FILE(ui_test_logo)
SORVANT_EMBEDDED_FILE(ui_test_icon)

namespace {

constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// The sublanguage sits above the ten bits of the primary language: German is 7 and the default
// sublanguage 1, which gives 0x0407.
constexpr WORD kGerman = MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT);

const MenuItemTemplate kLayer3[] = {
    {MF_CHECKED, 32774, "&small", nullptr, 0},
    {0, 32775, "&extended", nullptr, 0},
};
// The last number of an entry with a submenu is the length of that submenu's array, here 2 for
// kLayer3. It is written by hand, so adding or removing an item means changing the count where the
// array is used.
const MenuItemTemplate kDecode[] = {
    {0, 32768, "Layer &1 messages", nullptr, 0},
    {0, 0, "Layer &3 messages", kLayer3, 2},
    {MF_SEPARATOR, 0, nullptr, nullptr, 0},
    {MF_GRAYED, 2, "&Exit", nullptr, 0},
};
const MenuItemTemplate kBar[] = {{0, 0, "&Decode", kDecode, 4}};
const MenuTemplate kMenu{kBar, 1};

const DialogItemTemplate kEnglishItems[] = {{WC_BUTTONA, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 10, 10, 50, 14}};
// The string is split because a hex escape takes in every hex digit that follows, and the "e" of
// "en" would become part of it.
const DialogItemTemplate kGermanItems[] = {{WC_BUTTONA, "Schlie\xDF" "en", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 10,
                                            10, 50, 14}};
const DialogTemplate kEnglishDialog{DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 40, "Settings",
                                    "MS Sans Serif", 8, kEnglishItems, 1};
const DialogTemplate kGermanDialog{DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 40, "Einstellungen",
                                   "MS Sans Serif", 8, kGermanItems, 1};

const win32::ResourceTable& BuildResources() {
  // Static, because the function returns a reference that must stay valid after the call.
  static win32::ResourceSet set;
  // The sizes cover only the top structures. Items are reached through pointers inside them, so
  // the arrays must live as long as the table. Dialog 102 is entered twice under the same type and
  // id, and only the language tells the two apart.
  set.AddBitmapFile(101, LANG_NEUTRAL, ui_test_logo_data, ui_test_logo_size)
      .Add(14, 108, LANG_NEUTRAL, ui_test_icon_data, static_cast<DWORD>(ui_test_icon_size))
      .Add(4, 201, kEnglish, &kMenu, sizeof kMenu)
      .Add(5, 102, kEnglish, &kEnglishDialog, sizeof kEnglishDialog)
      .Add(5, 102, kGerman, &kGermanDialog, sizeof kGermanDialog);
  return set.Table();
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "UiResourceDll", ntctl::ModuleKind::Dll,
                                         nullptr, nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
SORVANT_MODULE_RESOURCE_SET(BuildResources)
