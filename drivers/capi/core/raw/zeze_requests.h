// The requests of the raw B-channel devices and of the counter device, and
// the two DPCs that complete finished transfers.
#pragma once

#include "nt/io.h"
#include "nt/ke.h"
#include "zeze_channel.h"

inline constexpr ULONG IOCTL_ZEZE_GET_INFO = 0x222444;
inline constexpr ULONG IOCTL_ZEZE_GET_MODE = 0x222448;
inline constexpr ULONG IOCTL_ZEZE_SET_MODE = 0x22244C;
inline constexpr ULONG IOCTL_ZEZE_SET_OPTION = 0x222450;
inline constexpr ULONG IOCTL_UVPERF_GET_COUNTERS = 0x80002000;

NTSTATUS ZezeCreate(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS ZezeClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS ZezeCleanup(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS ZezeRead(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS ZezeWrite(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS ZezeDeviceControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UvperfDeviceControl(PDEVICE_OBJECT device, PIRP irp);

void ZezeReadDoneDpc(PKDPC dpc, PVOID channel, PVOID, PVOID);
void ZezeWriteDoneDpc(PKDPC dpc, PVOID channel, PVOID, PVOID);
