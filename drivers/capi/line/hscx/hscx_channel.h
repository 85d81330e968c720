// One HSCX channel as a B channel: its mode and time slot, its commands,
// and the decoding of the chip's interrupt status into channel events. All
// of it runs inside the board interrupt service or SyncCall.
#pragma once

#include "adapter_record.h"
#include "bch_channel_record.h"
#include "ntdef.h"

// Points the record at HSCX channel B for B channel 1, at channel A for B
// channel 2.
void HscxSelectChannel(BchChannelRecord* record, USHORT channel);

// Programs the record's channel for a B-channel mode (a B1 protocol or a
// private mode) and powers it up.
void HscxSetMode(BchChannelRecord* record, USHORT mode);

// Stops the channel: interrupts masked, no mode, receiver and transmitter
// reset. The channel stays powered.
void HscxResetChannel(BchChannelRecord* record);

// Waits a bounded time for the command register, then writes it, also when
// the wait ran out.
void HscxCommand(BchChannelRecord* record, UCHAR command);

// The board service's step with channel B's ISTA when it is not 0: channel
// B's own events for B channel 1, channel A's (by the summary bits) for B
// channel 2.
void HscxInterrupt(AdapterRecord* adapter, UCHAR istaB);

// One channel's receive, then transmit events.
void HscxChannelEvents(BchChannelRecord* record, UCHAR ista, UCHAR exir);

// The channel driver's register access at the record's channel offset.
void HscxChannelWrite(BchChannelRecord* record, UCHAR reg, UCHAR value);
UCHAR HscxChannelRead(BchChannelRecord* record, UCHAR reg);
