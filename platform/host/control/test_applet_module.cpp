// TestApplet: a Control Panel applet module for the Control Panel's tests:
// one applet whose dialog asks, through a message box, whether to close.
#include <cstring>

#include "ntctl/module_abi.h"
#include "ui/cpl.h"
#include "ui/resources.h"
#include "win32/resource_set.h"
#include "windows.h"

namespace {

// Set on process attach; the string and dialog loads below use it to find this module's resources.
HINSTANCE instance = nullptr;
// Messages from WM_USER up are free for a window's own use, so this one cannot be mistaken for a
// system message.
constexpr UINT kAskToClose = WM_USER + 1;

const DialogItemTemplate kItems[] = {
    {WC_STATICA, "The test applet is open.", 1001, 0, 0, 7, 7, 120, 8},
    {WC_BUTTONA, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 40, 24, 50, 14},
};
const DialogTemplate kDialog{DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 134, 46, "Test Applet",
                             "MS Sans Serif", 8, kItems, std::size(kItems)};

const win32::ResourceTable& BuildResources() {
  // Static because the caller gets a reference to the table, which must stay valid after the
  // return.
  static win32::ResourceSet set;
  // 102 is the id CPL_DBLCLK opens; strings 1 and 2 are the name and the information
  // CPL_NEWINQUIRE loads.
  set.Add(5, 102, LANG_NEUTRAL, &kDialog, sizeof kDialog)
      .AddStrings(LANG_NEUTRAL, {{1, "Test Applet"}, {2, "Shows the test applet's dialog."}});
  return set.Table();
}

INT_PTR CALLBACK AppletDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // Posted, not asked here, so that WM_INITDIALOG returns first and the question comes from
      // the dialog's message loop.
      PostMessageA(dialog, kAskToClose, 0, 0);
      return TRUE;
    case kAskToClose:
      // Any answer but Yes leaves the dialog open, and the question is not asked again; OK or
      // Cancel can still close it.
      if (MessageBoxA(dialog, "Close the test applet?", "Test Applet", MB_YESNO | MB_ICONQUESTION) == IDYES) {
        EndDialog(dialog, IDOK);
      }
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

// The 1 means "ready" for CPL_INIT and "one applet" for CPL_GETCOUNT. With a single applet the
// index in the first LPARAM is not looked at.
LONG CPlApplet(HWND owner, UINT message, LPARAM, LPARAM lParam2) {
  switch (message) {
    case CPL_INIT:
    case CPL_GETCOUNT:
      return 1;
    case CPL_NEWINQUIRE: {
      auto* info = reinterpret_cast<NEWCPLINFOA*>(lParam2);
      // Clearing the whole struct also leaves lData at 0, as this applet keeps no data of its own
      // between messages.
      std::memset(info, 0, sizeof *info);
      info->dwSize = sizeof *info;
      LoadStringA(instance, 1, info->szName, sizeof info->szName);
      LoadStringA(instance, 2, info->szInfo, sizeof info->szInfo);
      return 0;
    }
    case CPL_DBLCLK:
      // Modal, so CPL_DBLCLK returns to the Control Panel only after the dialog has ended.
      DialogBoxParamA(instance, MAKEINTRESOURCE(102), owner, AppletDialogProc, 0);
      return 0;
    default:
      return 0;
  }
}

BOOLEAN AppletDllMain(HANDLE module, ULONG reason, PVOID) {
  if (reason == DLL_PROCESS_ATTACH) instance = static_cast<HINSTANCE>(module);
  return TRUE;
}

// The Control Panel looks the entry up by this exact name, so the string must stay "CPlApplet".
const ntctl::ModuleExport exports[] = {{"CPlApplet", 1, reinterpret_cast<void*>(CPlApplet)}};
const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "TestApplet", ntctl::ModuleKind::Dll,
                                         reinterpret_cast<void*>(AppletDllMain), exports, 1, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
SORVANT_MODULE_RESOURCE_SET(BuildResources)
