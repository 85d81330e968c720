// V.110 mode of a B channel (B1 protocol 2): the channel runs transparent
// and the host frames and unframes the octets itself. The three channel
// callbacks take the place of the HSCX ones; entity 19 gathers the received
// characters into blocks for the entity above the controller.
#pragma once

#include "bch_channel_record.h"
#include "ntdef.h"

inline constexpr USHORT BCH_MODE_V110 = 2;

// Binds the framing callbacks and clears the framing state; at BL_ACTIVATE.
void BchBindSoftFraming(BchChannelRecord* record, AdapterRecord* adapter);

// Transmit callback: tops the ring up with frames of the queued blocks, or
// idle frames, and hands the chip one FIFO load when it is free.
void SoftFramingTxFill(BchChannelRecord* record);
// Transmit-repeat callback: the transparent stream goes on where it was.
void SoftFramingTxDone(BchChannelRecord* record);
// Receive callback: gathers raw FIFO loads in a descriptor and, once the
// receive threshold is held, posts its characters to entity 19.
void SoftFramingRx(BchChannelRecord* record, USHORT end);

// Entity 19; runs only inside SyncCall.
void SoftFramingEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data);

// Entity 19 into the driver.
void InstallSoftFraming();
