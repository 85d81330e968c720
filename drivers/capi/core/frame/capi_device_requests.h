// The requests of a CAPI device: registration, release and information by
// device control, CAPI messages in by WRITE or the kernel clients' put and
// out by READ or their get; a read that finds no message pends until the
// message kernel delivers one. Also the controller's ISR and DPC.
#pragma once

#include "nt/interrupt.h"
#include "nt/io.h"
#include "ntdef.h"

struct CapiDeviceExtension;

// Kept in the first word of a read request's driver context: how a message
// is delivered into it.
inline constexpr ULONG_PTR kReadMarker = 0x52454144;
inline constexpr ULONG_PTR kGetMarker = 0x00474554;

NTSTATUS NtCapiCreate(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NtCapiClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NtCapiCleanup(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NtCapiShutdown(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NtCapiRead(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NtCapiWrite(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NtCapiDeviceControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NtCapiInternalDeviceControl(PDEVICE_OBJECT device, PIRP irp);
// Releases every application of the controller and de-initialises it; 0.
NTSTATUS NtCapiUnloadHook(PDEVICE_OBJECT device);

// The file's application: the low 16 bits of its context; 0 for none.
USHORT FileApplId(PFILE_OBJECT file);

// A READ or internal GET with its marker set: delivered at once, refused,
// or pended.
NTSTATUS CapiReadRequest(CapiDeviceExtension* extension, PIRP irp, USHORT applId);

// Completes the application's pending reads with STATUS_UNSUCCESSFUL, then
// releases it; the CAPI info of the release.
USHORT NtReleaseApplication(CapiDeviceExtension* extension, USHORT applId);
// True when at least one release answered 0.
bool NtReleaseAllApplications(PDEVICE_OBJECT device);
// Serves the device's pending reads whose applications have messages; true
// when one was delivered with info 0. Runs holding the stack mutex.
bool CompletePendingReads(CapiDeviceExtension* extension);
void CancelPendingRead(PDEVICE_OBJECT device, PIRP irp);

BOOLEAN NtCapiIsr(PKINTERRUPT interrupt, PVOID context);
void NtCapiDpc(PKDPC dpc, PDEVICE_OBJECT device, PIRP irp, PVOID context);
