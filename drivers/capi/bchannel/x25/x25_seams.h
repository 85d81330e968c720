// What the packet layer needs of the connection stacks and the B3 level
// around it: finding a connection, the entity below the layer, the NCCI of
// a connection, and where the core's results for the user and the link go.
// Each is null until its part fills it; a null one is skipped, and one
// whose answer is needed gives "none".
#pragma once

#include "ntdef.h"

struct NcciRecord;
struct X25Packet;

struct X25Seams {
  // Queues a primitive on the connection's worker; null: SyncEntityPost.
  bool (*post)(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data);
  // The connection on channel `connectionId` (0 D channel, 1 or 2 B channel).
  NcciRecord* (*connectionById)(UCHAR connectionId);
  // The entity below the packet layer in the connection's stack.
  USHORT (*lowerEntity)(NcciRecord* connection);
  // The connection's NCCI number; 0 when it has none or already carries a
  // B3 connection.
  USHORT (*connectionNcci)(NcciRecord* connection);
  // The core's results: for the user side (primitive 82) and for layer 2
  // (primitive 84). Each takes the packet over.
  void (*userIndication)(X25Packet* packet);
  void (*linkRequest)(X25Packet* packet);
};

extern X25Seams x25Seams;

bool X25Post(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data);
