// Control: the Control Panel program the host runs for `sorvant control
// APPLET [--open N]`.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "control/control_panel.h"
#include "ntctl/module_abi.h"
#include "windows.h"

namespace {

void Print(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int ControlMain(int argc, char** argv) {
  std::optional<int> open;
  // argv[0] is the program's own name, so "control APPLET --open N" counts four and a bare applet
  // two; every other shape gets the usage text and 2.
  if (argc == 4 && std::strcmp(argv[2], "--open") == 0) {
    char* end = nullptr;
    const long index = std::strtol(argv[3], &end, 10);
    // An empty N is tested by itself, since strtol then leaves end at the terminator as a good
    // number does. "7x" leaves it at the x. The range is checked while still a long, so 65536 is
    // refused before narrowing.
    if (*argv[3] == '\0' || *end != '\0' || index < 0 || index > 0xFFFF) {
      Print("control: --open needs an applet number, not '" + std::string(argv[3]) + "'\n");
      return 2;
    }
    open = static_cast<int>(index);
  } else if (argc != 2) {
    Print("usage: control APPLET [--open N]\n");
    return 2;
  }
  return control::RunControlPanel(argv[1], open, Print);
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "Control", ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(ControlMain), nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
