/*
 * Keeps packet descriptors and message rings in a static array of slots, one slot per connection,
 * and takes packet buffers from the slot's heap or the CAPI pool. A slot must be taken first,
 * since an allocation finds it by connection and gives null without one. The packet's kind records
 * where its buffer came from and so decides what X25PacketFree gives back and to whom. Allocation
 * and release work under the stack mutex, while the ring functions take no lock themselves.
 */
#include "x25_slot.h"

#include <algorithm>
#include <cstring>

#include "capi/capi_info.h"
#include "capi_alloc.h"
#include "heap.h"
#include "stack_mutex.h"
#include "sync_wrappers.h"
#include "x25_seams.h"

namespace {

std::array<X25Slot, X25_SLOT_COUNT> slots;
ULONG packetsInUse;

// Gives a cleared descriptor that still counts as free until the caller sets its kind. A caller
// whose buffer allocation fails can therefore just drop the pointer, with nothing to undo. Call it
// with the stack mutex held, or two callers could get the same descriptor.
X25Packet* TakeDescriptor(NcciRecord* connection) {
  X25Slot* slot = X25SlotOf(connection);
  if (slot == nullptr) return nullptr;
  for (X25Packet& packet : slot->packets) {
    if (packet.kind != X25_KIND_FREE) continue;
    packet = {};
    packet.owner = connection;
    return &packet;
  }
  return nullptr;
}

// Compares addresses only, so it can be asked about a pointer before the packet's fields are read.
bool OwnedBySlot(const X25Packet* packet) {
  for (const X25Slot& slot : slots) {
    if (packet >= slot.packets.data() && packet < slot.packets.data() + slot.packets.size()) return true;
  }
  return false;
}

}  // namespace

void X25SlotsInit() {
  for (X25Slot& slot : slots) std::memset(&slot, 0, sizeof slot);
  packetsInUse = 0;
}

X25Slot* X25SlotTake(NcciRecord* connection) {
  StackMutexAcquire();
  X25Slot* taken = nullptr;
  for (X25Slot& slot : slots) {
    if (slot.inUse != 0) continue;
    // Clearing also empties both rings and marks the sixteen descriptors free, so it has to come
    // before the heap is formatted and inUse is set.
    std::memset(&slot, 0, sizeof slot);
    HeapInit(slot.heap, X25_SLOT_HEAP_SIZE, HEAP_NUMBER_X25);
    slot.inUse = 1;
    slot.connection = connection;
    taken = &slot;
    break;
  }
  StackMutexRelease();
  return taken;
}

X25Slot* X25SlotOf(NcciRecord* connection) {
  for (X25Slot& slot : slots) {
    if (slot.inUse != 0 && slot.connection == connection) return &slot;
  }
  return nullptr;
}

void X25SlotRelease(X25Slot* slot) {
  // Packets, rings and heap keep their contents until the next X25SlotTake clears them.
  if (slot != nullptr) slot->inUse = 0;
}

namespace {

X25Packet* AllocOwn(NcciRecord* connection, USHORT size, USHORT headroom) {
  StackMutexAcquire();
  X25Packet* packet = TakeDescriptor(connection);
  if (packet != nullptr) {
    packet->ownBuffer = static_cast<UCHAR*>(HeapAlloc(X25SlotOf(connection)->heap, size));
    if (packet->ownBuffer == nullptr) {
      packet = nullptr;
    } else {
      packet->kind = X25_KIND_OWN;
      packet->headroom = headroom;
      // The length stays 0 and contents are prepended into the headroom. With X25PacketAllocSized
      // of 100 octets, data starts just past the buffer and moves back as the packet is filled.
      packet->data = packet->ownBuffer + headroom;
      ++packetsInUse;
    }
  }
  StackMutexRelease();
  return packet;
}

}  // namespace

X25Packet* X25PacketAllocOwn(NcciRecord* connection) {
  return AllocOwn(connection, X25_OWN_BUFFER_SIZE, X25_OWN_HEADROOM);
}

X25Packet* X25PacketAllocSized(NcciRecord* connection, USHORT size) { return AllocOwn(connection, size, size); }

