// What the sorvant host does with its options: build the machine from the
// configuration, boot it, run the command, shut it down, and say what
// happened on the way.
#pragma once

#include <ostream>

#include "host/host_options.h"

namespace host {

// What the machine did goes to `out`, what went wrong to `err`. The exit
// code: the program's own for "run" and for "capi-info" (which runs
// CapiInfo); otherwise 0 after a clean shutdown, 1 when something was left
// over or not found, 2 for a configuration that cannot be loaded.
int RunHost(const HostOptions& options, std::ostream& out, std::ostream& err);

// The configuration used when none is named: config/default.reg of the
// current directory, else the project's own.
std::string DefaultConfigFile();

}  // namespace host
