// The common operations on the message kernel's shared state, for code that
// runs outside SyncCall: each runs its target inside SyncCall and returns
// what the target returned. Code already inside SyncCall or in the interrupt
// service calls the targets directly.
#pragma once

#include "buffer_descriptor.h"
#include "ntdef.h"
#include "timer_service.h"

struct AdapterRecord;
struct NcciRecord;

void SyncStackPost(USHORT instanceId, USHORT primitive, USHORT parameter, ULONG_PTR data);

USHORT SyncTimerStart(ULONG duration, UCHAR type, ULONG_PTR owner, TimerCallback callback);
USHORT SyncTimerStop(USHORT id);
USHORT SyncTimerRestart(USHORT id);

void* SyncPoolAlloc(ULONG size);
void SyncPoolFree(void* memory);
void* SyncHeapAlloc(void* heap, USHORT size);
void SyncHeapFree(void* memory);

// The synchronised slots of the hardware access table.
void SyncRegWrite(USHORT port, USHORT reg, UCHAR value, AdapterRecord* controller);
UCHAR SyncRegRead(USHORT port, USHORT reg, AdapterRecord* controller);
void SyncHscxWrite(USHORT port, USHORT reg, USHORT value, AdapterRecord* controller);
USHORT SyncHscxRead(USHORT port, USHORT reg, AdapterRecord* controller);
// The port is not used: the board register is reached through the
// controller's board port.
void SyncBoardWrite(USHORT port, USHORT reg, UCHAR value, AdapterRecord* controller);
UCHAR SyncBoardRead(USHORT port, USHORT reg, AdapterRecord* controller);

// `value` is not used by the set-up; the result is its own.
USHORT SyncL1ChipSetup(PVOID layer1, ULONG value);
void SyncL1ChipQuiet(AdapterRecord* controller);
void SyncHscxInitChip(AdapterRecord* controller);

BufferDescriptor* SyncBufferAlloc(NcciRecord* owner, BufferDescriptor* table, USHORT count);
void SyncBufferFree(BufferDescriptor* descriptor);
void SyncBufferFreeOwner(NcciRecord* owner, BufferDescriptor* table, USHORT count);

// The handler of entity 19.
void SyncSoftFramingEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data);
