/*
 * Turns a board interrupt into calls on the line layers. Each service decides whether the
 * interrupt is its own, reads the chips' status, hands the ISAC events to layer 1 and the HSCX
 * events to the B-channel seams, and repeats until the board is quiet or the pass limit is
 * reached. The returned byte tells the caller whether anything was claimed. The presence poll runs
 * apart from the interrupt path and keeps ChipsActive in step with the PC Card. Reading a status
 * register clears it in the chip, so a value once read is passed along and not read again.
 */
#include "board_isr.h"

#include "board_chip_setup.h"
#include "chip_registers.h"
#include "line_event_seams.h"
#include "nt/hal.h"
#include "pci_bridge.h"
#include "port_access.h"
#include "sync_wrappers.h"

ULONG boardIsrEnabled;

namespace {

// Bounds the time spent in one interrupt: a source that stays asserted would otherwise keep the
// loop running forever.
constexpr int MAX_PASSES = 10;

// Board status register bits (kinds 11 and 12).
constexpr UCHAR STATUS_HSCX_A = 0x0C;
constexpr UCHAR STATUS_HSCX_B = 0x03;
constexpr UCHAR STATUS_ISAC = 0x30;
// Makes 0x3F. A status of 0xC0 has no bit in it, so family A does not claim it before it is
// enabled.
constexpr UCHAR STATUS_SOURCES = STATUS_HSCX_A | STATUS_HSCX_B | STATUS_ISAC;

// HSCX channel numbers of the B channels.
constexpr ULONG HSCX_IRQ_CHANNEL_1 = 1;  // HSCX channel B
constexpr ULONG HSCX_IRQ_CHANNEL_2 = 2;  // HSCX channel A

// Kind 13: ports above IsacPort, and the card's answers.
constexpr USHORT CARD_INTERRUPT_STATUS = 0;  // read
constexpr USHORT CARD_POWER = 1;             // write 1 on, 0 off; read acknowledges card events
constexpr USHORT CARD_STATUS = 7;
constexpr UCHAR CARD_STATUS_CHIPS = 0x04;
constexpr UCHAR CARD_STATUS_EVENTS = 0x03;
constexpr UCHAR CARD_STATUS_EVENT_READ_STATUS = 0x01;
constexpr UCHAR CARD_READY = 0x63;
constexpr UCHAR CARD_READY_ALT = 0x20;
constexpr ULONG CCSR = 2;  // byte of CardConfigRegisters
constexpr UCHAR CCSR_INTERRUPT_REQUEST = 0x02;

constexpr USHORT L1_EVENT_CARD_GONE = 0x303;

USHORT CardPort(const AdapterRecord* controller, USHORT offset) {
  return static_cast<USHORT>(controller->IsacPort + offset);
}

UCHAR IsacRead(AdapterRecord* controller, UCHAR reg) {
  return controller->HwAccess.IsacRead(controller->IsacPort, reg);
}

UCHAR HscxRead(AdapterRecord* controller, UCHAR reg) {
  return controller->HwAccess.HscxRead(controller->HscxPort, reg);
}

UCHAR BoardStatus(AdapterRecord* controller) {
  return controller->HwAccess.BoardRead(controller->BoardPort, BOARD_REG_INTERRUPT);
}

// A layer-1 seam not filled yet stands for an event that is dropped.
template <typename... P, typename... A>
void Call(void (*seam)(P...), A... args) {
  // The arguments are already evaluated here, so registers read for an event stay read even when
  // the event is dropped.
  if (seam != nullptr) seam(args...);
}

// An empty seam counts as busy, so no frame is started without a layer that can answer.
bool TransmitIdle(L1Instance* layer1) {
  return lineEventSeams.l1TransmitBusy != nullptr && lineEventSeams.l1TransmitBusy(layer1) == 0;
}

bool Activated(L1Instance* layer1) {
  return lineEventSeams.l1GetState != nullptr && lineEventSeams.l1GetState(layer1) == L1_STATE_ACTIVATED;
}

// The ISAC events of one interrupt. TIN and PCE do not hold back the FIFO
// work: reading ISTA and EXIR cleared its status, so skipping it would stall
// the D channel.
void ServeIsacEvents(AdapterRecord* controller, UCHAR ista, UCHAR exir, bool transmitNeedsActivation) {
  L1Instance* layer1 = controller->Layer1;
  // The activation test applies to family A only; with it, XPR in state 3 starts nothing, while
  // family B would send.
  if ((ista & ISAC_ISTA_XPR) && TransmitIdle(layer1) && (!transmitNeedsActivation || Activated(layer1))) {
    Call(lineEventSeams.isacTransmitFrame, layer1);
  }
  // The flag is 1 for the end of a frame and 0 for a part of one. With both bits set, as in 0xC0,
  // the end is handed over first.
  if (ista & ISAC_ISTA_RME) Call(lineEventSeams.isacReceiveFrame, layer1, ULONG{1});
  if (ista & ISAC_ISTA_RPF) Call(lineEventSeams.isacReceiveFrame, layer1, ULONG{0});
  if (exir & ISAC_EXIR_XMR) Call(lineEventSeams.isacTransmitRestart, layer1);
  if (ista & ISAC_ISTA_CISQ) Call(lineEventSeams.l1ReadCI, layer1);
  // These commands go straight to the chip and not through a seam, so the receive FIFO is released
  // even when no layer 1 seam is filled.
  if (exir & ISAC_EXIR_RFO) {
    controller->HwAccess.IsacWrite(controller->IsacPort, ISAC_CMDR, ISAC_CMD_RMC);
    controller->HwAccess.IsacWrite(controller->IsacPort, ISAC_CMDR, ISAC_CMD_RMC);
  }
  // The transmitter is reset before the restart. When XMR is set as well, the restart seam is
  // called twice in one interrupt.
  if (exir & ISAC_EXIR_XDU) {
    Call(lineEventSeams.isacCommand, layer1, ISAC_CMD_XRES);
    Call(lineEventSeams.isacTransmitRestart, layer1);
  }
}

// Families B and PC Card: both chips' status until they are quiet, at most
// MAX_PASSES times. 1 when anything was served.
UCHAR ServeChipsUntilQuiet(AdapterRecord* controller, UCHAR isacIsta, UCHAR hscxIsta) {
  UCHAR handled = 0;
  for (int passes = 0;;) {
    if (hscxIsta != 0) {
      Call(lineEventSeams.hscxInterrupt, controller, hscxIsta);
      handled = 1;
    }
    if (isacIsta != 0) {
      IsacInterruptB(controller, isacIsta);
      handled = 1;
    }
    isacIsta = IsacRead(controller, ISAC_ISTA);
    hscxIsta = HscxRead(controller, HSCX_CHANNEL_B + HSCX_ISTA);
    if (++passes == MAX_PASSES || (isacIsta | hscxIsta) == 0) return handled;
  }
}

}  // namespace

