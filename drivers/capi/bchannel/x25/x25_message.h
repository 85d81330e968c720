// The unit of every exchange inside the X.25 packet layer: the packet
// descriptor, its queue, the message types it carries between the user side,
// the core and the link side, and the layer's private entity primitives.
#pragma once

#include "entity_message.h"
#include "ntdef.h"

struct NcciRecord;

// Message types.
inline constexpr UCHAR X25_MSG_ACTIVATION = 1;
inline constexpr UCHAR X25_MSG_CONNECT_REQUEST = 3;  // to the link: establish layer 2
inline constexpr UCHAR X25_MSG_CONNECTED = 4;        // link: established here; user: call connected
inline constexpr UCHAR X25_MSG_INCOMING = 5;         // link: established by the peer; user: incoming call
inline constexpr UCHAR X25_MSG_CONNECTED_T90 = 6;
inline constexpr UCHAR X25_MSG_CONNECT_ANSWER = 7;
inline constexpr UCHAR X25_MSG_CONNECT_RESPONSE = 8;
inline constexpr UCHAR X25_MSG_DISCONNECT = 9;  // user: disconnect request; link: release layer 2
inline constexpr UCHAR X25_MSG_RELEASE_CONFIRMED = 10;
inline constexpr UCHAR X25_MSG_RELEASED = 11;  // link: layer 2 released; user: disconnect indication
inline constexpr UCHAR X25_MSG_SHUTDOWN = 12;
inline constexpr UCHAR X25_MSG_RESET_REQUEST = 14;
inline constexpr UCHAR X25_MSG_RESET_CONFIRMATION = 15;
inline constexpr UCHAR X25_MSG_RESET_INDICATION = 16;
inline constexpr UCHAR X25_MSG_RESET_RESPONSE = 17;
inline constexpr UCHAR X25_MSG_DATA = 18;           // user: data; link: a packet to send
inline constexpr UCHAR X25_MSG_DATA_RECEIVED = 19;  // link: a received packet; user: data indication
inline constexpr UCHAR X25_MSG_CREDIT = 20;
inline constexpr UCHAR X25_MSG_ACK_CHECK = 22;
inline constexpr UCHAR X25_MSG_RESTART_TIMER = 27;
inline constexpr UCHAR X25_MSG_T21 = 28;
inline constexpr UCHAR X25_MSG_T22 = 29;
inline constexpr UCHAR X25_MSG_T23 = 30;

// Private primitives of entities 11 and 13.
inline constexpr USHORT X25_PRIM_USER_TO_CORE = 81;
inline constexpr USHORT X25_PRIM_CORE_TO_USER = 82;
inline constexpr USHORT X25_PRIM_LINK_TO_CORE = 83;
inline constexpr USHORT X25_PRIM_CORE_TO_LINK = 84;
inline constexpr USHORT X25_PRIM_CONTINUE = 86;
inline constexpr USHORT X25_PRIM_TIMER = 87;

inline constexpr USHORT X25_ENTITY = ENTITY_X25;
inline constexpr USHORT X25_SCHEDULER_ENTITY = ENTITY_X25_SCHEDULER;

// Packet kinds.
inline constexpr USHORT X25_KIND_FREE = 0;
inline constexpr USHORT X25_KIND_OWN = 1;
inline constexpr USHORT X25_KIND_RECEIVED = 3;
// A copy of a user's SendBlock, whose release confirms the block upward.
inline constexpr USHORT X25_KIND_USER_BLOCK = 4;

inline constexpr USHORT X25_OWN_BUFFER_SIZE = 305;
inline constexpr USHORT X25_OWN_HEADROOM = 300;
// In front of a user block's flags word: the longest data header.
inline constexpr USHORT X25_USER_BLOCK_HEADROOM = 4;

struct X25Packet {
  X25Packet* next;
  UCHAR connectionId;  // 0 D channel, 1 or 2 B channel: the instance
  USHORT ncciNumber;
  UCHAR* data;
  USHORT length;
  UCHAR type;
  USHORT kind;
  UCHAR* ownBuffer;
  USHORT headroom;
  void* source;  // kind 3: the received BufferDescriptor; kind 4: the SendBlock
  USHORT timerId;
  NcciRecord* owner;
};

struct X25Queue {
  X25Packet* head;
  X25Packet* tail;
  USHORT count;
};

void X25QueuePut(X25Queue& queue, X25Packet* packet);
// Null when empty.
X25Packet* X25QueueGet(X25Queue& queue);

// The little-endian words of messages (info, reject, DATA_B3 flags).
inline constexpr USHORT X25_WORD_SIZE = 2;
inline USHORT X25ReadWord(const UCHAR* at) { return static_cast<USHORT>(at[0] | (at[1] << 8)); }
inline void X25WriteWord(UCHAR* at, USHORT value) {
  at[0] = static_cast<UCHAR>(value & 0xFF);
  at[1] = static_cast<UCHAR>(value >> 8);
}

// Data pointer back by n, length up by n; a negative n removes octets from
// the front.
void X25PacketPrepend(X25Packet* packet, int n);
