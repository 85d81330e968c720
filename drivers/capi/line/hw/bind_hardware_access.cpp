/*
 * Turns a controller's HardwareKind into its set of access routines through one table with a row
 * per wiring. The synchronised slots and the hardware seams are set for every kind; the row lookup
 * and the port check then decide whether anything more is written. Only when both pass are the
 * layout's routines, the interrupt service and the FIFO chunk copied into the record, so a refused
 * controller keeps its earlier values there.
 */
#include "bind_hardware_access.h"

#include "board_isr.h"
#include "hardware_seams.h"
#include "register_layout.h"
#include "sync_wrappers.h"

namespace {

struct KindBinding {
  USHORT kind;
  const RegisterLayout* layout;
  USHORT fifoSize;
  // Port wirings reach the chips at IsacPort and HscxPort; the bridge window
  // does not use ports, its HSCX sits at local address 0.
  bool portWiring;
  HwBoardIsr isr;
};

constexpr KindBinding kindBindings[] = {
    {HW_KIND_INDEX_PORT_BASE3, &indexPortLayout, 32, true, IsrBoardFamilyB},
    {HW_KIND_INDEX_PORT, &indexPortLayout, 32, true, IsrBoardFamilyB},
    {HW_KIND_PNP_ISA, &indexPortLayout, 32, true, IsrBoardFamilyB},
    {HW_KIND_OFFSET_PORTS, &offsetPortLayout, 32, true, IsrBoardFamilyB},
    {HW_KIND_PCI_BRIDGE, &pciBridgeLayout, 64, false, IsrBoardFamilyA},
    {HW_KIND_PAIR_PORTS, &pairPortLayout, 64, true, IsrBoardFamilyA},
    {HW_KIND_PC_CARD, &pcCardLayout, 32, true, IsrPcCard},
};

// Null for a kind without a row; BindHardwareAccess turns that into its refusal.
const KindBinding* FindBinding(USHORT kind) {
  for (const KindBinding& binding : kindBindings) {
    if (binding.kind == kind) {
      return &binding;
    }
  }
  return nullptr;
}

// The mask drops ISAC_PORT_INDEX_AT_2, which is a flag and not part of the address: 0x8390 counts
// as port 0x390, while 0x8000 alone counts as no port.
bool ChipPortsSet(const AdapterRecord& controller) {
  return (controller.IsacPort & 0x7FFF) != 0 && controller.HscxPort != 0;
}

}  // namespace

ULONG BindHardwareAccess(AdapterRecord* controller) {
  HwAccessTable& table = controller->HwAccess;
  table.SyncRegWrite = SyncRegWrite;
  table.SyncHscxWrite = SyncHscxWrite;
  table.SyncRegRead = SyncRegRead;
  table.SyncHscxRead = SyncHscxRead;
  InstallHardwareSeams();

  const KindBinding* binding = FindBinding(controller->HardwareKind);
  // The bridge row skips the port check because 0 is a valid HscxPort there.
  if (binding == nullptr || (binding->portWiring && !ChipPortsSet(*controller))) {
    return 0;
  }
  const RegisterLayout& layout = *binding->layout;
  table.IsacWrite = layout.IsacWrite;
  table.HscxWrite = layout.HscxWrite;
  table.IsacRead = layout.IsacRead;
  table.HscxRead = layout.HscxRead;
  table.HscxFifoRead = layout.HscxFifoRead;
  table.HscxFifoWrite = layout.HscxFifoWrite;
  table.IsacFifoRead = layout.IsacFifoRead;
  table.IsacFifoWrite = layout.IsacFifoWrite;
  table.BoardWrite = layout.BoardWrite;
  table.BoardRead = layout.BoardRead;
  // The synchronised board slots exist only where the board has registers.
  bool boardRegisters = layout.BoardWrite != nullptr;
  table.SyncBoardWrite = boardRegisters ? SyncBoardWrite : nullptr;
  table.SyncBoardRead = boardRegisters ? SyncBoardRead : nullptr;
  table.BoardReset = layout.BoardReset;
  table.BoardIsr = binding->isr;
  controller->FifoSize = binding->fifoSize;
  // Works as a mask because both chunk sizes are powers of two: 32 gives 0x1F, 64 gives 0x3F.
  controller->FifoMask = static_cast<USHORT>(binding->fifoSize - 1);
  return 1;
}
