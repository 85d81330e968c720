// The descriptor of a block sent down a connection's stack with BL_DATA_REQ
// and confirmed upwards with BL_DATA_CONF. Each layer on the way down puts
// its header in front of the data by moving the header pointer back into the
// header room.
#pragma once

#include "ntdef.h"

inline constexpr USHORT SEND_BLOCK_HEADER_ROOM = 10;

struct SendBlock {
  SendBlock* txLink;       // the B-channel controller's transmit queue
  SendBlock* iFrameLink;   // LAPB's I-frame queue
  SendBlock* controlLink;  // LAPB's control-frame list
  SendBlock* sendLink;     // the NCCI's pending list
  USHORT kind;             // 0 I frame, 1 S frame, 2 U frame
  UCHAR* data;
  USHORT dataLength;
  USHORT headerLength;
  UCHAR* header;
  UCHAR headerRoom[SEND_BLOCK_HEADER_ROOM];
  USHORT messageNumber;
  USHORT dataHandle;
  USHORT info;
  USHORT flags;
  USHORT sequence;  // LAPB's N(S)
  void* packet;
  USHORT held;
  USHORT sentByLink;
};

// DATA_B3 flags.
inline constexpr USHORT DATA_B3_FLAG_BREAK = 0x10;

// Points the header pointer just behind the header room, with no header.
inline void SendBlockClearHeader(SendBlock& block) {
  block.header = block.headerRoom + SEND_BLOCK_HEADER_ROOM;
  block.headerLength = 0;
}
