// The record of one B channel, shared by its channel driver (the HSCX path,
// the software framing, the raw B-channel device), the B-channel controller
// entity and the stack creation. Two sit in the controller's record.
#pragma once

#include "buffer_descriptor.h"
#include "entity_message.h"
#include "ntdef.h"
#include "soft_framing_state.h"

struct AdapterRecord;
struct BchChannelRecord;
struct NcciRecord;

using BchTransmitCallback = void (*)(BchChannelRecord* record);
// end: 1 a frame ended (RME), 0 a FIFO load is waiting (RPF).
using BchReceiveCallback = void (*)(BchChannelRecord* record, USHORT end);

// txFlags bit 0: a transmission is running or wanted.
inline constexpr USHORT BCH_TX_RUNNING = 0x0001;

struct BchChannelRecord {
  USHORT port;       // the adapter's HscxPort
  USHORT regOffset;  // 0x40 for channel 1, 0x00 for channel 2
  USHORT upperEntity;
  NcciRecord* connection;  // null while the channel is unbound
  USHORT channel;          // 1 or 2
  USHORT quietActivation;  // 0: activation is announced with BL_ESTABLISH_IND
  USHORT active;
  USHORT transparent;
  USHORT inverted;
  USHORT mode;  // the B1 protocol or a private mode
  USHORT txFlags;
  SendBlock* txCurrent;
  USHORT txOffset;  // data octets of txCurrent already written
  BufferDescriptor* rxDesc;
  USHORT maxFrame;  // receive buffer size in octets
  SendBlock* txQueue;  // oldest first, linked through txLink
  BchTransmitCallback transmitStart;
  BchTransmitCallback transmitRepeat;
  BchReceiveCallback channelInterrupt;
  USHORT txBusy;  // 1 from a FIFO load until the chip's next XPR
  USHORT flushed;
  AdapterRecord* adapter;
  // V.110 mode (B1 protocol 2) only: the framing done in software.
  SoftFramingState softFraming;
};

inline constexpr USHORT BCH_CHANNELS = 2;
