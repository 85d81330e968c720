// The device controls of the machine's test drivers, for the drivers and
// for the programs that send them.
#pragma once

#include "ntdef.h"

namespace machinetest {

// FILE_DEVICE_UNKNOWN, METHOD_BUFFERED, FILE_ANY_ACCESS.
constexpr ULONG TestControlCode(ULONG function) { return 0x22UL << 16 | function << 2; }

// Each answers one ULONG.
inline constexpr ULONG IOCTL_TEST_COUNTER = TestControlCode(0x801);
inline constexpr ULONG IOCTL_TEST_ANSWER = TestControlCode(0x802);
// Answers as IOCTL_TEST_ANSWER, but pending: a thread of the driver
// completes it kLateAnswerDelay later.
inline constexpr ULONG IOCTL_TEST_LATE_ANSWER = TestControlCode(0x803);
// Long beside the host's 10 ms steps of the virtual clock, so a request the
// program cancels is still pending when the cancel comes.
inline constexpr LONGLONG kLateAnswerDelay = 2 * 10'000'000;  // 2 s in 100-ns units

}  // namespace machinetest
