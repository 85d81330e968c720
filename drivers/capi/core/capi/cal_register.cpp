// Registration and release of applications.
#include "app_table.h"
#include "cal_operations.h"
#include "capi/capi_info.h"
#include "capi_alloc.h"
#include "capi_layer_lock.h"
#include "data_b3_slots.h"

// The first failing check decides the answer, so the order is part of the behaviour: no
// connections together with a bad length reports the connections. On a refusal `*size` is not
// written. For 2 connections, 8 blocks and 2,048 bytes the data alone take 32,768 bytes, to which
// the message buffer and the application's own memory are added.
USHORT CAL_CheckRegisterParams(USHORT messageBufferSize, USHORT maxLogicalConnection, USHORT maxBDataBlocks,
                               USHORT maxBDataLen, UCHAR* flags, ULONG* size) {
  if (flags == nullptr || size == nullptr) {
    return CAPI_REGISTER_OS_RESOURCE;
  }
  if (maxLogicalConnection == 0) {
    return CAPI_REGISTER_LOGICAL_CONNECTIONS;
  }
  if (maxBDataLen < 128 || maxBDataLen > 2048) {
    return CAPI_REGISTER_LOGICAL_BLOCK_SIZE;
  }
  if (maxBDataBlocks == 0) {
    return CAPI_REGISTER_MESSAGE_BUFFER_SIZE;
  }
  flags[0] = 0;
  flags[1] = 0;
  // 64 bits: blocks × connections × length passes 32 bits for absurd values.
  const ULONGLONG blocks = ULONGLONG{maxBDataBlocks} * maxLogicalConnection;
  // A descriptor table that cannot fit the 16-bit application heap can
  // never be set up; refusing before the allocation keeps such a request
  // from draining the pool.
  if ((blocks + 1) * sizeof(BufferDescriptor) > 0xFFFF) {
    return CAPI_REGISTER_OS_RESOURCE;
  }
  *size = static_cast<ULONG>(blocks * maxBDataLen + messageBufferSize +
                             AppMemoryNeeded(messageBufferSize, maxLogicalConnection, maxBDataBlocks, maxBDataLen));
  return CAPI_NOERROR;
}

// The lock is held throughout, and each failure undoes the steps before it. `*applId` receives the
// id only after the last step has succeeded.
USHORT CAL_Register(CalContext* context, CapiDeviceExtension* device, USHORT messageBufferSize,
                    USHORT maxLogicalConnection, USHORT maxBDataBlocks, USHORT maxBDataLen, USHORT* applId) {
  CapiLayerLockScope lock;
  *applId = 0;
  UCHAR flags[2];
  ULONG size = 0;
  USHORT info =
      CAL_CheckRegisterParams(messageBufferSize, maxLogicalConnection, maxBDataBlocks, maxBDataLen, flags, &size);
  if (info != CAPI_NOERROR) {
    return info;
  }
  void* block = CapiAlloc(size);
  if (block == nullptr) {
    return CAPI_REGISTER_OS_RESOURCE;
  }
  // The heap covers the messages and the application's own memory, but not the data blocks that
  // `size` also counts.
  const auto heapSize = static_cast<USHORT>(
      messageBufferSize + AppMemoryNeeded(messageBufferSize, maxLogicalConnection, maxBDataBlocks, maxBDataLen));
  USHORT id = 0;
  info = AppCreate(block, heapSize, maxLogicalConnection, maxBDataBlocks, maxBDataLen, &id, device, context->adapter);
  if (info != CAPI_NOERROR) {
    // A nonzero id means that an application was entered before the failure. It must be destroyed
    // before its block is freed, because its record lies in that block.
    if (id != 0) {
      AppDestroy(id, context->adapter);
    }
    CapiFree(block);
    return info;
  }
  // Ids start at 1 and the array at 0. An area already present for this id is kept and reused.
  DataB3Area*& area = context->dataB3Areas[id - 1];
  if (area == nullptr) {
    area = DataB3AreaCreate();
    if (area == nullptr) {
      AppDestroy(id, context->adapter);
      CapiFree(block);
      return CAPI_REGISTER_OS_RESOURCE;
    }
  }
  *applId = id;
  return CAPI_NOERROR;
}

USHORT CAL_Release(CalContext* context, USHORT applId) {
  CapiLayerLockScope lock;
  AppRecord* application = AppFind(applId);
  if (application == nullptr) {
    return CAPI_ILLEGAL_APPLICATION;
  }
  const USHORT info = AppDestroy(applId, context->adapter);
  // When AppDestroy refuses, nothing has been freed yet: the block and the slots stay usable and
  // the release can be tried again.
  if (info != CAPI_NOERROR) {
    return info;
  }
  // The record is the start of the application's memory block.
  const ULONG blockFreed = CapiFree(application);
  DataB3Area*& area = context->dataB3Areas[applId - 1];
  const ULONG areaFreed = DataB3AreaFree(area);
  area = nullptr;
  // The application is gone by now in either case; an error here reports only that one of the two
  // frees returned 0.
  return blockFreed != 0 && areaFreed != 0 ? CAPI_NOERROR : CAPI_MESSAGE_OS_RESOURCE;
}
