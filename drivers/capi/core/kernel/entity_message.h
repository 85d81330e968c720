// What the entities of a connection's B-channel stack exchange: the entity
// numbers, the B-channel layer primitives, the message a connection's
// worker delivers, and the descriptor of a block sent down the stack.
#pragma once

#include "ntdef.h"

struct NcciRecord;

enum EntityId : USHORT {
  ENTITY_NONE = 0,
  ENTITY_LAPB = 7,
  ENTITY_LAPB_BUSY = 8,
  ENTITY_BCH_CONTROLLER = 9,
  ENTITY_LAPB_DISPATCH = 10,
  ENTITY_X25 = 11,
  ENTITY_NCCI = 12,
  ENTITY_X25_SCHEDULER = 13,
  ENTITY_NO_DATA_B1 = 15,
  ENTITY_D_PACKET_LINK = 16,
  ENTITY_SWM = 17,
  ENTITY_SOFT_FRAMING = 19,
  ENTITY_SECURITY = 20,
  ENTITY_MFR = 21,
};

inline constexpr USHORT ENTITY_FIRST = 7;
inline constexpr USHORT ENTITY_LAST = 21;

// Entities may use private codes of their own in the same field.
enum BlPrimitive : USHORT {
  BL_ACTIVATE = 0,
  BL_SHUTDOWN = 1,
  BL_ESTABLISH_REQ = 2,
  BL_ESTABLISH_REQ_CONF = 3,
  BL_ESTABLISH_RESP = 4,
  BL_ESTABLISH_IND = 5,
  BL_ESTABLISH_T90_IND = 6,
  BL_ESTABLISH_CONF = 7,
  BL_RELEASE_IND = 8,
  BL_RELEASE_REQ = 9,
  BL_RELEASE_CONF = 10,
  BL_RESET_REQ = 11,
  BL_RESET_CONF = 12,
  BL_RESET_IND = 13,
  BL_RESET_RESP = 14,
  BL_DATA_IND = 15,
  BL_DATA_RESP = 16,
  BL_DATA_REQ = 17,
  BL_DATA_CONF = 18,
  BL_XXX = 19,
  BL_FLUSH_REQ = 20,
  BL_FLUSH_END = 22,
};

// The data word carries a value or an address, by primitive.
struct EntityMessage {
  USHORT entity;
  USHORT primitive;
  NcciRecord* connection;
  ULONG_PTR data;
};

// (connection, primitive, data).
using EntityHandler = void (*)(NcciRecord* connection, USHORT primitive, ULONG_PTR data);

// SendBlock kinds, set by LAPB.
inline constexpr USHORT SEND_BLOCK_I_FRAME = 0;
inline constexpr USHORT SEND_BLOCK_S_FRAME = 1;
inline constexpr USHORT SEND_BLOCK_U_FRAME = 2;

inline constexpr USHORT SEND_BLOCK_HEADER_ROOM = 10;

// DATA_B3 flags a block carries.
inline constexpr USHORT DATA_B3_FLAG_Q = 0x01;
inline constexpr USHORT DATA_B3_FLAG_M = 0x02;
inline constexpr USHORT DATA_B3_FLAG_D = 0x04;
inline constexpr USHORT DATA_B3_FLAG_EXPEDITED = 0x08;
inline constexpr USHORT DATA_B3_FLAG_BREAK = 0x10;

// A block sent down a stack with BL_DATA_REQ and confirmed upwards with
// BL_DATA_CONF. Each layer on the way down puts its header in front of the
// data by moving the header pointer back into the header room; the frame on
// the line is the header part followed by the data part.
struct SendBlock {
  SendBlock* txLink;       // the B-channel controller's transmit queue
  SendBlock* iFrameLink;   // LAPB's I-frame queue
  SendBlock* controlLink;  // LAPB's control-frame list
  SendBlock* sendLink;     // the pending list of the connection's CAPI record
  USHORT kind;
  UCHAR* data;
  USHORT length;
  USHORT headerLength;
  UCHAR* header;
  UCHAR headerRoom[SEND_BLOCK_HEADER_ROOM];
  USHORT messageNumber;  // the header pointer of a new block points here
  USHORT dataHandle;
  USHORT info;
  USHORT flags;
  USHORT lapbSendSequence;
  void* x25Packet;
  USHORT held;
  USHORT sentByLink;
};

// Clears the block and points its header at the message-number word, with
// no header octets yet.
void SendBlockClear(SendBlock* block);
