// The packet layer's per-connection store: three slots, each with sixteen
// packet descriptors, a heap for the own buffers of its packets, and the
// two rings of messages waiting for the core.
#pragma once

#include <array>

#include "ntdef.h"
#include "x25_message.h"

inline constexpr ULONG X25_SLOT_COUNT = 3;
inline constexpr ULONG X25_RING_SIZE = 8;
inline constexpr ULONG X25_PACKETS_PER_SLOT = 16;
inline constexpr USHORT X25_SLOT_HEAP_SIZE = 5000;

// Eight messages; the count tells a full ring from an empty one.
struct X25Ring {
  ULONG writeIndex;
  ULONG readIndex;
  ULONG count;
  std::array<X25Packet*, X25_RING_SIZE> entries;
};

struct X25Slot {
  ULONG inUse;
  NcciRecord* connection;
  X25Ring userRing;
  X25Ring linkRing;
  ULONG drainScheduled;
  std::array<X25Packet, X25_PACKETS_PER_SLOT> packets;
  alignas(void*) UCHAR heap[X25_SLOT_HEAP_SIZE];
};

// At driver load: every slot free.
void X25SlotsInit();
// The first free slot, cleared, its heap formatted, for `connection`; null
// when all are taken.
X25Slot* X25SlotTake(NcciRecord* connection);
// The slot of `connection`, or null.
X25Slot* X25SlotOf(NcciRecord* connection);
void X25SlotRelease(X25Slot* slot);

// Under the stack mutex; null when the slot has no free descriptor or, for
// an own packet, its heap no room.
X25Packet* X25PacketAllocOwn(NcciRecord* connection);
// An own packet whose buffer holds `size` octets, all of them headroom: one
// packet of a long block's M-bit sequence.
X25Packet* X25PacketAllocSized(NcciRecord* connection, USHORT size);
X25Packet* X25PacketAllocReceived(NcciRecord* connection, void* bufferDescriptor, UCHAR* data, USHORT length);
// A data message over a copy of the block: its DATA_B3 flags word, then its
// data, with room for the data header in front. The core cuts, heads and
// resends data in place, which a block's split header room and data part
// would not allow. Null when no descriptor or no pool memory is left.
X25Packet* X25PacketAllocUserBlock(NcciRecord* connection, SendBlock* block);
// Releases what the packet holds (its own buffer, the received buffer back
// to the layer below, a user block's copy with BL_DATA_CONF of the block to
// the NCCI entity) and frees the descriptor. Only for a descriptor
// of a slot; null is ignored.
void X25PacketFree(X25Packet* packet);
// A message that cannot go on: released, a user block confirmed with an
// OS resource error rather than as sent.
void X25PacketRefuse(X25Packet* packet);
// Descriptors in use in all slots.
ULONG X25PacketsInUse();

// A ring's oldest message or null; a put into a full ring is refused.
bool X25RingPut(X25Ring& ring, X25Packet* packet);
bool X25RingPutFront(X25Ring& ring, X25Packet* packet);
X25Packet* X25RingTake(X25Ring& ring);