X25Packet* X25PacketAllocUserBlock(NcciRecord* connection, SendBlock* block) {
  StackMutexAcquire();
  X25Packet* packet = TakeDescriptor(connection);
  UCHAR* copy = packet != nullptr ? static_cast<UCHAR*>(CapiAlloc(X25_USER_BLOCK_HEADROOM + X25_WORD_SIZE + block->length))
                                  : nullptr;
  if (copy != nullptr) {
    packet->kind = X25_KIND_USER_BLOCK;
    packet->ownBuffer = copy;
    packet->headroom = X25_USER_BLOCK_HEADROOM;
    packet->source = block;
    packet->data = copy + X25_USER_BLOCK_HEADROOM;
    // A block of 10 octets gives length 12: the flags word and the data, without the headroom.
    packet->length = static_cast<USHORT>(X25_WORD_SIZE + block->length);
    X25WriteWord(packet->data, block->flags);
    std::copy_n(block->data, block->length, packet->data + X25_WORD_SIZE);
    ++packetsInUse;
  } else {
    packet = nullptr;
  }
  StackMutexRelease();
  return packet;
}

X25Packet* X25PacketAllocReceived(NcciRecord* connection, void* bufferDescriptor, UCHAR* data, USHORT length) {
  StackMutexAcquire();
  X25Packet* packet = TakeDescriptor(connection);
  if (packet != nullptr) {
    packet->kind = X25_KIND_RECEIVED;
    packet->source = bufferDescriptor;
    packet->data = data;
    packet->length = length;
    ++packetsInUse;
  }
  StackMutexRelease();
  return packet;
}

void X25PacketFree(X25Packet* packet) {
  // A packet already freed is ignored too, as long as its descriptor has not been handed out
  // again.
  if (packet == nullptr || !OwnedBySlot(packet) || packet->kind == X25_KIND_FREE) return;
  StackMutexAcquire();
  if (packet->kind == X25_KIND_OWN) HeapFree(packet->ownBuffer);
  if (packet->kind == X25_KIND_USER_BLOCK) {
    CapiFree(packet->ownBuffer);
    X25Post(ENTITY_NCCI, packet->owner, BL_DATA_CONF, reinterpret_cast<ULONG_PTR>(packet->source));
  }
  if (packet->kind == X25_KIND_RECEIVED && packet->source != nullptr && x25Seams.lowerEntity != nullptr) {
    X25Post(x25Seams.lowerEntity(packet->owner), packet->owner, BL_DATA_RESP,
                   reinterpret_cast<ULONG_PTR>(packet->source));
  }
  // Set last, because owner and source are still read for the posts above.
  packet->kind = X25_KIND_FREE;
  --packetsInUse;
  StackMutexRelease();
}

void X25PacketRefuse(X25Packet* packet) {
  if (packet != nullptr && packet->kind == X25_KIND_USER_BLOCK) {
    // Has to be set before the release, which posts the block to the NCCI entity.
    static_cast<SendBlock*>(packet->source)->info = CAPI_MESSAGE_OS_RESOURCE;
  }
  X25PacketFree(packet);
}

ULONG X25PacketsInUse() { return packetsInUse; }

bool X25RingPut(X25Ring& ring, X25Packet* packet) {
  // On a refusal the caller still owns the packet.
  if (ring.count == X25_RING_SIZE) return false;
  ring.entries[ring.writeIndex] = packet;
  ring.writeIndex = (ring.writeIndex + 1) % X25_RING_SIZE;
  ++ring.count;
  return true;
}

bool X25RingPutFront(X25Ring& ring, X25Packet* packet) {
  if (ring.count == X25_RING_SIZE) return false;
  // Steps back by one: adding 7 modulo 8 turns index 0 into 7 and index 3 into 2.
  ring.readIndex = (ring.readIndex + X25_RING_SIZE - 1) % X25_RING_SIZE;
  ring.entries[ring.readIndex] = packet;
  ++ring.count;
  return true;
}

X25Packet* X25RingTake(X25Ring& ring) {
  if (ring.count == 0) return nullptr;
  X25Packet* packet = ring.entries[ring.readIndex];
  ring.readIndex = (ring.readIndex + 1) % X25_RING_SIZE;
  --ring.count;
  return packet;
}
