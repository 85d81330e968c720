// What layer 3 and its LAPD link say to each other: the link's handler
// primitives with the DL request codes they carry, and what the link sends
// its users.
#pragma once

#include "ntdef.h"

// L2Entity primitives.
inline constexpr USHORT L2_REGISTER_USER = 1;  // parameter: 1 register, else unregister; data: user id
inline constexpr USHORT L2_LINK_REQUEST = 2;  // parameter: DL_ESTABLISH_REQUEST or DL_RELEASE_REQUEST
inline constexpr USHORT L2_DATA_REQUEST = 3;  // data: a DlMessage the link owns from then on

// What the users are sent.
inline constexpr USHORT L3_DL_INDICATION = 0x1000;  // parameter: link id; data: info << 16 | DL primitive
inline constexpr USHORT L3_DL_DATA = 0x1001;        // parameter: link id; data: a DlMessage of the user's own
inline constexpr USHORT L3_TERMINAL_INIT = 8;

// DL primitives.
inline constexpr USHORT DL_ESTABLISH_IND = 5000;
inline constexpr USHORT DL_ESTABLISH_REQUEST = 5001;
inline constexpr USHORT DL_ESTABLISH_CONF = 5002;
inline constexpr USHORT DL_RELEASE_IND = 5003;
inline constexpr USHORT DL_RELEASE_REQUEST = 5004;
inline constexpr USHORT DL_RELEASE_CONF = 5005;
inline constexpr USHORT DL_TEI_ASSIGNED = 5007;

// Release causes the users see.
inline constexpr USHORT DL_INFO_LAYER1_DOWN = 0x3301;
inline constexpr USHORT DL_INFO_LINK_DOWN = 0x3302;
