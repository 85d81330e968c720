/*
 * Programs one HSCX channel per B channel and turns the chip's interrupt status into calls of the
 * record's callbacks. HscxSetMode brings a channel up and HscxResetChannel stops and masks it;
 * both work through regOffset, which HscxSelectChannel derives from the channel number.
 * HscxInterrupt splits the status between the two channels, and HscxChannelEvents serves receive
 * before transmit, keeping txBusy in step with the transmit FIFO. The callbacks must be bound
 * before the mode is set, since that opens the interrupts.
 */
#include "hscx_channel.h"

#include <initializer_list>

#include "board_routines.h"
#include "chip_registers.h"

namespace {

constexpr UCHAR MASK_ALL = 0xFF;
constexpr UCHAR MASK_NONE = 0x00;
// Channel B's own sources masked; channel A's summary bits stay open.
constexpr UCHAR MASK_B_SUMMARY_OPEN = 0xF9;
constexpr UCHAR MODE_NONE = 0x00;
constexpr UCHAR MODE_HDLC = 0x88;         // no address recognition, receiver active
constexpr UCHAR MODE_TRANSPARENT = 0xE0;  // extended transparent: octets pass as they are
constexpr UCHAR CCR1_POWER_DOWN = 0x05;
constexpr UCHAR CCR1_POWER_UP = 0x85;
constexpr UCHAR CCR1_INTERFRAME_FILL = 0x08;
constexpr UCHAR CCR2_CLOCK_SHIFT = 0x30;
constexpr UCHAR CCR2_DATA_INVERSION = 0x01;
constexpr UCHAR NO_ADDRESS = 0xFF;
constexpr USHORT STAR_POLLS = 3000;

// Time slots of the two B channels; a line without D channel listens on
// its own slots with two bits per slot.
constexpr UCHAR SLOT_CHANNEL_1 = 0x5F;
constexpr UCHAR SLOT_CHANNEL_2 = 0x07;
constexpr UCHAR SLOT_NO_D_CHANNEL = 0x17;
constexpr UCHAR TSAR_NO_D_CHANNEL = 0x0B;
constexpr UCHAR TSAX_NO_D_CHANNEL = 0x30;
constexpr UCHAR BITS_8_PER_SLOT = 0x07;
constexpr UCHAR BITS_7_PER_SLOT = 0x06;
constexpr UCHAR BITS_2_PER_SLOT = 0x01;

struct ChannelMode {
  UCHAR mode;
  UCHAR bitsPerSlot;
  bool interframeFill;
  USHORT transparent;
  USHORT inverted;
};

struct ModeRow {
  std::initializer_list<USHORT> modes;
  ChannelMode setting;
};

const ModeRow kModes[] = {
    {{0}, {MODE_HDLC, BITS_8_PER_SLOT, true, 0, 0}},
    {{3}, {MODE_HDLC, BITS_7_PER_SLOT, true, 0, 0}},
    {{1, 2, 4, 6, 7, 8, 9, 0x8001, 0x8002, 0x8003}, {MODE_TRANSPARENT, BITS_8_PER_SLOT, false, 1, 0}},
    {{0x8004, 0x8005}, {MODE_TRANSPARENT, BITS_8_PER_SLOT, false, 1, 1}},
};
// Any other mode (B1 5 among them) leaves the channel without framing; the
// full 64 kbit/s slot is the natural width for it.
constexpr ChannelMode kOtherMode{MODE_NONE, BITS_8_PER_SLOT, false, 0, 0};

// Mode 3, for example, gives HDLC with 7 bits per slot, while 0x8004 gives a transparent, inverted
// channel; a mode in no row falls through to kOtherMode.
ChannelMode ChannelModeOf(USHORT mode) {
  for (const ModeRow& row : kModes) {
    for (USHORT listed : row.modes) {
      if (listed == mode) return row.setting;
    }
  }
  return kOtherMode;
}

// Channels count from 1 and the array from 0, so channel 0 is not a valid argument.
BchChannelRecord* RecordOf(AdapterRecord* adapter, USHORT channel) { return &adapter->BChannels[channel - 1]; }

}  // namespace

