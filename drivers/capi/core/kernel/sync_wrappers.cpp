/*
 * Gives each operation on the shared state a typed entry that hands its target and arguments to
 * SyncRun, which packs them into a block on the caller's stack and runs the target inside
 * SyncCall. Some targets are ordinary functions such as StackPost and PoolAlloc; the hardware and
 * framing ones are pointers read from forwardSeams at the time of the call. The string passed
 * along is used only in the message that stops the machine when a target with a result is null.
 */
#include "sync_wrappers.h"

#include "forward_seams.h"
#include "heap.h"
#include "stack_pool.h"
#include "stack_ring.h"
#include "sync_call.h"

void SyncStackPost(USHORT instanceId, USHORT primitive, USHORT parameter, ULONG_PTR data) {
  SyncRun("SyncStackPost", StackPost, instanceId, primitive, parameter, data);
}

USHORT SyncTimerStart(ULONG duration, UCHAR type, ULONG_PTR owner, TimerCallback callback) {
  return SyncRun("SyncTimerStart", TimerStart, duration, type, owner, callback);
}

USHORT SyncTimerStop(USHORT id) { return SyncRun("SyncTimerStop", TimerStop, id); }

USHORT SyncTimerRestart(USHORT id) { return SyncRun("SyncTimerRestart", TimerRestart, id); }

void* SyncPoolAlloc(ULONG size) { return SyncRun("SyncPoolAlloc", PoolAlloc, size); }

// SyncRun checks only the target for null; the memory pointer goes on to PoolFree as it is.
void SyncPoolFree(void* memory) { SyncRun("SyncPoolFree", PoolFree, memory); }

void* SyncHeapAlloc(void* heap, USHORT size) { return SyncRun("SyncHeapAlloc", HeapAlloc, heap, size); }

void SyncHeapFree(void* memory) { SyncRun("SyncHeapFree", HeapFree, memory); }

void SyncRegWrite(USHORT port, USHORT reg, UCHAR value, AdapterRecord* controller) {
  // The pointer is read before SyncCall takes the stack mutex, so the mutex does not guard a
  // change of the seam itself.
  SyncRun("SyncRegWrite", forwardSeams.isacWrite, port, reg, value, controller);
}

UCHAR SyncRegRead(USHORT port, USHORT reg, AdapterRecord* controller) {
  // An empty seam is fatal here, unlike in SyncRegWrite, because the caller needs a value.
  return SyncRun("SyncRegRead", forwardSeams.isacRead, port, reg, controller);
}

void SyncHscxWrite(USHORT port, USHORT reg, USHORT value, AdapterRecord* controller) {
  SyncRun("SyncHscxWrite", forwardSeams.hscxWrite, port, reg, value, controller);
}

USHORT SyncHscxRead(USHORT port, USHORT reg, AdapterRecord* controller) {
  return SyncRun("SyncHscxRead", forwardSeams.hscxRead, port, reg, controller);
}

void SyncBoardWrite(USHORT, USHORT reg, UCHAR value, AdapterRecord* controller) {
  SyncRun("SyncBoardWrite", forwardSeams.boardWrite, reg, value, controller);
}

UCHAR SyncBoardRead(USHORT, USHORT reg, AdapterRecord* controller) {
  return SyncRun("SyncBoardRead", forwardSeams.boardRead, reg, controller);
}

USHORT SyncL1ChipSetup(PVOID layer1, ULONG value) {
  // SystemInit tests this seam for null before it calls, since the result makes an empty one stop
  // the machine.
  return SyncRun("SyncL1ChipSetup", forwardSeams.l1ChipSetup, layer1, value);
}

void SyncL1ChipQuiet(AdapterRecord* controller) { SyncRun("SyncL1ChipQuiet", forwardSeams.l1ChipQuiet, controller); }

void SyncHscxInitChip(AdapterRecord* controller) {
  // With an empty seam this returns at once, without taking the mutex or the interrupt's lock.
  SyncRun("SyncHscxInitChip", forwardSeams.hscxInitChip, controller);
}

BufferDescriptor* SyncBufferAlloc(NcciRecord* owner, BufferDescriptor* table, USHORT count) {
  return SyncRun("SyncBufferAlloc", BufferAlloc, owner, table, count);
}

void SyncBufferFree(BufferDescriptor* descriptor) { SyncRun("SyncBufferFree", BufferFree, descriptor); }

void SyncBufferFreeOwner(NcciRecord* owner, BufferDescriptor* table, USHORT count) {
  SyncRun("SyncBufferFreeOwner", BufferFreeOwner, owner, table, count);
}

void SyncSoftFramingEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  SyncRun("SyncSoftFramingEntity", forwardSeams.softFramingEntity, connection, primitive, data);
}
