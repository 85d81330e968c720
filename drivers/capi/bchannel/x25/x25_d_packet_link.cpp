/*
 * Carries X.25 packets between a connection and its controller's D-channel packet link.
 * DPacketLinkEntity dispatches by primitive: requests from above find their record in the shared
 * dPacketRecords table by connection, reports from the link find it by link id. Activate must fill
 * the record first; until then data blocks are refused. Received packets are copied into the
 * buffer owner's descriptors and counted until BL_DATA_RESP, and that count drives the busy and
 * ready reports. Teardown has two steps: Shutdown asks for the release, LinkDown unbinds once it
 * is reported.
 */
#include "x25_d_packet_link.h"

#include <algorithm>
#include <cstring>

#include "adapter_record.h"
#include "app_table.h"
#include "buffer_descriptor.h"
#include "capi/capi_info.h"
#include "capi_layer_seams.h"
#include "dl_message.h"
#include "dl_primitives.h"
#include "entity_worker.h"
#include "lapd_codes.h"
#include "ncci_record.h"
#include "sync_wrappers.h"
#include "trace_error.h"

std::array<DPacketRecord, D_PACKET_RECORDS> dPacketRecords;

namespace {

constexpr ULONG D_PACKET_BOUND = 2;
constexpr USHORT RECEIVER_BUSY = 1;
constexpr USHORT RECEIVER_READY = 2;
// A descriptor this small is the table's spare, not a receive buffer.
constexpr USHORT SPARE_BUFFER_CAPACITY = 6;
constexpr USHORT BIND_SAPI_16 = SAPI_PACKET << 8;

// The controller number is the low seven bits of the NCCI: 0x10101 gives controller 1.
ULONG DPacketController(const NcciRecord* connection) { return connection->ncci & 0x7F; }

DPacketRecord* RecordOfController(ULONG controller) {
  if (controller == 0 || controller > D_PACKET_RECORDS) return nullptr;
  return &dPacketRecords[controller - 1];
}

// Link id 0 marks an unused record and matches nothing. The state is not tested here, because
// LinkDown must still find a record that Shutdown has set to 0.
DPacketRecord* DPacketRecordOf(USHORT link) {
  for (DPacketRecord& record : dPacketRecords) {
    if (record.link == link && record.link != 0) return &record;
  }
  return nullptr;
}

// The connection must match too: once another connection has activated the controller's record,
// the earlier one gets null and cannot act on it.
DPacketRecord* BoundRecordOf(const NcciRecord* connection) {
  DPacketRecord* record = RecordOfController(DPacketController(connection));
  return record != nullptr && record->state == D_PACKET_BOUND && record->connection == connection ? record : nullptr;
}

void Up(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  SyncEntityPost(connection->binding.entries[3], connection, primitive, parameter);
}

// The whole record is cleared before it is filled, so counts and flags of an earlier connection do
// not carry over.
void Activate(NcciRecord* connection) {
  DPacketRecord* record = RecordOfController(DPacketController(connection));
  AdapterRecord* adapter = capiLayerSeams.controllerRecord != nullptr
                               ? capiLayerSeams.controllerRecord(DPacketController(connection))
                               : nullptr;
  if (record == nullptr || adapter == nullptr || adapter->PacketLink == 0) {
    return TraceError("DPacketLinkEntity: the controller has no packet link; the connection stays unbound");
  }
  const AppRecord* owner = connection->bufferOwner;
  *record = {};
  record->state = D_PACKET_BOUND;
  record->link = adapter->PacketLink;
  record->connection = connection;
  record->receiveLimit = owner != nullptr ? owner->maxBDataBlocks : 0;
  // Busy is due two packets short of the limit and ready two below that: a limit of 7 gives marks
  // 5 and 3, 5 gives 3 and 1, and limits up to 4 give 2 and 1.
  record->highMark = record->receiveLimit >= 4 ? static_cast<USHORT>(record->receiveLimit - 2) : 2;
  record->lowMark = record->highMark >= 4 ? static_cast<USHORT>(record->highMark - 2) : 1;
  // The SAPI sits in the high byte and the low byte of address A below it: 0x05 gives 0x1005, and
  // 0x1FE is cut to 0x10FE instead of spilling into the SAPI.
  const auto address = static_cast<USHORT>(BIND_SAPI_16 + (connection->bProtocol.link.addressA & 0xFF));
  SyncStackPost(record->link, L2_BIND_PACKET, address, reinterpret_cast<ULONG_PTR>(connection));
}

void Shutdown(NcciRecord* connection) {
  DPacketRecord* record = BoundRecordOf(connection);
  if (record == nullptr) return;
  SyncStackPost(record->link, L2_LINK_REQUEST, DL_RELEASE_REQUEST, 0);
  // State 0 keeps later requests, packets and link reports away from the connection. The link id
  // stays set so that LinkDown can match the release and unbind.
  record->state = 0;
  record->unbindOnRelease = 1;
}

void LinkRequest(NcciRecord* connection, USHORT request, ULONG_PTR parameter) {
  if (DPacketRecord* record = BoundRecordOf(connection)) {
    SyncStackPost(record->link, L2_LINK_REQUEST, request, 0);
  } else {
    SyncHeapFree(reinterpret_cast<void*>(parameter));
  }
}

void LinkUp(USHORT link) {
  DPacketRecord* record = DPacketRecordOf(link);
  if (record != nullptr && record->state == D_PACKET_BOUND) Up(record->connection, BL_ESTABLISH_IND, 0);
}

void LinkDown(USHORT link) {
  DPacketRecord* record = DPacketRecordOf(link);
  if (record == nullptr) return;
  if (record->state == D_PACKET_BOUND) Up(record->connection, BL_RELEASE_IND, 0);
  if (record->unbindOnRelease != 0) SyncStackPost(record->link, L2_UNBIND_PACKET, 0, 0);
}

// A packet that does not fit the receive buffer is dropped whole: a cut
// packet would be read as another one.
void DPacketReceive(DPacketRecord* record, const DlMessage* message) {
  NcciRecord* connection = record->connection;
  const AppRecord* owner = connection->bufferOwner;
  if (owner == nullptr) return;
  BufferDescriptor* buffer = SyncBufferAlloc(connection, owner->descriptors, owner->descriptorCount);
  if (buffer == nullptr) return TraceError("DPacketReceive: no receive buffer free; the packet is lost");
  const auto length = static_cast<USHORT>(message->end - message->start);
  if (buffer->capacity <= SPARE_BUFFER_CAPACITY || length > buffer->capacity) {
    SyncBufferFree(buffer);
    return TraceError("DPacketReceive: the packet does not fit a receive buffer; it is lost");
  }
  std::memcpy(buffer->buffer, message->data + message->start, length);
  buffer->current = buffer->buffer;
  buffer->length = length;
  Up(connection, BL_DATA_IND, reinterpret_cast<ULONG_PTR>(buffer));
  ++record->pending;
  // With a limit of 7 the fifth unanswered packet reports busy; packets that still arrive after it
  // are accepted and report it again.
  if (record->pending >= record->highMark) {
    record->busy = 1;
    SyncStackPost(record->link, L2_RECEIVER_BUSY, RECEIVER_BUSY, 0);
  }
}

void Received(DlMessage* message) {
  DPacketRecord* record = DPacketRecordOf(message->instanceId);
  // An end before the start would become a huge USHORT length in DPacketReceive.
  if (record != nullptr && record->state == D_PACKET_BOUND && message->end >= message->start) {
    DPacketReceive(record, message);
  }
  L3MsgFree(message);
}

void DataResponse(NcciRecord* connection, ULONG_PTR parameter) {
  if (DPacketRecord* record = BoundRecordOf(connection); record != nullptr && record->pending > 0) {
    --record->pending;
    // Clearing busy along with the report makes ready go out once per busy period, with a limit of
    // 7 when 3 packets remain unanswered.
    if (record->pending <= record->lowMark && record->busy != 0) {
      record->busy = 0;
      SyncStackPost(record->link, L2_RECEIVER_BUSY, RECEIVER_READY, 0);
    }
  }
  // The buffer is released even without a bound record, for instance when the answer comes after a
  // shutdown.
  SyncBufferFree(reinterpret_cast<BufferDescriptor*>(parameter));
}

// The block's header part then its data part in one I frame. A block is
// confirmed as sent only when a message went to the link; otherwise it is
// refused with a non-zero info, so the window above never waits for it.
USHORT DPacketSend(DPacketRecord* record, const SendBlock* block) {
  // The sum is taken in ULONG so that it cannot wrap before the check: 3 + 258 = 261 is refused.
  const ULONG length = static_cast<ULONG>(block->headerLength) + block->length;
  if (length > D_PACKET_BODY_MAX) return CAPI_DATA_LENGTH_NOT_SUPPORTED;
  DlMessage* message = DlMessageAlloc(static_cast<USHORT>(length));
  if (message == nullptr) return CAPI_MESSAGE_OS_RESOURCE;
  std::copy_n(block->header, block->headerLength, message->data);
  std::copy_n(block->data, block->length, message->data + block->headerLength);
  message->start = 0;
  message->end = static_cast<USHORT>(length);
  message->kind = DL_KIND_I_FRAME;
  SyncStackPost(record->link, L2_DATA_REQUEST, 0, reinterpret_cast<ULONG_PTR>(message));
  return CAPI_NOERROR;
}

void DataRequest(NcciRecord* connection, ULONG_PTR parameter) {
  auto* block = reinterpret_cast<SendBlock*>(parameter);
  DPacketRecord* record = BoundRecordOf(connection);
  block->info = record != nullptr ? DPacketSend(record, block) : CAPI_WRONG_STATE;
  Up(connection, BL_DATA_CONF, parameter);
}

}  // namespace

void DPacketRecordsInit() { dPacketRecords = {}; }

// The meaning of the parameter depends on the primitive: a link id for the link reports, otherwise
// a message, buffer or block pointer. For the DX25 primitives the connection argument is ignored
// and the record names the receiver.
void DPacketLinkEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  switch (primitive) {
    case BL_ACTIVATE:
      return Activate(connection);
    case BL_SHUTDOWN:
      return Shutdown(connection);
    case BL_ESTABLISH_REQ:
      return LinkRequest(connection, DL_ESTABLISH_REQUEST, parameter);
    case BL_RELEASE_REQ:
      return LinkRequest(connection, DL_RELEASE_REQUEST, parameter);
    case DX25_LINK_UP:
      return LinkUp(static_cast<USHORT>(parameter));
    case DX25_LINK_DOWN:
      return LinkDown(static_cast<USHORT>(parameter));
    case DX25_DATA:
      return Received(reinterpret_cast<DlMessage*>(parameter));
    case BL_DATA_RESP:
      return DataResponse(connection, parameter);
    case BL_DATA_REQ:
      return DataRequest(connection, parameter);
    default:
      return;
  }
}
