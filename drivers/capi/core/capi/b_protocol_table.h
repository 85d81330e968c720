// The B1/B2/B3 protocol combinations the B-channel stack can build, and the
// protocol masks the profile reports.
#pragma once

#include "b_protocol_words.h"
#include "capi_params.h"
#include "ntdef.h"

inline constexpr ULONG B1_PROTOCOL_MASK = 0x3DF;
inline constexpr ULONG B2_PROTOCOL_MASK = 0x29B;
inline constexpr ULONG B3_PROTOCOL_MASK = 0xB7;

// 0 when the triple is supported, else 0x3007.
USHORT BProtocolCheck(USHORT b1, USHORT b2, USHORT b3);

// B1, B2 and B3 of a B protocol struct, checked against the masks and the
// table; an empty struct gives 0, 0, 0. 0 or the CAPI info of the fault.
USHORT BProtocolRead(const StructRef& protocol, BProtocolWords* words);
