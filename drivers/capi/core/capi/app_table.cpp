/*
 * Keeps the registered CAPI applications in a fixed array where an application's place is its
 * ApplID minus one. AppCreate cuts the caller's memory block into record, heap and data buffers
 * and only then enters it in the table; AppDestroy stops delivery, takes down the PLCIs and then
 * clears the entry. Messages come in through AppQueuePut and go out through AppQueueTake, while
 * ApplicationPoll has the owner device's pending reads completed through a seam. Where both locks
 * are needed, the CAPI-layer lock is taken before the stack mutex.
 */
#include "app_table.h"

#include "capi/capi_info.h"
#include "capi_layer_lock.h"
#include "connection_stack.h"
#include "capi_layer_seams.h"
#include "cip_table.h"
#include "adapter_record.h"
#include "leased_line.h"
#include "block_chain.h"
#include "heap.h"
#include "memory_routines.h"
#include "plci.h"
#include "ntctl/fatal.h"
#include "stack_mutex.h"

namespace {

AppTableEntry appTable[CAL_MAX_APPLICATIONS];

// Each data buffer carries six bytes beyond the registered length.
constexpr USHORT kDataBufferExtra = 6;
// Room in the heap for one queued DATA_B3_IND per data block.
constexpr ULONG kDataIndicationRoom = 26;
constexpr ULONG kMessageRoomPerConnection = 1024;
// The heap must keep this much below its share for the queue.
constexpr ULONG kHeapSlack = 100;
constexpr USHORT kSpareBufferSize = 6;

void FreeQueue(AppRecord* application) {
  for (MessageBlock* block = application->queueHead; block != nullptr;) {
    // The link lives inside the block, so it is read before the block is freed.
    MessageBlock* next = block->link;
    HeapFree(block);
    block = next;
  }
  application->queueHead = nullptr;
  HeapFree(application->lastDelivered);
  application->lastDelivered = nullptr;
}

// Needs room for blocks + 1 descriptors. With 2 connections of 7 blocks and 128 data bytes,
// descriptors 0 to 13 point into the data area at steps of 134 bytes, and descriptor 14 points to
// the spare buffer in the heap.
void SetUpDescriptors(AppRecord* application, ULONG blocks) {
  for (ULONG i = 0; i < blocks; ++i) {
    application->descriptors[i] = {};
    application->descriptors[i].buffer = application->dataAreaStart + i * application->dataBufferSize;
    application->descriptors[i].capacity = application->dataBufferSize;
  }
  application->descriptors[blocks] = {};
  application->descriptors[blocks].buffer = application->spareBuffer;
  application->descriptors[blocks].capacity = kSpareBufferSize;
}

void TearDownPlcis(AppRecord* application) {
  // Starts again from the list head each time, so the loop ends only because PlciDestroy takes the
  // PLCI off the application's list.
  while (application->plciList != nullptr) {
    PlciRecord* plci = application->plciList;
    // The B-channel stack goes first, since it is found through the PLCI's call, which must still
    // be readable here.
    BchStackDestroy(plci, plci->call, BCH_STACK_DESTROY_APPLICATION);
    // A connection kept for its DISCONNECT_B3_RESP goes with the PLCI.
    NcciFreeAllOfPlci(plci->plci);
    PlciDestroy(application, plci);
  }
}

}  // namespace

void AppTableInit() {
  CapiLayerLockScope lock;
  StackMutexAcquire();
  for (AppTableEntry& entry : appTable) {
    entry = {};
  }
  StackMutexRelease();
  if (capiLayerSeams.codingLaw != nullptr && capiLayerSeams.codingLaw() == CODING_LAW_MU) {
    CipTableInit(2, 0xA3, 0xA2);
  }
}

AppRecord* AppFind(USHORT applId) {
  // The range check has to come before the index. A free entry holds ApplID 0 and so cannot match;
  // ApplID 3 is looked up in entry 2.
  if (applId == 0 || applId > CAL_MAX_APPLICATIONS || appTable[applId - 1].applId != applId) {
    return nullptr;
  }
  return appTable[applId - 1].record;
}

