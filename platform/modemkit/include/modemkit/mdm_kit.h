// The soft-modem kit's data modem. The driver's modem adapter opens one per
// connection, sets its parameters, starts it as the calling or answering
// modem and then feeds it the B channel's received G.711 samples and the
// confirmations of the sample blocks it sent; the kit answers through the
// adapter's hooks: connection, sample blocks to send, received data,
// transmit resumed.
//
// Memory: the kit takes all it needs, spandsp's modem states included, in
// one block from the driver's KitAlloc at open and gives it back with
// KitFree at close; spandsp is never asked to allocate, so the driver's
// pool accounting counts every byte of a modem connection.
//
// Modulations: the maximum rate code picks the best the kit has at or below
// it: V.21 (300 bit/s) up to code 2, V.22 (1200) for code 3, V.23 (1200/75)
// for code 4 and V.22bis (2400, falling to 1200 with a V.22 modem) from code
// 5 up; there is no V.32bis or V.34, so faster requests get V.22bis. V.42
// runs on V.22 and V.22bis, with fall-back to plain characters; there is
// no V.42bis compression.
#pragma once

#include "ntdef.h"

struct MdmKit;

struct MdmKitHooks {
  // The driver's memory: null when there is no room; KitFree answers 1 when it freed the block.
  PVOID (*KitAlloc)(ULONG size);
  ULONG (*KitFree)(PVOID block);
  // The adapter's hooks; `context` is the one given at open.
  void (*MdmConnected)(PVOID context);
  void (*MdmResumeTransmit)(PVOID context);
  // A block of line samples to send; 0 when it went, else the block stays
  // the kit's and is offered again later. It stays untouched until confirmed.
  USHORT (*MdmSendBlock)(PVOID context, UCHAR* data, USHORT length);
  // Received bytes: -1 took nothing (no room), 0 took them all, 1 took
  // them all and asks the kit to hold back until its receive flush step.
  int (*MdmQueueReceivedBlock)(PVOID context, const UCHAR* data, ULONG length);
};

// Results of the kit's operations.
inline constexpr USHORT MDM_OK = 0;
inline constexpr USHORT MDM_ERR_NO_MEMORY = 0x1008;
inline constexpr USHORT MDM_ERR_STATE = 0x2001;      // not in this state (set after start, start twice)
inline constexpr USHORT MDM_ERR_PARAMETER = 0x3004;  // unknown parameter or value out of range
inline constexpr USHORT MDM_ERR_SAMPLE_PATH = 0x1601;  // a confirmation for a block not sent next

// Parameters: set before the start, read at any time.
enum MdmParameter : USHORT {
  MDM_PARAM_REASON = 1,            // read: the CAPI reason the connection ended with
  MDM_PARAM_TRANSPARENT = 2,       // 1: no error correction, whatever parameter 3 says
  MDM_PARAM_ERROR_CORRECTION = 3,  // 1 (default): V.42 with detection; 0: off
  MDM_PARAM_COMPRESSION = 4,       // asked for; the kit has no V.42bis and never uses it
  MDM_PARAM_RATE = 5,              // read: the connection's bit rate, 0 before connection
  MDM_PARAM_LINK = 6,              // read: an MdmLink
  MDM_PARAM_MAX_RATE = 8,          // the maximum rate code, 1..25 (default 25)
  MDM_PARAM_GUARD_TONE = 10,       // answering V.22/V.22bis: 0 none, 1 550 Hz, 2 1800 Hz
  MDM_PARAM_CODING_LAW = 11,       // 0 (default) A-law, 1 µ-law
  MDM_PARAM_CHARACTER_FORMAT = 12, // bits 0-3 data bits (5..8), bit 5 two stop bits, bits 6-7 parity 0 none/1 odd/2 even;
                                   // 0: 8 data bits, no parity, one stop bit
  MDM_PARAM_RETRAIN = 13,          // kept as given; spandsp retrains on its own
};
inline constexpr USHORT MDM_PARAM_COUNT = 14;

enum MdmLink : ULONG {
  MDM_LINK_NONE = 0,   // not connected
  MDM_LINK_PLAIN = 1,  // asynchronous characters
  MDM_LINK_V42 = 2,
};

// CAPI reasons in MDM_PARAM_REASON.
inline constexpr ULONG MDM_REASON_NORMAL = 0;
inline constexpr ULONG MDM_REASON_CARRIER_LOST = 0x3501;
inline constexpr ULONG MDM_REASON_NO_CONNECT = 0x350D;

// Samples per block the kit sends, and blocks it keeps on the way.
inline constexpr USHORT MDM_SAMPLE_BLOCK = 160;
inline constexpr USHORT MDM_BLOCKS_IN_FLIGHT = 3;

USHORT mdm_Open(MdmKit** kit, const MdmKitHooks* hooks, PVOID context, ULONG traceHandle);
USHORT mdm_SetParameter(MdmKit* kit, USHORT parameter, ULONG value);
// 0 for an unknown parameter.
ULONG mdm_GetParameter(const MdmKit* kit, USHORT parameter);
// Starts the modem and sends its first sample blocks.
USHORT mdm_Start(MdmKit* kit, BOOLEAN answering);
// Returns how many bytes the kit took; when not all, it calls
// MdmResumeTransmit once it has room again.
USHORT mdm_Write(MdmKit* kit, const UCHAR* data, USHORT length);
// Sends what is queued, then drops the carrier.
void mdm_Disconnect(MdmKit* kit);
void mdm_Close(MdmKit* kit);
USHORT mdm_ReceiveSamples(MdmKit* kit, const UCHAR* samples, USHORT length);
USHORT mdm_TransmitDone(MdmKit* kit, const UCHAR* data, USHORT length);
// Received bytes the kit holds back.
BOOLEAN mdm_ReceivedDataWaiting(const MdmKit* kit);
// The adapter has room again: the kit offers what it holds and lets the other modem send again.
void mdm_V42ReceiveFlush(MdmKit* kit);