void EnableBoardIsr(AdapterRecord*) { boardIsrEnabled = 1; }

UCHAR IsrBoardFamilyA(AdapterRecord* controller) {
  UCHAR status = BoardStatus(controller);
  // A shared PCI line: claim only what the board shows as its own.
  if (boardIsrEnabled == 0) return (status & STATUS_SOURCES) != 0 ? 1 : 0;
  UCHAR handled = 0;
  for (int passes = 0;;) {
    if (status & STATUS_HSCX_A) {
      // The argument is evaluated first, so ISTA is read before HscxChannelIrq reads EXIR.
      HscxChannelIrq(controller, HSCX_IRQ_CHANNEL_2, HscxRead(controller, HSCX_CHANNEL_A + HSCX_ISTA));
      handled = 1;
    }
    if (status & STATUS_HSCX_B) {
      HscxChannelIrq(controller, HSCX_IRQ_CHANNEL_1, HscxRead(controller, HSCX_CHANNEL_B + HSCX_ISTA));
      handled = 1;
    }
    // Without layer 1 the call returns 0, so an interrupt from the ISAC alone is not claimed
    // although its ISTA was read.
    if ((status & STATUS_ISAC) && IsacInterruptA(controller, IsacRead(controller, ISAC_ISTA)) == 1) handled = 1;
    status = BoardStatus(controller);
    if (++passes == MAX_PASSES || status == 0) break;
  }
  // Comes after the passes, once per enabled call, even when nothing was handled.
  if (controller->HardwareKind == HW_KIND_PCI_BRIDGE) PciBridgeAckIrq();
  return handled;
}

