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
inline constexpr LONGLONG kLateAnswerDelay = 50 * 10'000;  // 50 ms in 100-ns units

}  // namespace machinetest
