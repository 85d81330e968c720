// A fax call's state as the fax adapter keeps it in its B channel's
// soft-modem context.
#pragma once

#include "modemkit/fax_kit.h"
#include "ntdef.h"

struct FaxKit;

inline constexpr ULONG FAX_NCPI_BUFFER = 180;
inline constexpr ULONG FAX_ID_CHARS = 20;
inline constexpr USHORT FAX_SAMPLE_SLOTS = FAX_BLOCKS_IN_FLIGHT + 1;

// Fax call flags.
inline constexpr USHORT FAX_CALL_OPEN = 0x0001;
inline constexpr USHORT FAX_CALL_OPENED = 0x0002;
inline constexpr USHORT FAX_CALL_RESUME_PENDING = 0x0004;
inline constexpr USHORT FAX_CALL_DISCONNECTING = 0x0008;
inline constexpr USHORT FAX_CALL_CONNECTION_REPORTED = 0x0020;
inline constexpr USHORT FAX_CALL_MU_LAW = 0x0040;
inline constexpr USHORT FAX_CALL_CONFIG_2000 = 0x0080;
inline constexpr USHORT FAX_CALL_POLLING = 0x1000;

struct FaxCallState {
  FaxKit* kit;
  ULONG handle;
  USHORT flags;
  USHORT pageFormat;
  BOOLEAN sending;
  // Line samples handed to the B channel and not yet confirmed. They go in
  // copies held here, which outlive the kit: the B channel may still read
  // a block after the call's end closed the kit.
  ULONG unconfirmedSamples;
  UCHAR sampleSlots[FAX_SAMPLE_SLOTS][FAX_SAMPLE_BLOCK];
  UCHAR* kitBlocks[FAX_SAMPLE_SLOTS];  // the kit's block behind each copy
  USHORT firstSlot;
  USHORT slotsInFlight;
  // A failure of the sample path, reported at the next chance.
  USHORT storedError;
  char pollingId[FAX_ID_CHARS + 1];
  UCHAR ncpi[FAX_NCPI_BUFFER];
};
