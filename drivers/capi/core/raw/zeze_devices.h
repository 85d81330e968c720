// "\Device\ZEZE_B1", "\Device\ZEZE_B2" and "\Device\UVPERF" of the first
// controller.
#pragma once

#include "nt/io.h"
#include "ntdef.h"

NTSTATUS ZezeCreateExtraDevices(PDRIVER_OBJECT driver, PDEVICE_OBJECT capiDevice, ULONG n);

// Fills the driver's seam for the devices and adds the idle tables to the
// binding of the B-channel callbacks; after the B-channel controller's
// install.
void InstallRawDevices();