ULONG AppMemoryNeeded(USHORT messageBufferSize, USHORT maxLogicalConnection, USHORT maxBDataBlocks,
                      USHORT /*maxBDataLen*/) {
  const ULONG blocks = ULONG{maxBDataBlocks} * maxLogicalConnection;
  const ULONG queueRoom = (ULONG{maxLogicalConnection} + 1) * kMessageRoomPerConnection;
  // Only the part of the queue room that the message buffer does not already cover is added. For 2
  // connections the queue needs 3 * 1024 = 3072 bytes: a message buffer of 2048 leaves 1024 to
  // add, one of 4096 leaves 0.
  const ULONG topUp = queueRoom > messageBufferSize ? queueRoom - messageBufferSize : 0;
  // Per data block: its descriptor, one queued DATA_B3_IND and the buffer's
  // extra bytes; once: the record and the spare buffer's descriptor.
  return topUp + blocks * (sizeof(BufferDescriptor) + kDataIndicationRoom + kDataBufferExtra) + sizeof(AppRecord) +
         sizeof(BufferDescriptor);
}

USHORT AppCreate(void* block, USHORT heapSize, USHORT maxLogicalConnection, USHORT maxBDataBlocks,
                 USHORT maxBDataLen, USHORT* applId, CapiDeviceExtension* device, AdapterRecord* adapter) {
  CapiLayerLockScope lock;
  *applId = 0;
  // The entry found stays free until it is filled below, because AppCreate and AppDestroy both
  // hold the CAPI-layer lock throughout.
  AppTableEntry* entry = nullptr;
  for (AppTableEntry& candidate : appTable) {
    if (candidate.applId == 0) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    return CAPI_REGISTER_TOO_MANY_APPLICATIONS;
  }
  const ULONG blocks = ULONG{maxBDataBlocks} * maxLogicalConnection;
  // Reached only when the 16-bit heap size wrapped.
  if ((ULONG{maxLogicalConnection} + 1) * kMessageRoomPerConnection - kHeapSlack > heapSize ||
      sizeof(AppRecord) + kDataBufferExtra * blocks + sizeof(HeapHeader) + SUB_BLOCK_HEADER_SIZE * 2 > heapSize) {
    return CAPI_REGISTER_LOGICAL_BLOCK_SIZE;
  }
  if (maxBDataLen < 128) {
    return CAPI_REGISTER_MESSAGE_BUFFER_SIZE;
  }
  const auto id = static_cast<USHORT>(entry - appTable + 1);
  auto* application = static_cast<AppRecord*>(block);
  *application = {};
  application->applId = id;
  application->heapBase = application + 1;
  // heapSize counts the record, the heap and six extra bytes per data block, but not the data.
  // With 14 blocks of 128 bytes, 84 bytes are cut off here and the data area of 14 * 134 = 1876
  // bytes starts where the heap ends, so the memory block must reach 1792 bytes beyond heapSize.
  application->heapSize = static_cast<USHORT>(heapSize - sizeof(AppRecord) - kDataBufferExtra * blocks);
  HeapInit(application->heapBase, application->heapSize, id);
  application->maxLogicalConnection = maxLogicalConnection;
  application->maxBDataBlocks = maxBDataBlocks;
  application->maxBDataLen = maxBDataLen;
  application->dataBufferSize = static_cast<USHORT>(maxBDataLen + kDataBufferExtra);
  application->descriptorCount = static_cast<USHORT>(blocks + 1);
  application->ownerDevice = device;
  application->dataAreaStart = static_cast<UCHAR*>(application->heapBase) + application->heapSize;
  const ULONG tableSize = (blocks + 1) * sizeof(BufferDescriptor);
  // HeapAlloc takes a 16-bit size. A larger table is not requested at all; the pointer stays null
  // and the check below refuses the registration.
  if (tableSize <= 0xFFFF) {
    application->descriptors =
        static_cast<BufferDescriptor*>(HeapAlloc(application->heapBase, static_cast<USHORT>(tableSize)));
  }
  application->spareBuffer = static_cast<UCHAR*>(HeapAlloc(application->heapBase, kSpareBufferSize));
  // On this return the table is untouched and *applId is still 0, so the caller only has its
  // memory block to deal with.
  if (application->descriptors == nullptr || application->spareBuffer == nullptr) {
    return CAPI_REGISTER_OS_RESOURCE;
  }
  SetUpDescriptors(application, blocks);
  // The entry is written after the record is complete, because a thread holding just the stack
  // mutex may find the application from here on.
  StackMutexAcquire();
  *entry = {id, application};
  StackMutexRelease();
  *applId = id;
  if (adapter != nullptr && LineWithoutDChannel(adapter)) return LeasedLineOpen(application, adapter);
  return CAPI_NOERROR;
}

