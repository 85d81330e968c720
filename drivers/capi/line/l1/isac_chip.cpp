/*
 * Programs and silences the ISAC through register writes whose order matters. Setup and interrupt
 * test share one register table and the same steps around it: mask everything, write the table,
 * reset, read the status registers empty, then open the mask. Setup relies on its caller's
 * synchronisation and uses the plain access slots, while the test goes through the synchronised
 * ones. The line state reaches layer 1 as a posted C/I event, and a command that resets the
 * transmitter also rewinds the frame being sent.
 */
#include "isac_chip.h"

#include "board_chip_setup.h"
#include "board_routines.h"
#include "chip_registers.h"
#include "d_channel_transmit.h"
#include "driver_line_settings.h"
#include "port_access.h"
#include "stack_ring.h"

namespace {

constexpr UCHAR MASK_ALL = 0xFF;
constexpr UCHAR MASK_NONE = 0x00;
constexpr UCHAR CIX0_TIM = 0x03;
constexpr UCHAR CIR0_INDICATION = 0x3C;
constexpr UCHAR SPCR_CHANNEL_CONNECT = 0x0F;
// ADF1 in working order, while a kind-13 card is not ready, and in the
// interrupt test.
constexpr UCHAR ADF1_WORKING = 0x00;
constexpr UCHAR ADF1_CARD_NOT_READY = 0x28;
constexpr UCHAR ADF1_INTERRUPT_TEST = 0x10;

struct RegisterValue {
  UCHAR reg;
  UCHAR value;
};

// The chip's working set-up, in the order written; the interrupt test
// writes it with its own ADF1.
constexpr RegisterValue WORKING_SETUP[] = {{ISAC_ADF2, 0x80}, {ISAC_SPCR, 0x00}, {ISAC_SQXR, 0x0F},
                                           {ISAC_ADF1, ADF1_WORKING}, {ISAC_STCR, 0x70}, {ISAC_MODE, 0xC9},
                                           {ISAC_TEI1, 0xFF}, {ISAC_TEI2, 0xFF}};

// The callable decides how a register is reached: plain writes for the setup, synchronised ones
// for the interrupt test. The ADF1 row only marks its place in the order; the value comes from the
// argument.
template <typename WriteRegister>
void WriteWorkingSetup(UCHAR adf1, WriteRegister write) {
  for (const RegisterValue& row : WORKING_SETUP) write(row.reg, row.reg == ISAC_ADF1 ? adf1 : row.value);
}

// Reading them clears what the chip has pending.
constexpr UCHAR STATUS_READS[] = {ISAC_ISTA, ISAC_CIR0, ISAC_EXIR};

void Write(AdapterRecord* controller, UCHAR reg, UCHAR value) {
  controller->HwAccess.IsacWrite(controller->IsacPort, reg, value);
}

UCHAR Read(AdapterRecord* controller, UCHAR reg) { return controller->HwAccess.IsacRead(controller->IsacPort, reg); }

void WriteMask(AdapterRecord* controller, UCHAR mask) {
  Write(controller, ISAC_MASK, mask);
  BoardSettleAfterChipWrite(controller);
}

bool ResetsOnSetup(USHORT kind) {
  return kind == HW_KIND_INDEX_PORT_BASE3 || kind == HW_KIND_INDEX_PORT || kind == HW_KIND_PNP_ISA ||
         kind == HW_KIND_PCI_BRIDGE;
}

// Boards whose line may already be active when the chip is set up.
bool ReadsCIOnSetup(USHORT kind) {
  return kind == HW_KIND_OFFSET_PORTS || kind == HW_KIND_PAIR_PORTS || kind == HW_KIND_PC_CARD;
}

// The PCI bridge is absent here, unlike in ResetsOnSetup, because L1InterruptTest returns before
// it asks.
bool ResetsOnInterruptTest(USHORT kind) {
  return kind == HW_KIND_INDEX_PORT_BASE3 || kind == HW_KIND_INDEX_PORT || kind == HW_KIND_PNP_ISA;
}

}  // namespace

