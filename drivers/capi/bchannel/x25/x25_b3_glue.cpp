/*
 * Turns the packet layer's messages into primitives posted to the NCCI entity above or to the
 * entity below. The connection is looked up anew for each message, and a message for one that is
 * gone or in teardown is discarded. Each packet has one owner at a time: the two entry functions
 * free it when done, except that a data packet for the link passes to X25SendToLink. Received data
 * is not copied; its buffer is detached from the packet and posted.
 */
#include "x25_b3_glue.h"

#include <algorithm>
#include <array>

#include "app_table.h"
#include "buffer_descriptor.h"
#include "capi_params.h"
#include "ncci.h"
#include "ncci_record.h"
#include "sync_wrappers.h"
#include "trace_error.h"
#include "x25_seams.h"
#include "x25_slot.h"

namespace {

// What a user message carries before its NCPI: nothing, or the info word.
enum class Head : UCHAR { None, Info };

struct UserRow {
  UCHAR type;
  USHORT primitive;
  Head head;
  bool ncpi;
};

// Data messages are handled apart from this table; a type found in neither place is freed without
// an indication.
constexpr std::array<UserRow, 8> kUserRows{{
    {X25_MSG_CONNECTED, BL_ESTABLISH_CONF, Head::None, true},
    {X25_MSG_INCOMING, BL_ESTABLISH_IND, Head::None, true},
    {X25_MSG_CONNECTED_T90, BL_ESTABLISH_T90_IND, Head::None, true},
    {X25_MSG_CONNECT_ANSWER, BL_ESTABLISH_REQ_CONF, Head::Info, false},
    {X25_MSG_RELEASE_CONFIRMED, BL_RELEASE_CONF, Head::Info, false},
    {X25_MSG_RELEASED, BL_RELEASE_IND, Head::Info, true},
    {X25_MSG_RESET_CONFIRMATION, BL_RESET_CONF, Head::Info, false},
    {X25_MSG_RESET_INDICATION, BL_RESET_IND, Head::Info, true},
}};

bool Usable(const NcciRecord* connection) { return connection != nullptr && connection->teardown == 0; }

// The NCPI struct at `offset`, bounded by the message.
StructRef NcpiAt(const X25Packet* packet, USHORT offset) {
  // This also keeps the subtraction below from wrapping. In a message of 6 octets with offset 2,
  // the length octet leaves room for 6 - 2 - 1 = 3, so a stated length of 10 is cut to 3.
  if (packet->length <= offset) return {};
  const USHORT room = static_cast<USHORT>(packet->length - offset - 1);
  return {std::min<USHORT>(packet->data[offset], room), packet->data + offset + 1};
}

void IndicateWithInfoBlock(NcciRecord* connection, const UserRow& row, const X25Packet* packet) {
  // A message too short for its info word is still indicated, with the value 0; NcpiAt then gives
  // an empty struct for it.
  const bool info = row.head == Head::Info && packet->length >= X25_WORD_SIZE;
  const USHORT ncpiOffset = row.head == Head::Info ? X25_WORD_SIZE : 0;
  const StructRef ncpi = row.ncpi ? NcpiAt(packet, ncpiOffset) : StructRef{};
  InfoBlock* block =
      X25InfoBlock(connection->bufferOwner, info ? packet->data : nullptr, row.ncpi ? &ncpi : nullptr);
  if (block == nullptr) return TraceError("X25UserIndication: no room for the info block; the indication is lost");
  X25Post(ENTITY_NCCI, connection, row.primitive, reinterpret_cast<ULONG_PTR>(block));
}

// The received buffer leaves the packet with its flags word taken off.
void IndicateData(NcciRecord* connection, X25Packet* packet) {
  auto* buffer = static_cast<BufferDescriptor*>(packet->source);
  // A packet refused here keeps its buffer, and the caller frees the packet as usual.
  if (buffer == nullptr || packet->kind != X25_KIND_RECEIVED || packet->length < X25_WORD_SIZE) return;
  // The buffer must be detached before X25UserIndication frees the packet, because the NCCI entity
  // goes on using it.
  packet->source = nullptr;
  buffer->work1 = X25ReadWord(packet->data);
  // The data stays where it was received; only the start and the length move past the flags word,
  // which is kept in work1.
  buffer->current = packet->data + X25_WORD_SIZE;
  buffer->length = static_cast<USHORT>(packet->length - X25_WORD_SIZE);
  X25Post(ENTITY_NCCI, connection, BL_DATA_IND, reinterpret_cast<ULONG_PTR>(buffer));
}

}  // namespace

USHORT X25LowerEntity(const NcciRecord* connection) { return connection->binding.entries[2]; }

InfoBlock* X25InfoBlock(AppRecord* owner, const UCHAR* value, const StructRef* ncpi) {
  // Callers see a missing owner and a full heap alike, as null.
  if (owner == nullptr) return nullptr;
  return BuildInfoBlock(owner, value != nullptr ? X25ReadWord(value) : 0, ncpi);
}

void X25UserIndication(X25Packet* packet) {
  // The NCCI number is the upper word of the lookup value: number 3 is looked up as 0x00030000.
  NcciRecord* connection = NcciFindByNcci(static_cast<ULONG>(packet->ncciNumber) << 16);
  if (Usable(connection)) {
    if (packet->type == X25_MSG_DATA_RECEIVED) {
      IndicateData(connection, packet);
    } else {
      for (const UserRow& row : kUserRows) {
        if (row.type == packet->type) IndicateWithInfoBlock(connection, row, packet);
      }
    }
  }
  X25PacketFree(packet);
}

void X25LinkRequest(X25Packet* packet) {
  NcciRecord* connection = NcciFindById(packet->connectionId);
  if (!Usable(connection)) return X25PacketFree(packet);
  switch (packet->type) {
    case X25_MSG_CONNECT_REQUEST:
      X25Post(X25LowerEntity(connection), connection, BL_ESTABLISH_REQ, 0);
      break;
    case X25_MSG_DISCONNECT:
      X25Post(X25LowerEntity(connection), connection, BL_RELEASE_REQ, 0);
      break;
    case X25_MSG_DATA:
      // The packet now belongs to X25SendToLink, so this must not reach the free at the end.
      return X25SendToLink(connection, packet);
    default:
      break;
  }
  X25PacketFree(packet);
}

void X25SendToLink(NcciRecord* connection, X25Packet* packet) {
  AppRecord* owner = connection->bufferOwner;
  auto* block = owner != nullptr ? static_cast<SendBlock*>(SyncHeapAlloc(owner->heapBase, sizeof(SendBlock)))
                                 : nullptr;
  if (block == nullptr) {
    TraceError("X25SendToLink: no send block; the packet is not sent");
    return X25PacketRefuse(packet);
  }
  SendBlockClear(block);
  // The block points into the packet's data instead of copying it, so the packet has to outlive
  // the block.
  block->x25Packet = packet;
  block->data = packet->data;
  block->length = packet->length;
  // A block that was not posted will never be confirmed, so both it and the packet have to be
  // given back here.
  if (!X25Post(X25LowerEntity(connection), connection, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(block))) {
    SyncHeapFree(block);
    X25PacketRefuse(packet);
  }
}
