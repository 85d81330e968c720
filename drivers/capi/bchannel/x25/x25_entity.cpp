#include "x25_entity.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "buffer_descriptor.h"
#include "capi/capi_info.h"
#include "capi_params.h"
#include "ncci_record.h"
#include "nt/ke.h"
#include "sync_wrappers.h"
#include "trace_error.h"
#include "x25_b3_glue.h"
#include "x25_core.h"
#include "x25_instance.h"
#include "x25_seams.h"
#include "x25_slot.h"

namespace {

constexpr USHORT NCCI_NUMBER_SHIFT = 16;

const InfoBlock* BlockOf(ULONG_PTR parameter) { return reinterpret_cast<const InfoBlock*>(parameter); }

// A message of the connection, its bytes copied behind the headroom; null
// when no packet can be had (the primitive then has no effect).
X25Packet* Message(NcciRecord* connection, UCHAR type, std::span<const UCHAR> bytes) {
  X25Packet* packet = X25PacketAllocOwn(connection);
  if (packet == nullptr) {
    TraceError("X25Entity: no packet descriptor; the primitive is dropped");
    return nullptr;
  }
  packet->type = type;
  packet->connectionId = static_cast<UCHAR>(connection->bChannel);
  packet->ncciNumber = static_cast<USHORT>(connection->ncci >> NCCI_NUMBER_SHIFT);
  const auto length = static_cast<USHORT>(std::min<std::size_t>(bytes.size(), X25_OWN_HEADROOM));
  X25PacketPrepend(packet, length);
  std::copy_n(bytes.begin(), length, packet->data);
  return packet;
}

void ToRing(NcciRecord* connection, USHORT primitive, X25Packet* packet) {
  if (packet == nullptr) return;
  if (!X25Post(ENTITY_X25_SCHEDULER, connection, primitive, reinterpret_cast<ULONG_PTR>(packet))) {
    X25PacketRefuse(packet);
  }
}

void ToUserRing(NcciRecord* connection, X25Packet* packet) { ToRing(connection, X25_PRIM_USER_TO_CORE, packet); }
void ToLinkRing(NcciRecord* connection, UCHAR type) {
  ToRing(connection, X25_PRIM_LINK_TO_CORE, Message(connection, type, {}));
}

// The NCPI struct of an info block, length octet first; an empty struct
// (length 0) without one.
std::span<const UCHAR> NcpiOf(const InfoBlock* block) {
  static constexpr std::array<UCHAR, 1> kEmpty{0};
  if (block == nullptr || block->structLength == 0) return kEmpty;
  return {block->structBytes, block->structLength};
}

// A user request of `type` carrying the info block's NCPI, behind its
// value word when `withValue`; the block is freed.
void RequestWithNcpi(NcciRecord* connection, UCHAR type, ULONG_PTR parameter, bool withValue) {
  const InfoBlock* block = BlockOf(parameter);
  std::array<UCHAR, X25_WORD_SIZE + 1 + CAPI_STRUCT_SHORT_MAX> bytes{};
  USHORT length = 0;
  if (withValue) {
    X25WriteWord(bytes.data(), block != nullptr ? block->value : 0);
    length = X25_WORD_SIZE;
  }
  const std::span<const UCHAR> ncpi = NcpiOf(block);
  const auto ncpiLength = static_cast<USHORT>(std::min<std::size_t>(ncpi.size(), bytes.size() - length));
  std::memcpy(bytes.data() + length, ncpi.data(), ncpiLength);
  length = static_cast<USHORT>(length + ncpiLength);
  ToUserRing(connection, Message(connection, type, std::span(bytes.data(), length)));
  SyncHeapFree(reinterpret_cast<void*>(parameter));
}

// The connection's 18-byte B3 block: protocol, LIC, HIC, LTC, HTC, LOC,
// HOC, modulo, window, each a little-endian word.
void Activate(NcciRecord* connection) {
  if (X25SlotTake(connection) == nullptr) {
    return TraceError("X25Entity: no packet-layer slot free; the connection has no packet layer");
  }
  const B3ChannelParams& channels = connection->bProtocol.channels;
  const std::array<USHORT, 9> words{channels.protocol, channels.lic, channels.hic, channels.ltc,   channels.htc,
                                    channels.loc,      channels.hoc, channels.modulo, channels.window};
  std::array<UCHAR, 2 * words.size()> bytes{};
  for (std::size_t i = 0; i < words.size(); ++i) X25WriteWord(bytes.data() + 2 * i, words[i]);
  ToUserRing(connection, Message(connection, X25_MSG_ACTIVATION, bytes));
}

// The core sees the shutdown at once, not through the ring; the slot is
// freed even when no message could be built.
void Shutdown(NcciRecord* connection) {
  X25Slot* slot = X25SlotOf(connection);
  if (slot == nullptr) return;
  KeWaitForSingleObject(&X25Mutex, Executive, KernelMode, FALSE, nullptr);
  if (X25Packet* message = Message(connection, X25_MSG_SHUTDOWN, {})) X25UserSide(message);
  KeReleaseMutex(&X25Mutex, FALSE);
  X25SlotRelease(slot);
}

void EstablishIndication(NcciRecord* connection, ULONG_PTR parameter) {
  ToLinkRing(connection, X25_MSG_INCOMING);
  X25Post(X25LowerEntity(connection), connection, BL_ESTABLISH_RESP, 0);
  SyncHeapFree(reinterpret_cast<void*>(parameter));
}

// A buffer that cannot become a message goes back to layer 2 at once.
void DataIndication(NcciRecord* connection, ULONG_PTR parameter) {
  auto* buffer = reinterpret_cast<BufferDescriptor*>(parameter);
  X25Packet* packet = X25PacketAllocReceived(connection, buffer, buffer->current, buffer->length);
  if (packet == nullptr) {
    X25Post(X25LowerEntity(connection), connection, BL_DATA_RESP, parameter);
    return;
  }
  packet->type = X25_MSG_DATA_RECEIVED;
  packet->connectionId = static_cast<UCHAR>(connection->bChannel);
  ToRing(connection, X25_PRIM_LINK_TO_CORE, packet);
}

// A block that cannot become a message is refused upward, never left
// unconfirmed.
void DataRequest(NcciRecord* connection, ULONG_PTR parameter) {
  auto* block = reinterpret_cast<SendBlock*>(parameter);
  X25Packet* packet = X25PacketAllocUserBlock(connection, block);
  if (packet == nullptr) {
    block->info = CAPI_MESSAGE_OS_RESOURCE;
    X25Post(ENTITY_NCCI, connection, BL_DATA_CONF, parameter);
    return;
  }
  packet->type = X25_MSG_DATA;
  packet->connectionId = static_cast<UCHAR>(connection->bChannel);
  packet->ncciNumber = static_cast<USHORT>(connection->ncci >> NCCI_NUMBER_SHIFT);
  ToUserRing(connection, packet);
}

// Blocks that carry a packet of the core came from X25SendToLink; one that
// layer 2 refused refuses the user block it carried.
void DataConfirmation(NcciRecord* connection, ULONG_PTR parameter) {
  auto* block = reinterpret_cast<SendBlock*>(parameter);
  if (block->x25Packet == nullptr) {
    X25Post(ENTITY_NCCI, connection, BL_DATA_CONF, parameter);
    return;
  }
  auto* packet = static_cast<X25Packet*>(block->x25Packet);
  if (block->info != 0) {
    X25PacketRefuse(packet);
  } else {
    X25PacketFree(packet);
  }
  SyncHeapFree(block);
}

}  // namespace

