// Register numbers and bits of the ISAC-S and the HSCX as the driver uses
// them, in the chips' own names. HSCX numbers are channel A's; channel B's
// registers sit 0x40 above.
#pragma once

#include "ntdef.h"

// ISAC-S registers.
inline constexpr UCHAR ISAC_ISTA = 0x20;  // read
inline constexpr UCHAR ISAC_MASK = 0x20;  // write
inline constexpr UCHAR ISAC_STAR = 0x21;  // read
inline constexpr UCHAR ISAC_CMDR = 0x21;  // write
inline constexpr UCHAR ISAC_MODE = 0x22;
inline constexpr UCHAR ISAC_EXIR = 0x24;
inline constexpr UCHAR ISAC_RBCL = 0x25;  // read
inline constexpr UCHAR ISAC_RSTA = 0x27;  // read
inline constexpr UCHAR ISAC_TEI1 = 0x28;
inline constexpr UCHAR ISAC_TEI2 = 0x29;
inline constexpr UCHAR ISAC_SPCR = 0x30;
inline constexpr UCHAR ISAC_CIR0 = 0x31;  // read
inline constexpr UCHAR ISAC_CIX0 = 0x31;  // write
inline constexpr UCHAR ISAC_STCR = 0x37;
inline constexpr UCHAR ISAC_ADF1 = 0x38;
inline constexpr UCHAR ISAC_ADF2 = 0x39;
inline constexpr UCHAR ISAC_SQXR = 0x3B;

// ISAC-S ISTA bits.
inline constexpr UCHAR ISAC_ISTA_RME = 0x80;
inline constexpr UCHAR ISAC_ISTA_RPF = 0x40;
inline constexpr UCHAR ISAC_ISTA_XPR = 0x10;
inline constexpr UCHAR ISAC_ISTA_CISQ = 0x04;
inline constexpr UCHAR ISAC_ISTA_EXI = 0x01;

// ISAC-S STAR bit: the transmit FIFO takes a load.
inline constexpr UCHAR ISAC_STAR_XFW = 0x40;

// ISAC-S RSTA bits.
inline constexpr UCHAR ISAC_RSTA_VFR = 0x80;     // valid frame: RBCL holds the count
inline constexpr UCHAR ISAC_RSTA_RDO = 0x40;     // receive data overflow
inline constexpr UCHAR ISAC_RSTA_CRC_OK = 0x20;
inline constexpr UCHAR ISAC_RSTA_RAB = 0x10;     // receive message aborted

// ISAC-S EXIR bits.
inline constexpr UCHAR ISAC_EXIR_XMR = 0x80;
inline constexpr UCHAR ISAC_EXIR_XDU = 0x40;
inline constexpr UCHAR ISAC_EXIR_RFO = 0x10;

// ISAC-S commands.
inline constexpr UCHAR ISAC_CMD_RESET_ALL = 0xC1;  // receive message complete, receiver and transmitter reset
inline constexpr UCHAR ISAC_CMD_RMC = 0x80;        // receive message complete: releases the receive FIFO
inline constexpr UCHAR ISAC_CMD_RRES = 0x40;       // receiver reset
inline constexpr UCHAR ISAC_CMD_XTF = 0x08;        // transmit a load, the frame goes on
inline constexpr UCHAR ISAC_CMD_XTF_XME = 0x0A;    // transmit a load and end the frame
inline constexpr UCHAR ISAC_CMD_XRES = 0x01;       // transmitter reset

// HSCX registers.
inline constexpr UCHAR HSCX_CHANNEL_A = 0x00;
inline constexpr UCHAR HSCX_CHANNEL_B = 0x40;
inline constexpr UCHAR HSCX_ISTA = 0x20;  // read
inline constexpr UCHAR HSCX_MASK = 0x20;  // write
inline constexpr UCHAR HSCX_STAR = 0x21;  // read
inline constexpr UCHAR HSCX_CMDR = 0x21;  // write
inline constexpr UCHAR HSCX_MODE = 0x22;
inline constexpr UCHAR HSCX_EXIR = 0x24;  // read
inline constexpr UCHAR HSCX_XAD1 = 0x24;  // write
inline constexpr UCHAR HSCX_RBCL = 0x25;  // read
inline constexpr UCHAR HSCX_XAD2 = 0x25;  // write
inline constexpr UCHAR HSCX_RSTA = 0x27;  // read
inline constexpr UCHAR HSCX_RAH2 = 0x27;  // write
inline constexpr UCHAR HSCX_CCR2 = 0x2C;
inline constexpr UCHAR HSCX_CCR1 = 0x2F;
inline constexpr UCHAR HSCX_TSAX = 0x30;
inline constexpr UCHAR HSCX_TSAR = 0x31;
inline constexpr UCHAR HSCX_XCCR = 0x32;
inline constexpr UCHAR HSCX_RCCR = 0x33;

// Channel B's ISTA: channel A's summary bits and channel B's extended one.
inline constexpr UCHAR HSCX_ISTA_ICA = 0x04;
inline constexpr UCHAR HSCX_ISTA_EXA = 0x02;
inline constexpr UCHAR HSCX_ISTA_EXB = 0x01;
// ISTA bits of each channel.
inline constexpr UCHAR HSCX_ISTA_RME = 0x80;
inline constexpr UCHAR HSCX_ISTA_RPF = 0x40;
inline constexpr UCHAR HSCX_ISTA_XPR = 0x10;
inline constexpr UCHAR HSCX_EXIR_XMR = 0x80;
inline constexpr UCHAR HSCX_EXIR_XDU = 0x40;
inline constexpr UCHAR HSCX_EXIR_RFO = 0x10;
inline constexpr UCHAR HSCX_RSTA_VFR = 0x80;
inline constexpr UCHAR HSCX_RSTA_RDO = 0x40;
inline constexpr UCHAR HSCX_RSTA_CRC = 0x20;
inline constexpr UCHAR HSCX_RSTA_RAB = 0x10;
inline constexpr UCHAR HSCX_STAR_CEC = 0x04;
// Commands.
inline constexpr UCHAR HSCX_CMD_RMC_RHR_XRES = 0xC1;
inline constexpr UCHAR HSCX_CMD_RMC_RHR = 0xC0;
inline constexpr UCHAR HSCX_CMD_RMC = 0x80;
inline constexpr UCHAR HSCX_CMD_XTF = 0x08;
inline constexpr UCHAR HSCX_CMD_XTF_XME = 0x0A;
inline constexpr UCHAR HSCX_CMD_XRES = 0x01;

// HSCX channel-B ISTA bit the boards without a status register take as
// "not ours" (a card that is gone reads 0xFF).
inline constexpr UCHAR HSCX_ISTA_TIN = 0x08;

// Both chips' STAR at rest: the presence check of every probe. Bit 1 of the
// ISAC's may be either way.
inline constexpr UCHAR STAR_AT_REST = 0x48;
inline constexpr bool ChipsAtRest(UCHAR isacStar, UCHAR hscxStar) {
  return (isacStar & 0xFD) == STAR_AT_REST && hscxStar == STAR_AT_REST;
}
