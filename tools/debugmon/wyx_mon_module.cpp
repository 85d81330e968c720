// WyxMon: the debug-log monitor. The exit code is 0, or 1 when the monitor
// could not start or a request to the debug-log driver failed.
#include <string>
#include <vector>

#include "monitor_program.h"
#include "monitor_service.h"
#include "ntctl/module_abi.h"
#include "options.h"
#include "program_console.h"
#include "service/event_messages.h"

namespace {

// Text goes to the handle as raw bytes with an explicit length. No line ends are translated, so
// callers supply "\r\n" themselves, and an empty string writes nothing.
void Print(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The installed check comes first, so an existing entry is left alone and its port is not
// replaced. Of the settings only the port is handed on. The outcome shows in the text alone, since
// all three branches return 0.
int Install(debugmon::MonitorService& service, const debugmon::MonitorSettings& settings) {
  if (service.IsInstalled()) {
    Print("WyxService already installled !\r\n");
  } else if (service.InstallService(settings.port)) {
    Print("WyxService installled !\r\n");
  } else {
    Print("Failure installing WyxService!\r\n");
  }
  return 0;
}

// Mirrors Install: a missing entry is reported without attempting a removal, and the exit code is
// 0 in each branch.
int Remove(debugmon::MonitorService& service) {
  if (!service.IsInstalled()) {
    Print("WyxService not installled !\r\n");
  } else if (service.RemoveService()) {
    Print("WyxService deinstalled !\r\n");
  } else {
    Print("Failure deinstalling WyxService !\r\n");
  }
  return 0;
}

int WyxMonMain(int argc, char** argv) {
  // Skips argv[0], so argc must be at least 1. With exactly 1 the list is empty and the parser
  // alone decides the action.
  const debugmon::ParsedOptions options = debugmon::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  // Printed before the action is looked at, because for ShowOptions this text is the whole result
  // of the run.
  Print(options.printed);
  if (options.action == debugmon::ProgramAction::ShowOptions) return 0;
  // Only Run with the console setting passes this block by. Install and Remove return from the
  // switch, while Run without a console leaves it through default and goes on to start the
  // service.
  if (options.action != debugmon::ProgramAction::Run || !options.settings.console) {
    debugmon::MonitorService service(options.settings);
    switch (options.action) {
      case debugmon::ProgramAction::Install: return Install(service, options.settings);
      case debugmon::ProgramAction::Remove: return Remove(service);
      default: break;
    }
    // Returns once the service has reported its stop.
    if (!service.StartService()) return 1;
    return service.ExitCode();
  }
  // The program keeps a pointer to the console, so the console is declared first and is destroyed
  // last.
  debugmon::ProgramConsole console;
  debugmon::MonitorProgram program(options.settings, &console);
  // Zero means the monitor did not start. It is then shut down here, since the main loop is never
  // entered.
  if (program.StartConsoleMonitor() == 0) {
    program.Shutdown();
    return 1;
  }
  return program.RunMainLoop();
}

// The entry stores a bare pointer into the message table, so that table must stay in place for as
// long as the resources can be read.
const win32::ResourceEntry resourceEntries[] = {
    {11, 1, win32::kEnglishUs, debugmon::EventMessageTable().data(),
     static_cast<DWORD>(debugmon::EventMessageTable().size())},
};
// The count must be kept equal to the number of entries above.
const win32::ResourceTable resources{resourceEntries, 1};

// The entry point is passed as an untyped pointer, so the compiler will not notice if the
// signature of WyxMonMain changes. "WyxMon" is the name the tests use to run the program.
const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion,
                                         "WyxMon",
                                         ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(WyxMonMain),
                                         nullptr,
                                         0,
                                         nullptr,
                                         0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
SORVANT_MODULE_RESOURCES(resources)
