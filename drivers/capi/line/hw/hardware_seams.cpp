/*
 * Fills the six register entries of forwardSeams with functions that look up the plain slot in the
 * given controller's access table at each call, so one set of targets serves controllers of
 * different wiring. Chip accesses use the port the caller passes, while board accesses take it
 * from the controller's BoardPort. A null slot ends in Fatal before any call is made through it.
 */
#include "hardware_seams.h"

#include "adapter_record.h"
#include "forward_seams.h"
#include "ntctl/fatal.h"

namespace {

// A slot its board does not have is never called by sound code; calling it
// would touch ports that belong to nobody.
template <typename Slot>
Slot Bound(Slot slot, const char* name) {
  if (slot == nullptr) {
    ntctl::Fatal("%s: the controller's access table has no such slot for its board", name);
  }
  return slot;
}

void IsacWrite(USHORT port, USHORT reg, UCHAR value, AdapterRecord* controller) {
  Bound(controller->HwAccess.IsacWrite, "SyncRegWrite")(port, static_cast<UCHAR>(reg), value);
}

UCHAR IsacRead(USHORT port, USHORT reg, AdapterRecord* controller) {
  return Bound(controller->HwAccess.IsacRead, "SyncRegRead")(port, static_cast<UCHAR>(reg));
}

void HscxWrite(USHORT port, USHORT reg, USHORT value, AdapterRecord* controller) {
  // Both arguments arrive as 16 bits and lose their high byte here. A channel B register such as
  // 0x61 still keeps its 0x40 offset.
  Bound(controller->HwAccess.HscxWrite, "SyncHscxWrite")(port, static_cast<UCHAR>(reg), static_cast<UCHAR>(value));
}

UCHAR HscxRead(USHORT port, USHORT reg, AdapterRecord* controller) {
  return Bound(controller->HwAccess.HscxRead, "SyncHscxRead")(port, static_cast<UCHAR>(reg));
}

void BoardWrite(USHORT reg, UCHAR value, AdapterRecord* controller) {
  Bound(controller->HwAccess.BoardWrite, "SyncBoardWrite")(controller->BoardPort, static_cast<UCHAR>(reg), value);
}

UCHAR BoardRead(USHORT reg, AdapterRecord* controller) {
  return Bound(controller->HwAccess.BoardRead, "SyncBoardRead")(controller->BoardPort, static_cast<UCHAR>(reg));
}

}  // namespace

void InstallHardwareSeams() {
  forwardSeams.isacWrite = IsacWrite;
  forwardSeams.isacRead = IsacRead;
  forwardSeams.hscxWrite = HscxWrite;
  forwardSeams.hscxRead = HscxRead;
  forwardSeams.boardWrite = BoardWrite;
  forwardSeams.boardRead = BoardRead;
}
