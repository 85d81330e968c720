// The application table: 34 registered CAPI applications, each with one
// memory block that holds its record, its heap (messages, PLCI records,
// descriptors) and its B3 data buffers, and its receive queue.
//
// The table is changed holding both the CAPI-layer lock and the stack
// mutex, so a thread that holds either one may look applications up.
#pragma once

#include "buffer_descriptor.h"
#include "cal_context.h"
#include "ntdef.h"

struct AdapterRecord;
struct CapiDeviceExtension;
struct PlciRecord;

// A queued message: the link, then the CAPI message.
struct MessageBlock {
  MessageBlock* link;
  UCHAR message[1];
};
inline constexpr ULONG MESSAGE_BLOCK_HEADER = offsetof(MessageBlock, message);

struct AppRecord {
  void* heapBase;
  USHORT heapSize;
  USHORT applId;
  CapiDeviceExtension* ownerDevice;  // cleared while the application is removed
  USHORT maxLogicalConnection;
  USHORT maxBDataLen;
  USHORT maxBDataBlocks;
  USHORT messageNumber;  // of the next indication
  MessageBlock* queueHead;
  MessageBlock* lastDelivered;  // freed at the next get
  ULONG messageLost;
  USHORT delivering;  // the stack thread completes this application's reads
  ULONG listenController;
  ULONG listenInfoMask;
  ULONG listenCipMask;
  ULONG listenCipMask2;
  PlciRecord* plciList;
  UCHAR* dataAreaStart;
  USHORT dataBufferSize;
  USHORT descriptorCount;
  BufferDescriptor* descriptors;
  UCHAR* spareBuffer;
  ULONG traceMask;
  USHORT spidConfiguration;
  USHORT lineNotification;
};

struct AppTableEntry {
  USHORT applId;  // 0 = free
  AppRecord* record;
};

// Clears the table; on a µ-law line rewrites the CIP table. The system
// start calls it through the kernel's seam.
void AppTableInit();

// Null for 0 or an ApplID without application.
AppRecord* AppFind(USHORT applId);

// The extra bytes of an application's memory block beyond its data and its
// message buffer: room for the queue, the record, the descriptors and the
// six bytes each data buffer carries.
ULONG AppMemoryNeeded(USHORT messageBufferSize, USHORT maxLogicalConnection, USHORT maxBDataBlocks,
                      USHORT maxBDataLen);

// Fills the first free entry from a memory block of the application. On a
// line without D channel the registration binds the line's B channels.
USHORT AppCreate(void* block, USHORT heapSize, USHORT maxLogicalConnection, USHORT maxBDataBlocks,
                 USHORT maxBDataLen, USHORT* applId, CapiDeviceExtension* device, AdapterRecord* adapter);

// Tears the application down, leaving its memory block to the caller.
// 0x1107 while the stack thread delivers to it.
USHORT AppDestroy(USHORT applId, AdapterRecord* adapter);

// Appends under the stack mutex.
void AppQueuePut(AppRecord* application, MessageBlock* block);

// 0 when a message waits, 0x1104 when none does, 0x1101 without application.
USHORT AppQueueEmpty(USHORT applId);

// The message at the head, offered to `taker` under the stack mutex; taken
// off the queue only when the taker answers 0 (it then stays valid until
// the application's next get). The last delivered block is freed first.
using AppMessageTaker = USHORT (*)(PVOID takerContext, AppRecord* application, UCHAR* message);
USHORT AppQueueTake(USHORT applId, AppMessageTaker taker, PVOID takerContext);

// TRUE when a PLCI of any registered application has a call. Takes the
// CAPI-layer lock, under which the PLCI lists change.
BOOLEAN ControllerHasActiveCall();

// The stack thread's pass, holding the stack mutex: completes the pending
// reads of every application with messages queued and not already being
// delivered to, marking it while it does.
void ApplicationPoll();
