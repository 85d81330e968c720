// Entity 9, the B-channel controller: the lowest entity of a connection's
// stack. It binds the channel driver of the connection's B channel,
// programs the channel for the B1 mode, answers the B-channel primitives of
// the entity above it and queues send blocks for the channel driver.
#pragma once

#include "bch_channel_record.h"
#include "buffer_descriptor.h"
#include "ntdef.h"

// The handler; runs only inside SyncCall (through SyncBchControllerEntity).
void BchControllerEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data);
void SyncBchControllerEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data);

// Starts the channel driver when it is idle.
void BchKickTransmit(BchChannelRecord* record);

// The channel driver has written the head block: it leaves the queue and
// goes up with BL_DATA_CONF.
void BchTxComplete(BchChannelRecord* record);

// A received frame or block goes up: as BL_DATA_IND to the upper entity, or
// on a line without D channel to the trace. False when it was not taken;
// the caller frees the descriptor then.
bool BchDeliverFrame(BchChannelRecord* record, BufferDescriptor* descriptor);

// Entity 9 and the interrupt service's HSCX steps into the driver.
void InstallBChannelController();
