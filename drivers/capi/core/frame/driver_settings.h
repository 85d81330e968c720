// The driver-wide values of the driver's own "Parameters" key.
#pragma once

#include "ntdef.h"

struct DriverSettings {
  ULONG InitialBreakpoint;  // non-zero: break into the debugger right after reading
  ULONG SilentOperation;    // non-zero: no pop-up for any report
  // SASKeyEncryptionKey, a REG_BINARY of 8 octets: replaces the built-in key
  // with which stored secret keys are enciphered. Length 0 when absent; a
  // value of another length is not taken.
  UCHAR KeyEncryptionKey[8];
  ULONG KeyEncryptionKeyLength;
};

// Filled once by ReadDriverParameters before anything else runs.
extern DriverSettings driverSettings;