USHORT L1ChipSetup(L1Instance* layer1, ULONG) {
  AdapterRecord* controller = layer1->adapter;
  const USHORT kind = controller->HardwareKind;
  if (kind == HW_KIND_PC_CARD && controller->ChipsActive == 0) {
    Write(controller, ISAC_MASK, MASK_ALL);
    Write(controller, ISAC_ADF1, ADF1_CARD_NOT_READY);
    return 1;
  }
  // The reset precedes the register writes, which it would otherwise undo.
  if (ResetsOnSetup(kind)) controller->HwAccess.BoardReset(controller);
  WriteMask(controller, MASK_ALL);
  WriteWorkingSetup(ADF1_WORKING, [controller](UCHAR reg, UCHAR value) { Write(controller, reg, value); });
  IsacCommand(layer1, ISAC_CMD_RESET_ALL);
  // Old events are read away while the mask is still closed; opened first, it could pass them on
  // as interrupts.
  for (UCHAR reg : STATUS_READS) Read(controller, reg);
  layer1->state = 0;
  Write(controller, ISAC_CIX0, CIX0_TIM);
  WriteMask(controller, MASK_NONE);
  // The CIR0 value read above was thrown away, so this second read is the one whose indication
  // reaches the state machine.
  if (ReadsCIOnSetup(kind)) L1ReadCI(layer1);
  if (driverLineSettings.IsacChannelConnect != 0) {
    Write(controller, ISAC_SPCR, static_cast<UCHAR>(Read(controller, ISAC_SPCR) | SPCR_CHANNEL_CONNECT));
  }
  return 1;
}

UCHAR L1ChipQuiet(AdapterRecord* controller) {
  WriteMask(controller, MASK_ALL);
  if (controller->HardwareKind == HW_KIND_PC_CARD) Write(controller, ISAC_ADF1, ADF1_CARD_NOT_READY);
  return Read(controller, ISAC_ISTA);
}

USHORT L1ChipDeactivate(L1Instance* layer1) {
  AdapterRecord* controller = layer1->adapter;
  WriteMask(controller, MASK_ALL);
  switch (controller->HardwareKind) {
    case HW_KIND_INDEX_PORT_BASE3:
      OutPort(static_cast<USHORT>(controller->IsacPort + 4), 0);
      break;
    case HW_KIND_INDEX_PORT:
    case HW_KIND_PNP_ISA:
      // IsacPort can carry the ISAC_PORT_INDEX_AT_2 flag, which has to come off before the offset
      // is added: base 0x390 gives port 0x393.
      OutPort(static_cast<USHORT>((controller->IsacPort & ~ISAC_PORT_INDEX_AT_2) + 3), 1);
      break;
    case HW_KIND_PCI_BRIDGE:
    case HW_KIND_PAIR_PORTS: {
      const HwAccessTable& table = controller->HwAccess;
      table.BoardWrite(controller->BoardPort, BOARD_REG_INTERRUPT, BOARD_INTERRUPTS_MASKED);
      BoardSettleReads(controller);
      table.BoardRead(controller->BoardPort, BOARD_REG_INTERRUPT);
      table.BoardWrite(controller->BoardPort, BOARD_REG_RESET, BOARD_RESET_CHIPS);
      break;
    }
    default:
      break;
  }
  return 1;
}

void IsacCommand(L1Instance* layer1, UCHAR command) {
  Write(layer1->adapter, ISAC_CMDR, command);
  BoardSettleAfterChipWrite(layer1->adapter);
  // Done here so that each caller that resets the transmitter, from the setup to DTxDiscardLink,
  // gets the rewind without asking.
  if (command & ISAC_CMD_XRES) DTxTransmitterReset(layer1);
}

USHORT L1InterruptTest(AdapterRecord* controller) {
  const USHORT kind = controller->HardwareKind;
  if (kind == HW_KIND_PCI_BRIDGE || kind == HW_KIND_PAIR_PORTS) return 0;
  if (ResetsOnInterruptTest(kind)) controller->HwAccess.BoardReset(controller);
  const HwAccessTable& table = controller->HwAccess;
  const USHORT port = controller->IsacPort;
  table.SyncRegWrite(port, ISAC_MASK, MASK_ALL, controller);
  WriteWorkingSetup(ADF1_INTERRUPT_TEST,
                    [&](UCHAR reg, UCHAR value) { table.SyncRegWrite(port, reg, value, controller); });
  // CMDR is written directly, since IsacCommand needs a layer-1 instance and would use the plain
  // slot. No settle reads are due: the kinds with board control registers have already returned.
  table.SyncRegWrite(port, ISAC_CMDR, ISAC_CMD_RESET_ALL, controller);
  for (UCHAR reg : STATUS_READS) table.SyncRegRead(port, reg, controller);
  table.SyncRegWrite(port, ISAC_CIX0, CIX0_TIM, controller);
  table.SyncRegWrite(port, ISAC_MASK, MASK_NONE, controller);
  return 1;
}

void L1ReadCI(L1Instance* layer1) {
  AdapterRecord* controller = layer1->adapter;
  const UCHAR cir0 = Read(controller, ISAC_CIR0);
  // Only bits 5-2 survive, so a CIR0 of 0x5C is posted as 0x11C; the 0x100 lies outside the mask
  // and cannot be mistaken for an indication.
  StackPost(layer1->instanceId, L1_CHIP_EVENT, static_cast<USHORT>(L1_EVENT_CI | (cir0 & CIR0_INDICATION)), 0);
}
