// What the machine's test drivers share, linked into each of them: one named
// device with a DOS link whose device controls return a driver's answer, at
// once or later from a thread of the driver, and a counter whose state each
// driver image holds for itself.
#pragma once

#include "nt/ex.h"
#include "nt/io.h"
#include "test_device_codes.h"

namespace machinetest {

static_assert(TestControlCode(0x801) == CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS));

inline constexpr ULONG kTestPoolTag = MakePoolTag("MchT");

// Counts up on every call; starts at 1 in a fresh image.
ULONG BumpCounter();

// Creates \Device\NAME with the link \DosDevices\NAME, a pool block the
// driver holds while loaded, the thread that gives late answers, and the
// dispatch and unload routines. IOCTL_TEST_COUNTER answers BumpCounter(),
// IOCTL_TEST_ANSWER `answer()`, IOCTL_TEST_LATE_ANSWER `answer()` later.
NTSTATUS CreateTestDevice(PDRIVER_OBJECT driver, const char16_t* name, ULONG (*answer)());

// Completes `irp` with `status` and `information`; returns `status`.
NTSTATUS FinishRequest(PIRP irp, NTSTATUS status, ULONG_PTR information);

}  // namespace machinetest