USHORT AppDestroy(USHORT applId, AdapterRecord* adapter) {
  CapiLayerLockScope lock;
  AppRecord* application = AppFind(applId);
  if (application == nullptr) {
    return CAPI_ILLEGAL_APPLICATION;
  }
  if (adapter != nullptr && LineWithoutDChannel(adapter)) LeasedLineClose(application, adapter);
  StackMutexAcquire();
  // With no owner device, ApplicationPoll starts no further delivery. The mark is read under the
  // same hold of the mutex, so no delivery can begin between the two steps. When busy, the entry
  // stays in place and the caller can ask again.
  application->ownerDevice = nullptr;
  const bool delivering = application->delivering != 0;
  StackMutexRelease();
  if (delivering) {
    return CAPI_MESSAGE_BUSY;
  }
  // The connections' teardown takes their mutexes: not under the stack mutex.
  TearDownPlcis(application);
  // The queue is emptied after the PLCI teardown, so messages put in it up to now are freed too.
  // The entry is cleared before the caller gets its memory block back.
  StackMutexAcquire();
  FreeQueue(application);
  HeapFree(application->spareBuffer);
  HeapFree(application->descriptors);
  appTable[applId - 1] = {};
  StackMutexRelease();
  return CAPI_NOERROR;
}

BOOLEAN ControllerHasActiveCall() {
  CapiLayerLockScope lock;
  for (const AppTableEntry& entry : appTable) {
    if (entry.applId == 0) {
      continue;
    }
    for (PlciRecord* plci = entry.record->plciList; plci != nullptr; plci = plci->next) {
      if (plci->call != nullptr) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

void AppQueuePut(AppRecord* application, MessageBlock* block) {
  StackMutexAcquire();
  block->link = nullptr;
  // Walks along the link fields themselves, so an empty queue needs no special case. The block
  // must come from the application's heap, as it is later given to HeapFree.
  MessageBlock** tail = &application->queueHead;
  while (*tail != nullptr) {
    tail = &(*tail)->link;
  }
  *tail = block;
  StackMutexRelease();
}

USHORT AppQueueEmpty(USHORT applId) {
  StackMutexAcquire();
  const AppRecord* application = AppFind(applId);
  const USHORT info = application == nullptr              ? CAPI_ILLEGAL_APPLICATION
                      : application->queueHead == nullptr ? CAPI_QUEUE_EMPTY
                                                          : CAPI_NOERROR;
  StackMutexRelease();
  return info;
}

USHORT AppQueueTake(USHORT applId, AppMessageTaker taker, PVOID takerContext) {
  StackMutexAcquire();
  USHORT info = CAPI_ILLEGAL_APPLICATION;
  if (AppRecord* application = AppFind(applId); application != nullptr) {
    // Happens even when the queue is empty or the taker refuses, so a message from the previous
    // get is invalid as soon as this is called again.
    HeapFree(application->lastDelivered);
    application->lastDelivered = nullptr;
    MessageBlock* head = application->queueHead;
    if (head == nullptr) {
      info = CAPI_QUEUE_EMPTY;
    } else {
      // If the taker answers an error, the head is left where it is and the next get offers the
      // same message.
      info = taker(takerContext, application, head->message);
      if (info == CAPI_NOERROR) {
        application->queueHead = head->link;
        application->lastDelivered = head;
      }
    }
  }
  StackMutexRelease();
  return info;
}

void ApplicationPoll() {
  StackMutexAcquire();
  for (AppTableEntry& entry : appTable) {
    AppRecord* application = entry.record;
    // The ApplID test must stay first: a free entry has a null record, which the tests after it
    // would dereference.
    if (entry.applId == 0 || application->queueHead == nullptr || application->delivering != 0 ||
        application->ownerDevice == nullptr || capiLayerSeams.completePendingReads == nullptr) {
      continue;
    }
    application->delivering = 1;
    // While it is marked, a release answers 0x1107 and leaves it alone.
    capiLayerSeams.completePendingReads(application->ownerDevice);
    // Writing to the record is still possible here because AppDestroy leaves it alone while the
    // mark is set.
    application->delivering = 0;
  }
  StackMutexRelease();
}
