// For modules that import the debug-log driver's operations by name: the
// module's name and the export names the loader resolves.
#pragma once

#include "debuglog/log_exports.h"

inline constexpr char kWyxModuleName[] = "Wyx";
