// The sorvant host: one machine in this process, from a registry file.
#include <iostream>

#include "host/host_options.h"
#include "host/host_run.h"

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
  return host::RunHost(*options, std::cout, std::cerr);
}
