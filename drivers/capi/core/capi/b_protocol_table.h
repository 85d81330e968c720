// The B1/B2/B3 protocol combinations the B-channel stack can build, and the
// protocol masks the profile reports.
#pragma once

#include "ntdef.h"

inline constexpr ULONG B1_PROTOCOL_MASK = 0x3DF;
inline constexpr ULONG B2_PROTOCOL_MASK = 0x29B;
inline constexpr ULONG B3_PROTOCOL_MASK = 0xB7;

// 0 when the triple is supported, else 0x3007.
USHORT BProtocolCheck(USHORT b1, USHORT b2, USHORT b3);
