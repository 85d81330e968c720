// The command line of the sorvant host.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

struct HostOptions {
  std::string configFile;  // empty: the project's default configuration
  bool virtualClock = false;
  std::optional<double> runForSeconds;
  std::string captureFile;  // empty: the configuration decides
  // Empty, or "run" PROGRAM ARGS..., "capi-info", "devices", "reg" "export" KEY.
  std::vector<std::string> command;
};

// Parses the arguments after the program name; on a fault returns nullopt
// and says what is wrong in `error`.
std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& args, std::string& error);

inline constexpr char kHostUsage[] =
    "usage: sorvant [--config FILE.reg] [--capture FILE.pcapng] [--virtual-clock] [--for SECONDS] [COMMAND ...]\n"
    "commands: run PROGRAM [ARGS...] | capi-info | devices | reg export KEY\n";

}  // namespace host
