// The events of the link machine (entity 7) and of the flow-control machines
// (entity 8): the low byte of the primitive posted to them.
#pragma once

#include "ntdef.h"

enum LapbEvent : USHORT {
  // Link machine: from above and below.
  LAPB_EV_ESTABLISH_REQ = 2,
  LAPB_EV_ESTABLISH_RESP = 4,
  LAPB_EV_ESTABLISH_CONF = 7,
  LAPB_EV_RELEASE_REQ = 9,
  LAPB_EV_RESET_REQ = 11,
  LAPB_EV_RESET_RESP = 14,
  LAPB_EV_XID_ESTABLISH_REQ = 23,
  LAPB_EV_XID_RESP = 24,
  // Link machine: frames.
  LAPB_EV_SABM = 128,
  LAPB_EV_DISC = 129,
  LAPB_EV_DM = 130,
  LAPB_EV_DM_FINAL = 131,
  LAPB_EV_UA = 132,
  LAPB_EV_OUT_OF_STATE_COMMAND = 134,
  LAPB_EV_FRMR = 135,
  LAPB_EV_XID_COMMAND = 136,
  LAPB_EV_XID_RESPONSE = 137,
  // Timers.
  LAPB_EV_T1 = 144,
  LAPB_EV_T1_LAST = 146,
  LAPB_EV_XID_TIMER = 147,
  LAPB_EV_XID_TIMER_LAST = 148,
  // Flow control: receive machine.
  LAPB_EV_I_ACCEPTED = 163,
  LAPB_EV_I_REFUSED_P = 164,
  LAPB_EV_I_REFUSED = 165,
  LAPB_EV_OWN_BUSY = 166,
  LAPB_EV_OWN_READY = 167,
  // Flow control: send machine.
  LAPB_EV_SEND_I = 170,
  LAPB_EV_I_SENT = 171,
  LAPB_EV_NR = 172,
  LAPB_EV_RR_COMMAND = 173,  // RNR, REJ follow; P = 1 adds 3
  LAPB_EV_RR_COMMAND_P = 176,
  LAPB_EV_RR_RESPONSE = 179,  // F = 1 adds 3
  LAPB_EV_RR_RESPONSE_F = 182,
  LAPB_EV_RNR_RESPONSE_F = 183,
  LAPB_EV_REJ_RESPONSE_F = 184,
};

// The event of a received S frame: RR, RNR or REJ, command or response, P/F.
constexpr USHORT LapbSFrameEvent(USHORT codeIndex, bool command, bool pf) {
  return static_cast<USHORT>((command ? LAPB_EV_RR_COMMAND : LAPB_EV_RR_RESPONSE) + (pf ? 3 : 0) + codeIndex);
}

// Receive sub-states (bits 4-7) and send sub-states (bits 0-3).
inline constexpr USHORT LAPB_RX_NORMAL = 0x00;
inline constexpr USHORT LAPB_RX_REJECT_SENT = 0x10;
inline constexpr USHORT LAPB_RX_BUSY = 0x20;
inline constexpr USHORT LAPB_RX_MASK = 0xF0;
inline constexpr USHORT LAPB_TX_NORMAL = 1;
inline constexpr USHORT LAPB_TX_WAITING = 2;
inline constexpr USHORT LAPB_TX_MASK = 0x0F;
