// Where the packet layer's results leave it: messages for the user become
// B-channel primitives with info blocks (or the received buffer) for the
// NCCI entity, requests for layer 2 become primitives for the entity below
// the layer, and packets to send become SendBlocks.
#pragma once

#include "ntdef.h"
#include "x25_message.h"

struct AppRecord;
struct InfoBlock;
struct StructRef;

// The entity below the packet layer in the connection's stack.
USHORT X25LowerEntity(const NcciRecord* connection);
// Primitive 82; takes the packet over.
void X25UserIndication(X25Packet* packet);
// Primitive 84; takes the packet over.
void X25LinkRequest(X25Packet* packet);
// The packet goes down in a SendBlock of the connection's buffer owner and
// stays allocated until layer 2 confirms the block; released unsent when no
// block can be had.
void X25SendToLink(NcciRecord* connection, X25Packet* packet);
// An info block on the owner's heap with the value (0 without one) and the
// NCPI struct, if any; null when the heap has no room.
InfoBlock* X25InfoBlock(AppRecord* owner, const UCHAR* value, const StructRef* ncpi);
