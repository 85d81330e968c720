/*
 * Passes the driver's calls for adapter detection, resources, interrupts and layer start-up on to
 * functions installed in one shared table. A wrapper hands its arguments over unchanged when its
 * entry is set, and otherwise returns a fixed fallback or does nothing. The entry is tested at
 * every call, so a function has to be installed before the first call that needs it.
 */
#include "adapter_seams.h"

AdapterSeams adapterSeams;

// Sets the starting point of a search, bus 0 and slot 1, without using the table.
void InitDetectionState(DetectionState* state) {
  state->firstTime = 1;
  state->pciSlot = 1;
  state->pciBus = 0;
}

ULONG DetectAdapter(CapiDeviceExtension* extension, DetectionState* state, PCUNICODE_STRING registryPath) {
  return adapterSeams.detectAdapter != nullptr ? adapterSeams.detectAdapter(extension, state, registryPath)
                                               : DETECT_NOT_FOUND;
}

// The fallback 0 cannot be told apart from a 0 that the installed function returns.
ULONG ReportAdapterResources(PDRIVER_OBJECT driver, PDEVICE_OBJECT device) {
  return adapterSeams.reportAdapterResources != nullptr ? adapterSeams.reportAdapterResources(driver, device) : 0;
}

BOOLEAN ReleaseAdapterResources(PDRIVER_OBJECT driver, PDEVICE_OBJECT device) {
  return adapterSeams.releaseAdapterResources != nullptr ? adapterSeams.releaseAdapterResources(driver, device)
                                                         : FALSE;
}

void IsaPnpConfigure(CapiDeviceExtension* extension, ULONG ioBase, ULONG interrupt) {
  if (adapterSeams.isaPnpConfigure != nullptr) adapterSeams.isaPnpConfigure(extension, ioBase, interrupt);
}

ULONG CalInitLayer(CalContext* context, ControllerConfig* configuration) {
  return adapterSeams.calInitLayer != nullptr ? adapterSeams.calInitLayer(context, configuration) : 0;
}

ULONG DeviceAllocResources(PDEVICE_OBJECT device) {
  return adapterSeams.deviceAllocResources != nullptr ? adapterSeams.deviceAllocResources(device) : 0;
}

BOOLEAN DeviceFreeResources(PDEVICE_OBJECT device) {
  return adapterSeams.deviceFreeResources != nullptr ? adapterSeams.deviceFreeResources(device) : FALSE;
}

ULONG NtCalUpdateLayer(CapiDeviceExtension* extension) {
  return adapterSeams.ntCalUpdateLayer != nullptr ? adapterSeams.ntCalUpdateLayer(extension) : 0;
}

void EnableBoardInterrupts(CapiDeviceExtension* extension) {
  if (adapterSeams.enableBoardInterrupts != nullptr) adapterSeams.enableBoardInterrupts(extension);
}

void CreateExtraDevices(PDRIVER_OBJECT driver, PDEVICE_OBJECT device, ULONG n) {
  if (adapterSeams.createExtraDevices != nullptr) adapterSeams.createExtraDevices(driver, device, n);
}

// Null when no function is installed, so callers must test the path before reading it.
char* FirstLinePathOf(AdapterRecord* adapter) {
  return adapterSeams.firstLinePath != nullptr ? adapterSeams.firstLinePath(adapter) : nullptr;
}

// The fallback FALSE is what an NT interrupt routine returns for an interrupt that is not its own.
BOOLEAN BoardInterruptService(AdapterRecord* adapter) {
  return adapterSeams.boardInterruptService != nullptr ? adapterSeams.boardInterruptService(adapter) : FALSE;
}
