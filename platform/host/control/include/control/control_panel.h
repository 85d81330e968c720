// The Control Panel's side of an applet: load the applet module, CPL_INIT,
// CPL_GETCOUNT and CPL_NEWINQUIRE for each applet (its name and information
// are printed), CPL_DBLCLK for the applet to open, then CPL_STOP for each
// and CPL_EXIT. Runs on the calling program's thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace control {

// 0 after the applets were asked; 1 when the module, its CPlApplet or its
// CPL_INIT failed, or the applet to open does not exist (said through
// `print`).
int RunControlPanel(const std::string& applet, std::optional<int> open,
                    const std::function<void(const std::string&)>& print);

}  // namespace control