UCHAR IsrBoardFamilyB(AdapterRecord* controller) {
  if (controller->Layer1 == nullptr) return 0;
  const UCHAR isacIsta = IsacRead(controller, ISAC_ISTA);
  const UCHAR hscxIsta = HscxRead(controller, HSCX_CHANNEL_B + HSCX_ISTA);
  // The offset-port card reads 0xFF once it is pulled out.
  if ((hscxIsta & HSCX_ISTA_TIN) && controller->HardwareKind == HW_KIND_OFFSET_PORTS) return 0;
  return ServeChipsUntilQuiet(controller, isacIsta, hscxIsta);
}

UCHAR IsrPcCard(AdapterRecord* controller) {
  if (controller->Layer1 == nullptr) return 0;
  // Attribute memory is a register window.
  const auto ccsr = const_cast<PUCHAR>(controller->CardConfigRegisters + CCSR);
  const UCHAR request = READ_REGISTER_UCHAR(ccsr);
  if ((request & CCSR_INTERRUPT_REQUEST) == 0) return 0;
  const UCHAR status = InPort(CardPort(controller, CARD_INTERRUPT_STATUS));
  UCHAR handled = 0;
  if (status & CARD_STATUS_CHIPS) {
    const UCHAR isacIsta = IsacRead(controller, ISAC_ISTA);
    const UCHAR hscxIsta = HscxRead(controller, HSCX_CHANNEL_B + HSCX_ISTA);
    // Leaves before the card events and the CCSR write, so the request bit stays set.
    if (hscxIsta & HSCX_ISTA_TIN) return 0;
    handled = ServeChipsUntilQuiet(controller, isacIsta, hscxIsta);
  }
  // Card events are acknowledged but do not count as handled: a status of 0x01 alone returns 0.
  if (status & CARD_STATUS_EVENTS) {
    if (status & CARD_STATUS_EVENT_READ_STATUS) InPort(CardPort(controller, CARD_STATUS));
    InPort(CardPort(controller, CARD_POWER));
  }
  // Written from the value read at the start with only the request bit removed, so 0x43 becomes
  // 0x41.
  WRITE_REGISTER_UCHAR(ccsr, static_cast<UCHAR>(request & ~CCSR_INTERRUPT_REQUEST));
  return handled;
}

ULONG IsacInterruptA(AdapterRecord* controller, UCHAR ista) {
  if (controller->Layer1 == nullptr) return 0;
  ServeIsacEvents(controller, ista, IsacRead(controller, ISAC_EXIR), true);
  return 1;
}

void IsacInterruptB(AdapterRecord* controller, UCHAR ista) {
  const UCHAR exir = (ista & ISAC_ISTA_EXI) ? IsacRead(controller, ISAC_EXIR) : 0;
  ServeIsacEvents(controller, ista, exir, false);
}

void HscxChannelIrq(AdapterRecord* controller, ULONG channel, UCHAR ista) {
  const UCHAR offset = channel == HSCX_IRQ_CHANNEL_2 ? HSCX_CHANNEL_A : HSCX_CHANNEL_B;
  const UCHAR exir = HscxRead(controller, static_cast<UCHAR>(offset + HSCX_EXIR));
  Call(lineEventSeams.hscxChannelEvents, controller, channel, ista, exir);
}

// Acts only on a change, with ChipsActive as the remembered state. A status such as 0xFF matches
// neither ready value and counts as a lost card.
void PcCardPresencePoll(USHORT, ULONG_PTR owner) {
  auto* controller = reinterpret_cast<AdapterRecord*>(owner);
  const UCHAR status = InPort(CardPort(controller, CARD_STATUS));
  L1Instance* layer1 = controller->Layer1;
  if (status == CARD_READY || status == CARD_READY_ALT) {
    if (controller->ChipsActive != 0) return;
    OutPort(CardPort(controller, CARD_POWER), 1);
    controller->ChipsActive = 1;
    if (layer1 != nullptr) SyncL1ChipSetup(layer1, 0);
    return;
  }
  if (controller->ChipsActive == 0) return;
  OutPort(CardPort(controller, CARD_POWER), 0);
  SyncL1ChipQuiet(controller);
  // The message is addressed by instance id, so without that seam nothing is posted, but the chips
  // are still switched off.
  if (layer1 != nullptr && lineEventSeams.l1InstanceId != nullptr) {
    SyncStackPost(lineEventSeams.l1InstanceId(layer1), L1_CHIP_EVENT, L1_EVENT_CARD_GONE, 0);
  }
  controller->ChipsActive = 0;
}