void HscxChannelWrite(BchChannelRecord* record, UCHAR reg, UCHAR value) {
  record->adapter->HwAccess.HscxWrite(record->port, static_cast<UCHAR>(record->regOffset + reg), value);
}

UCHAR HscxChannelRead(BchChannelRecord* record, UCHAR reg) {
  return record->adapter->HwAccess.HscxRead(record->port, static_cast<UCHAR>(record->regOffset + reg));
}

// B channel 1 sits on the chip's channel B, and any other number selects channel A.
void HscxSelectChannel(BchChannelRecord* record, USHORT channel) {
  record->channel = channel;
  record->regOffset = channel == 1 ? HSCX_CHANNEL_B : HSCX_CHANNEL_A;
}

// The channel is configured while powered down, and the CCR1 write at the end powers it up with
// the settings complete. Needs record->channel and record->adapter to be set.
void HscxSetMode(BchChannelRecord* record, USHORT mode) {
  HscxSelectChannel(record, record->channel);
  HscxChannelWrite(record, HSCX_CCR1, CCR1_POWER_DOWN);
  const bool noDChannel = LineWithoutDChannel(record->adapter);
  UCHAR slot;
  if (noDChannel) {
    HscxChannelWrite(record, HSCX_TSAR, TSAR_NO_D_CHANNEL);
    HscxChannelWrite(record, HSCX_TSAX, TSAX_NO_D_CHANNEL);
    slot = SLOT_NO_D_CHANNEL;
  } else {
    slot = record->channel == 1 ? SLOT_CHANNEL_1 : SLOT_CHANNEL_2;
    HscxChannelWrite(record, HSCX_TSAX, static_cast<UCHAR>(slot >> 1));
    HscxChannelWrite(record, HSCX_TSAR, static_cast<UCHAR>(slot >> 1));
  }
  // The slot's low bit goes here, the rest having gone to TSAX and TSAR: 0x5F gives 0x2F there and
  // 0x30 here. Without a D channel the slot value supplies this bit alone.
  UCHAR ccr2 = (slot & 1) != 0 ? CCR2_CLOCK_SHIFT : 0x00;
  const ChannelMode setting = ChannelModeOf(mode);
  record->transparent = setting.transparent;
  record->inverted = setting.inverted;
  if (setting.inverted != 0) ccr2 |= CCR2_DATA_INVERSION;
  const UCHAR bits = noDChannel ? BITS_2_PER_SLOT : setting.bitsPerSlot;
  HscxChannelWrite(record, HSCX_CCR2, ccr2);
  HscxChannelWrite(record, HSCX_XCCR, bits);
  HscxChannelWrite(record, HSCX_RCCR, bits);
  HscxChannelWrite(record, HSCX_MODE, setting.mode);
  HscxChannelWrite(record, HSCX_XAD1, NO_ADDRESS);
  HscxChannelWrite(record, HSCX_XAD2, NO_ADDRESS);
  HscxChannelWrite(record, HSCX_RAH2, NO_ADDRESS);
  HscxChannelWrite(record, HSCX_MASK, MASK_NONE);
  BoardSettleAfterChipWrite(record->adapter);
  HscxChannelWrite(record, HSCX_CMDR, HSCX_CMD_RMC_RHR_XRES);
  HscxChannelWrite(record, HSCX_CCR1,
                   static_cast<UCHAR>(CCR1_POWER_UP | (setting.interframeFill ? CCR1_INTERFRAME_FILL : 0)));
}