void X25Entity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  switch (primitive) {
    case BL_ACTIVATE:
      return Activate(connection);
    case BL_SHUTDOWN:
      return Shutdown(connection);
    case BL_ESTABLISH_REQ:
      return RequestWithNcpi(connection, X25_MSG_CONNECT_REQUEST, parameter, false);
    case BL_ESTABLISH_RESP:
      return RequestWithNcpi(connection, X25_MSG_CONNECT_RESPONSE, parameter, true);
    case BL_ESTABLISH_IND:
      return EstablishIndication(connection, parameter);
    case BL_ESTABLISH_CONF:
      return ToLinkRing(connection, X25_MSG_CONNECTED);
    case BL_RELEASE_IND:
      return ToLinkRing(connection, X25_MSG_RELEASED);
    case BL_RELEASE_REQ:
      return RequestWithNcpi(connection, X25_MSG_DISCONNECT, parameter, false);
    case BL_RELEASE_CONF:
      return ToLinkRing(connection, X25_MSG_RELEASE_CONFIRMED);
    case BL_RESET_REQ:
      return RequestWithNcpi(connection, X25_MSG_RESET_REQUEST, parameter, false);
    case BL_RESET_RESP:
      return RequestWithNcpi(connection, X25_MSG_RESET_RESPONSE, parameter, false);
    case BL_DATA_IND:
      return DataIndication(connection, parameter);
    case BL_DATA_RESP:
      X25Post(X25LowerEntity(connection), connection, BL_DATA_RESP, parameter);
      return;
    case BL_DATA_REQ:
      return DataRequest(connection, parameter);
    case BL_DATA_CONF:
      return DataConfirmation(connection, parameter);
    default:
      return;
  }
}
