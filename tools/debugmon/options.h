// The monitor's command line, read left to right: an option that ends the
// program (/h, /i, /u, or one that is unknown or lacks its value) acts with
// the settings read up to it.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace debugmon {

struct MonitorSettings {
  ULONG bufferSize = 0x4000;
  DWORD port = 23;
  bool console = true;  // off: run as a service
  std::string commandFile;  // empty: "wyxcmd.txt"
  // The TELNET daemon's address; empty: 127.0.0.1. The daemon has no
  // authentication, so it is reachable from elsewhere only when configured.
  std::string listenAddress;
};

enum class ProgramAction { Run, ShowOptions, Install, Remove };

struct ParsedOptions {
  MonitorSettings settings;
  ProgramAction action = ProgramAction::Run;
  std::string printed;  // what the options print on the way
};

ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

// "\r\n Command line parameters:\r\n" and one line per option.
std::string OptionList();

// The welcome text, with the buffer size in kB.
std::string Banner(ULONG bufferSize);

// A dotted address in network order, 127.0.0.1 for an empty text; false
// for text that is no address.
bool ListenAddress(const std::string& text, DWORD& address);

}  // namespace debugmon
