// What the I/O manager's sources share among themselves.
#pragma once

#include <string>

#include "nt/ex.h"
#include "nt/io.h"
#include "ntctl/io_faults.h"

// Pool tags of the I/O manager's own records.
inline constexpr ULONG kIrpTag = MakePoolTag("Irp ");
inline constexpr ULONG kMdlTag = MakePoolTag("Mdl ");
inline constexpr ULONG kSystemBufferTag = MakePoolTag("IoBf");
inline constexpr ULONG kDeviceTag = MakePoolTag("Devi");
inline constexpr ULONG kDriverTag = MakePoolTag("Driv");
inline constexpr ULONG kErrorLogTag = MakePoolTag("IoEL");

// The stand-in's part of a device object.
struct DEVOBJ_EXTENSION {
  PDEVICE_OBJECT DeviceObject;
  std::u16string Name;  // empty for an unnamed device
  bool DeletePending;
  PIO_DPC_ROUTINE DpcRoutine;
};

// Who built an IRP, which decides what its completion releases.
enum IopIrpOrigin : ULONG {
  IopOriginAllocated = 0,  // IoAllocateIrp: the caller's
  IopOriginBuilt = 1,      // IoBuild*: freed at completion
  IopOriginNative = 2,     // the native file API: freed at completion
  IopOriginFile = 3,       // create, cleanup, close of a file object
};

// Consumes the injected fault of that kind when it is due.
bool IopShouldFail(ntctl::IoFault fault);

// The object namespace. A device name is \Device\X; links live in
// \DosDevices (also written \??).
NTSTATUS IopInsertDeviceName(PCUNICODE_STRING name, PDEVICE_OBJECT device);
void IopRemoveDeviceName(PDEVICE_OBJECT device);
// Resolves a name through its links to a device and counts an open on it:
// STATUS_DELETE_PENDING, STATUS_ACCESS_DENIED (a second open of an exclusive
// device) or a name status when it cannot.
NTSTATUS IopReferenceDeviceByName(PCUNICODE_STRING name, PDEVICE_OBJECT* device);
// Drops a count taken above; frees a device whose delete was pending.
void IopDereferenceDevice(PDEVICE_OBJECT device);
// Marks the device delete-pending; true when no open remains, so that the
// caller frees it now.
bool IopBeginDeleteDevice(PDEVICE_OBJECT device);

// Device objects.
bool IopIsLiveDevice(PDEVICE_OBJECT device);
// "\Device\X" or "unnamed device 0x..." for messages.
std::string IopDeviceLabel(PDEVICE_OBJECT device);
void IopFreeDevice(PDEVICE_OBJECT device);
bool IopDeviceHasLiveObjects(PDRIVER_OBJECT driver);

// IRPs: allocation bypassing the fault hook for the requests the I/O manager
// must be able to send (cleanup, close).
PIRP IopAllocateIrp(CCHAR stackSize, bool mayFail);
bool IopIsLiveIrp(PIRP irp);
// Completion has passed this stack location (or the IRP is being freed):
// remembers for a dispatch still running on it whether it marked the IRP
// pending.
void IopNoteLocationPassed(PIRP irp, PIO_STACK_LOCATION stack);
// Returns the IRP's memory to the pool.
void IopFreeIrpMemory(PIRP irp);
// Links a threaded IRP to the current thread's IrpList.
void IopQueueThreadIrp(PIRP irp);
// Unlinks it, waking a thread that waits for its requests to finish.
void IopDequeueThreadIrp(PIRP irp);
// Frees an IRP, or leaves that to whoever still holds it (thread rundown).
void IopReleaseIrp(PIRP irp);
// Sends a synchronous request without buffers (create, cleanup, close,
// shutdown) and gives its final status.
NTSTATUS IopSendSimpleRequest(PDEVICE_OBJECT device, PFILE_OBJECT file, UCHAR major, KPROCESSOR_MODE mode,
                              ULONG createOptions);

// Buffers of a request for the device's transfer method: the system buffer
// or the MDL, after probing a user-mode caller's memory. A failed probe
// gives its status; a missing allocation STATUS_INSUFFICIENT_RESOURCES.
NTSTATUS IopSetReadWriteBuffers(PIRP irp, PDEVICE_OBJECT device, UCHAR major, PVOID buffer, ULONG length,
                                KPROCESSOR_MODE mode);
NTSTATUS IopSetDeviceControlBuffers(PIRP irp, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                                    ULONG outputLength, KPROCESSOR_MODE mode);

// File objects. Opening sends CREATE in `mode`; the file then holds an open
// count of its device.
NTSTATUS IopOpenFile(PCUNICODE_STRING name, KPROCESSOR_MODE mode, ACCESS_MASK access, ULONG createOptions,
                     ULONG disposition, PFILE_OBJECT* file);
// File references held by requests. A completion brackets everything it
// does after telling the caller between Begin and End, so that a drain
// cannot miss it; above PASSIVE_LEVEL the release itself, which may send
// CLOSE, is handed to the I/O manager's worker thread.
void IopBeginFileRelease();
void IopEndFileRelease();
void IopDereferenceFile(PFILE_OBJECT file);
// Returns once every release begun has ended, so that the CLOSEs they send
// have reached their drivers and the requests' memory is back in the pool.
void IopDrainDeferredReleases();

// Waits, bounded, until the current thread has no pending IRP on `file`
// (every file when NULL); stops naming the device of one that never finishes.
void IopWaitForThreadIrps(PETHREAD thread, PFILE_OBJECT file, const char* why);
// Cancels the thread's pending IRPs on `file` (every file when NULL).
void IopCancelThreadIrps(PETHREAD thread, PFILE_OBJECT file);

void IopRecordTrace(PIRP irp, CCHAR boost);
