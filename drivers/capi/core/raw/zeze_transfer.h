// The raw channels at interrupt level: the three channel callbacks that move
// requests' bytes between the caller's pages and the HSCX FIFOs, the idle
// tables and the channel look-up.
#pragma once

#include "adapter_record.h"
#include "zeze_channel.h"

void ZezeTransmit(BchChannelRecord* record);
void ZezeTransmitError(BchChannelRecord* record);
void ZezeReceive(BchChannelRecord* record, USHORT end);

// Remembers which raw channel drives which B-channel record.
void ZezeSetLookup(ULONG index, ZezeChannel* channel, BchChannelRecord* record);
ZezeChannel* ZezeFindChannel(const BchChannelRecord* record);

void InitIdleTables(const AdapterRecord* controller);

void InvertBytes(UCHAR* buffer, ULONG length);

// The mode programming of the channel by the client's code, and back.
USHORT ZezeModeOfClientCode(ULONG code);
ULONG ZezeClientCodeOfMode(USHORT mode);
