// The sorvant host: one machine in this process, from a registry file.
#include <cstdlib>
#include <iostream>

#include "host/host_options.h"
#include "host/host_run.h"
#include "machine/console.h"
#include "ui/automation.h"
#include "ui/session.h"
#include "ui_qt/gui_session.h"
#include "windows.h"

namespace {

// Qt needs a screen, or a platform named by QT_QPA_PLATFORM.
bool HasDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
         std::getenv("QT_QPA_PLATFORM") != nullptr;
}

// Without --gui nobody sees a window: the window goes at once and the
// thread that showed it is told to quit, so the program ends.
void EndProgramsThatShowWindows() {
  ui::SetWindowShownHandler([](HWND window) {
    std::cerr << "sorvant: the program shows the window \"" << ui::automation::TextOf(window)
              << "\"; run it with --gui to see its windows\n";
    DestroyWindow(window);
    PostQuitMessage(1);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::optional<host::HostOptions> options = host::ParseHostOptions({argv + 1, argv + argc}, error);
  if (!options) {
    std::cerr << "sorvant: " << error << "\n" << host::kHostUsage;
    return 2;
  }
  if (options->showHelp) {
    std::cout << host::kHostUsage;
    return 0;
  }
  if (options->gui && !HasDisplay()) {
    std::cerr << "sorvant: --gui needs a display (DISPLAY or WAYLAND_DISPLAY), or QT_QPA_PLATFORM\n";
    return 2;
  }
  if (!options->gui) EndProgramsThatShowWindows();
  // Programs run here use the host's terminal as their console.
  machine::SetDefaultConsole(machine::MakeTerminalConsole(0, 1, 2));
  const int exitCode =
      options->gui ? host::RunHost(*options, std::cout, std::cerr, ui::qt::RunWithWindows)
                   : host::RunHost(*options, std::cout, std::cerr);
  machine::SetDefaultConsole(nullptr);
  return exitCode;
}
