// Entity 15: the lowest entity of a connection whose B1 protocol is 0x8000.
// It carries no data: set-up, release and reset are answered at once.
#pragma once

#include "ntdef.h"

struct NcciRecord;

// The fields of the connection's B-channel record the entity uses.
struct NoDataB1Channel {
  USHORT upperEntity;
  NcciRecord* connection;
  USHORT outgoing;  // 1 when the call is not an incoming one
  USHORT active;
};

void NoDataB1Entity(NoDataB1Channel& channel, NcciRecord* connection, USHORT primitive, ULONG_PTR parameter);
