// The primitives the entities of a connection's stack exchange, and the
// private ones of the LAPB entities.
#pragma once

#include "ntdef.h"

enum BlPrimitive : USHORT {
  BL_ACTIVATE = 0,
  BL_SHUTDOWN = 1,
  BL_ESTABLISH_REQ = 2,
  BL_ESTABLISH_REQ_CONF = 3,
  BL_ESTABLISH_RESP = 4,
  BL_ESTABLISH_IND = 5,
  BL_ESTABLISH_T90_IND = 6,
  BL_ESTABLISH_CONF = 7,
  BL_RELEASE_IND = 8,
  BL_RELEASE_REQ = 9,
  BL_RELEASE_CONF = 10,
  BL_RESET_REQ = 11,
  BL_RESET_CONF = 12,
  BL_RESET_IND = 13,
  BL_RESET_RESP = 14,
  BL_DATA_IND = 15,
  BL_DATA_RESP = 16,
  BL_DATA_REQ = 17,
  BL_DATA_CONF = 18,
  BL_xxx = 19,
  BL_FLUSH_REQ = 20,
  // Private to the LAPB entities and the layers next to them.
  BL_FLUSH_END = 22,
  BL_XID_ESTABLISH_REQ = 23,
  BL_XID_RESP = 24,
  BL_XID_IND = 25,
  BL_XID_CONF = 26,
};

// Entity numbers of a connection's stack.
inline constexpr USHORT ENTITY_LAPB_LINK = 7;
inline constexpr USHORT ENTITY_LAPB_BUSY = 8;
inline constexpr USHORT ENTITY_BCH_CONTROLLER = 9;
inline constexpr USHORT ENTITY_LAPB_DISPATCH = 10;
inline constexpr USHORT ENTITY_NCCI = 12;
inline constexpr USHORT ENTITY_NO_DATA_B1 = 15;
inline constexpr USHORT ENTITY_SOFT_FRAMING = 19;
inline constexpr USHORT ENTITY_MANUFACTURER = 21;
