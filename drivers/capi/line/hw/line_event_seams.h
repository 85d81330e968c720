// Calls from the board interrupt service into the line layers above it:
// layer 1 and its D-channel frame path, and the HSCX B-channel controller.
// Each is null until its layer fills it; the service skips a null one, so
// the event it stood for is dropped, never answered in the layer's place.
#pragma once

#include "ntdef.h"

struct AdapterRecord;
struct L1Instance;

// Layer 1's chip event primitive, and its activation state in which
// D-channel frames are sent.
inline constexpr USHORT L1_CHIP_EVENT = 0x6000;
inline constexpr USHORT L1_STATE_ACTIVATED = 6;

struct LineEventSeams {
  // Layer 1 (the ISAC-S).
  void (*l1ReadCI)(L1Instance* layer1);
  // The instance's own id, the address of layer-1 chip events.
  USHORT (*l1InstanceId)(L1Instance* layer1);
  void (*isacCommand)(L1Instance* layer1, UCHAR command);
  USHORT (*l1GetState)(L1Instance* layer1);
  // Transmit-busy word of the D-channel queue: 0 when nothing is being sent.
  USHORT (*l1TransmitBusy)(L1Instance* layer1);
  // D-channel frame path.
  void (*isacTransmitFrame)(L1Instance* layer1);
  void (*isacReceiveFrame)(L1Instance* layer1, ULONG frameEnd);
  void (*isacTransmitRestart)(L1Instance* layer1);
  // HSCX: one service pass of both channels (families B and PC Card), and
  // one channel's events (family A; channel 1 or 2).
  void (*hscxInterrupt)(AdapterRecord* controller, UCHAR ista);
  void (*hscxChannelEvents)(AdapterRecord* controller, ULONG channel, UCHAR ista, UCHAR exir);
};

extern LineEventSeams lineEventSeams;