void HscxResetChannel(BchChannelRecord* record) {
  // Channel A's events are noticed through channel B's status, so masking the summary bits here
  // would silence B channel 2 as well.
  HscxChannelWrite(record, HSCX_MASK, record->regOffset == HSCX_CHANNEL_B ? MASK_B_SUMMARY_OPEN : MASK_ALL);
  BoardSettleAfterChipWrite(record->adapter);
  HscxChannelWrite(record, HSCX_MODE, MODE_NONE);
  HscxChannelWrite(record, HSCX_CMDR, HSCX_CMD_RMC_RHR_XRES);
  // Read back and changed by one bit, so the clock shift survives: 0x31 becomes 0x30. CCR1
  // likewise keeps its power-up bits.
  HscxChannelWrite(record, HSCX_CCR2, static_cast<UCHAR>(HscxChannelRead(record, HSCX_CCR2) & ~CCR2_DATA_INVERSION));
  HscxChannelWrite(record, HSCX_CCR1,
                   static_cast<UCHAR>(HscxChannelRead(record, HSCX_CCR1) & ~CCR1_INTERFRAME_FILL));
}

// Waits for the chip to finish the previous command. The wait is bounded, so a chip that stays
// busy cannot hang the caller; after 3000 polls the command is written regardless.
void HscxCommand(BchChannelRecord* record, UCHAR command) {
  for (USHORT polls = 0; polls < STAR_POLLS && (HscxChannelRead(record, HSCX_STAR) & HSCX_STAR_CEC) != 0; ++polls) {
  }
  HscxChannelWrite(record, HSCX_CMDR, command);
}

void HscxInterrupt(AdapterRecord* adapter, UCHAR istaB) {
  const HwAccessTable& hw = adapter->HwAccess;
  // With nothing but channel A's summary bits set, B channel 1 has no event and is left alone.
  if ((istaB & ~(HSCX_ISTA_ICA | HSCX_ISTA_EXA)) != 0) {
    const UCHAR exir = (istaB & HSCX_ISTA_EXB) != 0 ? hw.HscxRead(adapter->HscxPort, HSCX_CHANNEL_B + HSCX_EXIR) : 0;
    HscxChannelEvents(RecordOf(adapter, 1), istaB, exir);
  }
  if ((istaB & (HSCX_ISTA_ICA | HSCX_ISTA_EXA)) != 0) {
    const UCHAR istaA = hw.HscxRead(adapter->HscxPort, HSCX_CHANNEL_A + HSCX_ISTA);
    // Channel A's extended events are flagged in channel B's status, not in istaA; without the
    // flag, zero stands for no extended event.
    const UCHAR exir = (istaB & HSCX_ISTA_EXA) != 0 ? hw.HscxRead(adapter->HscxPort, HSCX_CHANNEL_A + HSCX_EXIR) : 0;
    HscxChannelEvents(RecordOf(adapter, 2), istaA, exir);
  }
}

void HscxChannelEvents(BchChannelRecord* record, UCHAR ista, UCHAR exir) {
  // On a receive overflow the FIFO is released unread, and RPF and RME of the same interrupt are
  // passed over; the transmit events below are still served.
  if ((exir & HSCX_EXIR_RFO) != 0) {
    HscxCommand(record, HSCX_CMD_RMC);
    HscxCommand(record, HSCX_CMD_RMC);
  } else {
    // A full load goes in before a frame end, so the final octets follow it in the descriptor.
    if ((ista & HSCX_ISTA_RPF) != 0 && record->channelInterrupt != nullptr) record->channelInterrupt(record, 0);
    if ((ista & HSCX_ISTA_RME) != 0 && record->channelInterrupt != nullptr) record->channelInterrupt(record, 1);
  }
  // After a repeat or an underrun txBusy stays 1: the block goes out again
  // from the chip's next XPR on.
  if ((exir & HSCX_EXIR_XMR) != 0) {
    if (record->transmitRepeat != nullptr) record->transmitRepeat(record);
  } else if ((exir & HSCX_EXIR_XDU) != 0) {
    HscxCommand(record, HSCX_CMD_XRES);
    // Set before the callback, so that BchTransmitStart returns at once; in HDLC mode
    // BchTransmitRepeat has by then rewound txOffset to 0.
    record->txBusy = 1;
    if (record->transmitRepeat != nullptr) record->transmitRepeat(record);
  } else if ((ista & HSCX_ISTA_XPR) != 0) {
    // Must be cleared first, because the start callbacks write nothing while txBusy is set.
    record->txBusy = 0;
    if (record->transmitStart != nullptr) record->transmitStart(record);
  }
}
