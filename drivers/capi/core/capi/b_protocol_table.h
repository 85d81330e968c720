// The B1/B2/B3 protocol combinations the B-channel stack can build, and the
// protocol masks the profile reports.
#pragma once

#include "b_protocol_params.h"
#include "capi_params.h"
#include "ntdef.h"

inline constexpr ULONG B1_PROTOCOL_MASK = 0x3DF;
inline constexpr ULONG B2_PROTOCOL_MASK = 0x29B;
inline constexpr ULONG B3_PROTOCOL_MASK = 0xB7;

// 0 when the triple is supported, else 0x3007.
USHORT BProtocolCheck(USHORT b1, USHORT b2, USHORT b3);

// A B protocol struct: B1, B2 and B3 checked against the masks and the
// table, then their configurations. An empty struct gives {0, 0, 0} with
// the X.75 defaults. A bad configuration answers 0x2007 but the others are
// still read. The line's fax, modem and coding-law settings apply.
USHORT BProtocolParse(const StructRef& protocol, BProtocolParams* params);
