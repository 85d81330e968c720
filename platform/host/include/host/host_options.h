// The command line of the sorvant host.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

struct HostOptions {
  bool showHelp = false;   // --help or -h: the usage, and nothing else
  std::string configFile;  // empty: the project's default configuration
  bool virtualClock = false;
  std::optional<double> runForSeconds;
  std::string captureFile;  // empty: the configuration decides
  bool debugOutput = false;  // print the programs' OutputDebugString text as it comes
  bool gui = false;          // show the program's windows
  // Empty, or "run" PROGRAM ARGS..., "capi-info", "devices", "reg" "export" KEY,
  // "control" APPLET ["--open" N], "network".
  std::vector<std::string> command;
};

// The longest --for. The clock counts 100-ns units in 63 bits, some 29,200
// years, and its system time has spent over 400 of them since 1601; a run
// of at most 9e11 s (about 28,500 years) ends before the count runs out.
inline constexpr double kLongestRunSeconds = 9e11;

// Parses the arguments after the program name; on a fault returns nullopt
// and says what is wrong in `error`.
std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& args, std::string& error);

inline constexpr char kHostUsage[] =
    "usage: sorvant [--config FILE.reg] [--capture FILE.pcapng] [--virtual-clock] [--for SECONDS] [--debug-output]\n"
    "               [--gui]\n"
    "               [COMMAND ...]\n"
    "       sorvant --help | -h\n"
    "commands: run PROGRAM [ARGS...] | capi-info | devices | reg export KEY | control APPLET [--open N]\n"
    "          eventlog [run PROGRAM [ARGS...]]\n"
    "       sorvant network --config FILE.reg [--capture FILE.pcapng] [--for SECONDS]\n";

}  // namespace host
