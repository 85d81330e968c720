// The sorvant host: one machine in this process, from a registry file.
#include <iostream>

#include "host/host_options.h"
#include "host/host_run.h"
#include "machine/console.h"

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
  // Programs run here use the host's terminal as their console.
  machine::SetDefaultConsole(machine::MakeTerminalConsole(0, 1, 2));
  const int exitCode = host::RunHost(*options, std::cout, std::cerr);
  machine::SetDefaultConsole(nullptr);
  return exitCode;
}
