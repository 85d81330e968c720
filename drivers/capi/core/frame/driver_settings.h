// The driver-wide values of the driver's own "Parameters" key.
#pragma once

#include "ntdef.h"

struct DriverSettings {
  ULONG InitialBreakpoint;  // non-zero: break into the debugger right after reading
  ULONG SilentOperation;    // non-zero: no pop-up for any report
};

// Filled once by ReadDriverParameters before anything else runs.
extern DriverSettings driverSettings;
