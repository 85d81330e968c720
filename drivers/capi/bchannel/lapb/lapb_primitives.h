// The LAPB entities' private primitives, beside those of the stack.
#pragma once

#include "entity_message.h"

inline constexpr USHORT BL_XID_ESTABLISH_REQ = 23;
inline constexpr USHORT BL_XID_RESP = 24;
inline constexpr USHORT BL_XID_IND = 25;
inline constexpr USHORT BL_XID_CONF = 26;
