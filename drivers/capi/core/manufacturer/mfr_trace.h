// Trace indications (MfrTraceInd, manufacturer class 25) and the
// subscriptions to them. Kinds 0 to 31 are bits of an application's trace
// mask; the driver sends kinds 0, 1, 2 and 4.
//
// MfrTraceInd, from offset 18: u16 kind; for every kind but 1 a u16 value;
// the leading octets of the kind (kind 4: the u16 protocol variant); then a
// struct with the data (one length byte, or 0xFF and a u16 from 255 octets).
#pragma once

#include <span>

#include "ntdef.h"

struct AdapterRecord;
struct AppRecord;

inline constexpr USHORT MFR_CLASS_TRACE = 25;

enum MfrTraceKind : USHORT {
  MFR_TRACE_FRAME = 0,       // value: MFR_TRACE_SENT or MFR_TRACE_RECEIVED; data: the frame
  MFR_TRACE_DATA = 1,        // no value
  MFR_TRACE_LAYER1 = 2,      // value 1 activated, 0 deactivated; data: the text and its zero
  MFR_TRACE_SPID_STATE = 4,  // value: the endpoints' states; leading: the protocol variant
  MFR_TRACE_RAW_SEND = 5,    // a subscription that sends a layer-3 message; never indicated
  MFR_TRACE_KINDS = 32,
};

inline constexpr USHORT MFR_TRACE_SENT = 0x80;
inline constexpr USHORT MFR_TRACE_RECEIVED = 0;

// One MfrTraceInd to every registered application whose trace mask has bit
// `kind`. Takes the CAPI-layer lock and waits for the stack mutex: never
// call it holding a connection's mutex, the stack mutex or inside SyncCall;
// such a path posts an L1TraceRecord to the management entity instead.
void MfrSendTraceInd(USHORT kind, USHORT value, std::span<const UCHAR> data, std::span<const UCHAR> leading = {});

// Class 25: sets bit `kind` of the application's mask (never cleared while
// the application lives); kind 2 asks layer 1 to activate, kind 4 sends the
// SPID state at once, kind 5 sends the rest of the class data as a layer-3
// message on the line. The info of the confirmation.
USHORT MfrSetTraceMask(AppRecord* application, std::span<const UCHAR> classData, AdapterRecord* adapter);

// MfrTraceInd of kind 4: endpoint 1's state in the low byte of the value,
// endpoint 2's in the high byte (0 protocol without endpoints, 1 no SPID,
// 2 not initialised, 3 initialised).
void MfrNotifySpidState(AdapterRecord* adapter);
