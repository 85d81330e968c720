/*
 * Joins the LAPB code, which works on link records, to the entity stack, which addresses
 * everything by connection. InstallLapbEntities sets the functions that LAPB calls out through and
 * registers the entities; LapbBindChannel then gives a connection the link record of its channel.
 * From there the entity wrappers pass primitives on to that record.
 */
#include "lapb_binding.h"

#include "app_table.h"
#include "bch_channel_record.h"
#include "capi_params.h"
#include "entity_dispatch.h"
#include "entity_worker.h"
#include "lapb_busy_machine.h"
#include "lapb_dispatch.h"
#include "lapb_link.h"
#include "lapb_link_machine.h"
#include "lapb_stack_access.h"
#include "ncci_record.h"
#include "mfr_entity.h"
#include "no_data_b1_entity.h"

namespace {

// One per B channel; the driver serves one controller.
LapbLinkRecord lapbLinkRecords[BCH_CHANNELS];

LapbLinkRecord* LinkOf(NcciRecord* connection) { return connection->lapbRecord; }

USHORT BindingEntry(NcciRecord* connection, USHORT index) { return connection->binding.entries[index]; }

bool TearingDown(NcciRecord* connection) { return connection->teardown != 0; }


// Without a structure the block is just its header; null when the application's heap is full.
void* ReleaseInfo(NcciRecord* connection, USHORT reason) {
  return BuildInfoBlock(connection->application, reason, nullptr);
}

void LapbConnectionEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  // A connection that was never bound has no link record, and its primitives are dropped.
  if (connection->lapbRecord != nullptr) LapbEntity(*connection->lapbRecord, primitive, parameter);
}

void LapbBusyConnectionEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  if (connection->lapbRecord != nullptr) LapbBusyEntity(*connection->lapbRecord, primitive, parameter);
}

}  // namespace

void InstallLapbEntities() {
  // The values are matched by position, so their order must follow the members of lapbStack.
  lapbStack = {SyncEntityPost, EntitySend, LinkOf, BindingEntry, TearingDown, MfrChannelHeap, ReleaseInfo};
  EntityInstall(ENTITY_LAPB, LapbConnectionEntity);
  EntityInstall(ENTITY_LAPB_BUSY, LapbBusyConnectionEntity);
  EntityInstall(ENTITY_LAPB_DISPATCH, LapbDispatchEntity);
  EntityInstall(ENTITY_NO_DATA_B1, NoDataB1ConnectionEntity);
}

void LapbBindChannel(NcciRecord* connection, USHORT channel) {
  // Channels count from 1, so channel 1 uses record 0. The record belongs to the channel, and the
  // next connection there reuses it.
  LapbLinkRecord& link = lapbLinkRecords[channel - 1];
  const BProtocolParams& protocol = connection->bProtocol;
  LapbLinkConfigure(link, protocol.b2, static_cast<UCHAR>(protocol.link.addressA),
                    static_cast<UCHAR>(protocol.link.addressB), protocol.link.modulo, protocol.link.window,
                    static_cast<SHORT>(connection->application->maxBDataBlocks));
  // Linked only once configured, so that no primitive reaches the record through this connection
  // with the previous settings.
  connection->lapbRecord = &link;
}
