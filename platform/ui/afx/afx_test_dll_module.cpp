// AfxTestDll: the dialog templates and strings the class layer's tests run
// their dialogs, pages and application from.
#include "ntctl/module_abi.h"
#include "ui/resources.h"
#include "win32/resource_set.h"
#include "windows.h"

namespace {

constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Field 212 takes digits only because of ES_NUMBER. The number is exchanged as signed, but a minus
// sign cannot be typed here.
const DialogItemTemplate kSettingsItems[] = {
    {WC_STATICA, "&Output buffer size (lines)", 0xFFFF, 0, 0, 7, 7, 100, 8},
    {WC_EDITA, "", 212, ES_NUMBER | WS_TABSTOP | WS_BORDER, 0, 7, 18, 60, 12},
    {WC_BUTTONA, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 7, 36, 50, 14},
    {WC_BUTTONA, "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 0, 60, 36, 50, 14},
};

// The order of the items matters. WS_GROUP on 303 opens the radio group and WS_GROUP on 306 closes
// it, so DDX_Radio counts exactly 303, 304 and 305; another control put between them would shift
// the indexes.
const DialogItemTemplate kDataItems[] = {
    {WC_EDITA, "", 301, WS_TABSTOP | WS_BORDER, 0, 7, 7, 60, 12},
    {WC_BUTTONA, "Layer 1 Messages", 302, BS_AUTOCHECKBOX | WS_TABSTOP, 0, 7, 22, 80, 10},
    {WC_BUTTONA, "Small", 303, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 7, 34, 50, 10},
    {WC_BUTTONA, "Extended", 304, BS_AUTORADIOBUTTON, 0, 7, 46, 50, 10},
    {WC_BUTTONA, "Complete", 305, BS_AUTORADIOBUTTON, 0, 7, 58, 50, 10},
    {WC_COMBOBOXA, "", 306, CBS_DROPDOWNLIST | WS_GROUP | WS_TABSTOP, 0, 7, 72, 80, 60},
    {WC_BUTTONA, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 7, 90, 50, 14},
    {WC_BUTTONA, "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 0, 60, 90, 50, 14},
};

// Shared by the three page templates. Each page has its own window, so the equal id 1001 does not
// clash as long as it is looked up from the page.
const DialogItemTemplate kPageItems[] = {{WC_EDITA, "", 1001, WS_TABSTOP | WS_BORDER, 0, 7, 7, 80, 12}};

// Laid out with the list on top and the check box and text below it, so the three kinds of anchor
// can be told apart when the window grows.
const DialogItemTemplate kMonitorItems[] = {
    {WC_LISTVIEWA, "", 204, LVS_REPORT | WS_BORDER, 0, 7, 7, 200, 100},
    {WC_BUTTONA, "Layer 1 Messages", 220, BS_AUTOCHECKBOX | WS_TABSTOP, 0, 7, 112, 80, 10},
    {WC_STATICA, "(local)", 214, 0, 0, 150, 112, 57, 8},
    {WC_BUTTONA, "Cancel", IDCANCEL, BS_PUSHBUTTON, 0, 150, 124, 50, 14},
};

constexpr DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// The template refers to the item array, and std::size keeps the count right when items are added.
const DialogTemplate kSettings{kDialogStyle, 0, 0, 0, 120, 56, "Settings", "MS Sans Serif", 8, kSettingsItems,
                               std::size(kSettingsItems)};
const DialogTemplate kData{kDialogStyle, 0, 0, 0, 120, 110, "Data", "MS Sans Serif", 8, kDataItems,
                           std::size(kDataItems)};
// Pages are child windows inside the sheet, unlike the popup dialogs; the caption text serves as
// the page's title.
const DialogTemplate kPageOne{WS_CHILD | WS_CAPTION, 0, 0, 0, 150, 60, "General", "MS Sans Serif", 8, kPageItems, 1};
const DialogTemplate kPageTwo{WS_CHILD | WS_CAPTION, 0, 0, 0, 150, 60, "Line", "MS Sans Serif", 8, kPageItems, 1};
const DialogTemplate kPageThree{WS_CHILD | WS_CAPTION, 0, 0, 0, 150, 60, "Info", "MS Sans Serif", 8, kPageItems, 1};
// WS_THICKFRAME makes this dialog sizable, which the anchor test depends on.
const DialogTemplate kMonitor{kDialogStyle | WS_THICKFRAME, 0, 0, 0, 215, 145, "D-Channel Monitor", "MS Sans Serif", 8,
                              kMonitorItems, std::size(kMonitorItems)};

const win32::ResourceTable& BuildResources() {
  // Static, because the function returns a reference to a table held by the set.
  static win32::ResourceSet set;
  // The ids are the ones the tests pass to their dialog and page constructors: 204, 300, 130, 132,
  // 148 and 102. A change here has to be made there too.
  set.Add(5, 204, kEnglish, &kSettings, sizeof kSettings)
      .Add(5, 300, kEnglish, &kData, sizeof kData)
      .Add(5, 130, kEnglish, &kPageOne, sizeof kPageOne)
      .Add(5, 132, kEnglish, &kPageTwo, sizeof kPageTwo)
      .Add(5, 148, kEnglish, &kPageThree, sizeof kPageThree)
      .Add(5, 102, kEnglish, &kMonitor, sizeof kMonitor)
      .AddStrings(kEnglish, {{57344, "D-Channel Monitor"}, {59276, "Line "}});
  return set.Table();
}

// Carries the name under which the tests load this module, without the extension.
const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "AfxTestDll", ntctl::ModuleKind::Dll, nullptr,
                                         nullptr, 0, nullptr, 0};

}  // namespace

// These two macros are how the loader gets at the descriptor and the resource builder, which
// otherwise stay private to the unnamed namespace.
SORVANT_MODULE_DESCRIPTOR(descriptor)
SORVANT_MODULE_RESOURCE_SET(BuildResources)
