/*
 * Wraps one kernel mutex that CapiLayerLockInit must set up before the first acquire, which waits
 * without a timeout.
 */
#include "capi_layer_lock.h"

KMUTEX CapiLayerLock;

void CapiLayerLockInit() { KeInitializeMutex(&CapiLayerLock, 0); }

void CapiLayerLockAcquire() { KeWaitForSingleObject(&CapiLayerLock, Executive, KernelMode, FALSE, nullptr); }

void CapiLayerLockRelease() { KeReleaseMutex(&CapiLayerLock, FALSE); }
