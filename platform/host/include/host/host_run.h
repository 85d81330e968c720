// What the sorvant host does with its options: build the machine from the
// configuration, boot it, run the command, shut it down, and say what
// happened on the way.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "host/host_options.h"

namespace host {

// What the machine did goes to `out`, what went wrong to `err`. The exit
// code: the program's own for "run" and for "capi-info" (which runs
// CapiInfo); otherwise 0 after a clean shutdown, 1 when something was left
// over or not found, 2 for a configuration that cannot be loaded.
// `runner` runs the command's program (`run` does); the host's --gui passes
// one that shows the program's windows while it runs.
using ProgramRunner = std::function<int(const std::string& program, const std::function<int()>& run)>;
int RunHost(const HostOptions& options, std::ostream& out, std::ostream& err, const ProgramRunner& runner = {});

// The configuration used when none is named: config/default.reg of the
// current directory, else the project's own.
std::string DefaultConfigFile();

}  // namespace host
