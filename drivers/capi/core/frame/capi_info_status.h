// The status every CAPI device request ends with, from the CAPI info value
// the CAPI layer answered.
#pragma once

#include "ntdef.h"

NTSTATUS CapiInfoToNtStatus(USHORT info);
