// The driver's entry and unload: every configured controller started in
// registry order, each failure reported and undone.
#pragma once

#include "nt/io.h"
#include "ntdef.h"

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
void DriverUnload(PDRIVER_OBJECT driver);

struct CapiDeviceExtension;

// The interrupt test of one controller: true when the board's test
// interrupt reached the DPC within 1 s, or the board has no such test.
bool TestIntToPc(CapiDeviceExtension* extension);

// Undoes the hardware and resource steps of one controller as far as its
// start-up flags say.
bool DeviceDeinit(PDRIVER_OBJECT driver, PDEVICE_OBJECT device);
