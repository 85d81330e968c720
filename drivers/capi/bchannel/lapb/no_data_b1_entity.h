// Entity 15: the lowest entity of a connection whose B1 protocol is 0x8000.
// It carries no data: set-up, release and reset are answered at once.
#pragma once

#include "bch_channel_record.h"
#include "ntdef.h"

struct NcciRecord;

// Works on the connection's B-channel record: its upper entity, connection
// and active fields; quietActivation marks an outgoing call.
void NoDataB1Entity(BchChannelRecord& channel, NcciRecord* connection, USHORT primitive, ULONG_PTR parameter);

// The entity as the connection stacks call it.
void NoDataB1ConnectionEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter);
