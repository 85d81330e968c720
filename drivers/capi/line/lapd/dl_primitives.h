// What layer 3 asks of its LAPD link: the link's handler primitives and the
// DL request codes they carry.
#pragma once

#include "ntdef.h"

// L2Entity primitives.
inline constexpr USHORT L2_LINK_REQUEST = 2;  // parameter: DL_ESTABLISH_REQUEST or DL_RELEASE_REQUEST
inline constexpr USHORT L2_DATA_REQUEST = 3;  // data: a DlMessage the link owns from then on

inline constexpr USHORT DL_ESTABLISH_REQUEST = 5001;
inline constexpr USHORT DL_RELEASE_REQUEST = 5004;
