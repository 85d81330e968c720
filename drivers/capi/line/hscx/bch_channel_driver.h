// The HSCX path's three channel-driver callbacks: fill the transmit FIFO
// from the channel's queue of send blocks, start the current block again,
// and move received octets into buffer descriptors. They run inside the
// board interrupt service, or inside SyncCall from the controller entity.
#pragma once

#include "bch_channel_record.h"
#include "buffer_descriptor.h"
#include "ntdef.h"

void BchTransmitStart(BchChannelRecord* record);
// HDLC sends the whole block again; transparent goes on where it was.
void BchTransmitRepeat(BchChannelRecord* record);
// end: 1 on RME, 0 on RPF.
void HscxChannelInterrupt(BchChannelRecord* record, USHORT end);

// The small spare descriptor at the end of an application's table.
inline constexpr USHORT BCH_SPARE_CAPACITY = 6;

// The descriptor table the channel's received octets go to: the one of the
// connection's application; none without a connection, or in the
// soft-modem modes, whose modem context holds its own.
struct DescriptorTableRef {
  BufferDescriptor* table;
  USHORT count;
};
DescriptorTableRef BchReceiveTable(const BchChannelRecord* record);

// Puts the HSCX callbacks and the controller into the record.
void BchBindHscxCallbacks(BchChannelRecord* record, AdapterRecord* adapter);
