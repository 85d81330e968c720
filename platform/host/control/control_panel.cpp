// Asking an applet module as the Control Panel does.
#include "control/control_panel.h"

#include <cstring>

#include "ui/cpl.h"
#include "windows.h"

namespace control {

int RunControlPanel(const std::string& applet, std::optional<int> open,
                    const std::function<void(const std::string&)>& print) {
  HMODULE module = LoadLibraryA(applet.c_str());
  if (module == nullptr) {
    print("control: cannot load " + applet + "\n");
    return 1;
  }
  auto proc = reinterpret_cast<APPLET_PROC>(reinterpret_cast<void*>(GetProcAddress(module, "CPlApplet")));
  if (proc == nullptr) {
    print("control: " + applet + " has no CPlApplet\n");
    FreeLibrary(module);
    return 1;
  }
  // An applet that answers 0 is not initialised, so it is freed without CPL_STOP or CPL_EXIT.
  if (proc(nullptr, CPL_INIT, 0, 0) == 0) {
    print("control: " + applet + " refused CPL_INIT\n");
    FreeLibrary(module);
    return 1;
  }
  const LONG count = proc(nullptr, CPL_GETCOUNT, 0, 0);
  // A negative count gives an empty vector, and the loops below then do nothing.
  std::vector<LONG_PTR> data(static_cast<std::size_t>(count > 0 ? count : 0));
  for (LONG i = 0; i < count; ++i) {
    NEWCPLINFOA info{};
    info.dwSize = sizeof info;
    proc(nullptr, CPL_NEWINQUIRE, i, reinterpret_cast<LPARAM>(&info));
    // The applet filled these fixed arrays, so the last byte is forced to zero before they are
    // printed as C strings.
    info.szName[sizeof info.szName - 1] = '\0';
    info.szInfo[sizeof info.szInfo - 1] = '\0';
    // lData is the applet's own value; it goes back to it with CPL_DBLCLK and CPL_STOP.
    data[static_cast<std::size_t>(i)] = info.lData;
    print("applet " + std::to_string(i) + ": " + info.szName + ": " + info.szInfo + "\n");
  }
  int result = 0;
  if (open) {
    // With a count of 1 only 0 can be opened. A wrong number sets the result but does not return,
    // so the applet still gets its CPL_STOP and CPL_EXIT.
    if (*open < 0 || *open >= count) {
      print("control: " + applet + " has no applet " + std::to_string(*open) + "\n");
      result = 1;
    } else {
      proc(nullptr, CPL_DBLCLK, *open, data[static_cast<std::size_t>(*open)]);
    }
  }
  for (LONG i = 0; i < count; ++i) proc(nullptr, CPL_STOP, i, data[static_cast<std::size_t>(i)]);
  proc(nullptr, CPL_EXIT, 0, 0);
  FreeLibrary(module);
  return result;
}

}  // namespace control
