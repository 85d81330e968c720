// The records behind the raw B-channel devices: one per channel, both kept
// in the extension of the B1 device, and the extensions of the raw and the
// counter devices.
#pragma once

#include "bch_channel_record.h"
#include "capi_device_extension.h"
#include "nt/io.h"
#include "nt/ke.h"
#include "ntdef.h"

inline constexpr ULONG ZEZE_QUEUE_LIMIT = 16;
inline constexpr CCHAR ZEZE_COMPLETION_BOOST = 8;
inline constexpr ULONG ZEZE_IDLE_FILL_BLOCKS = 5;
inline constexpr USHORT ZEZE_IDLE_TABLE_BYTES = 64;

struct ZezeDeviceRecord;

// The event counters the counter device reports, in its order.
struct ZezeCounters {
  ULONG readDpcRuns;
  ULONG writeDpcRuns;
  ULONG receiveDropped;
  ULONG transmitWithoutWrite;
  ULONG readsRefused;
  ULONG writesRefused;
  ULONG receiveEvents;
  ULONG transmitReady;
  ULONG transmitErrors;
};
static_assert(sizeof(ZezeCounters) == 9 * sizeof(ULONG));

struct ZezeChannel {
  ULONG Open;
  BchTransmitCallback savedTransmitStart;
  BchTransmitCallback savedTransmitRepeat;
  BchReceiveCallback savedChannelInterrupt;
  LIST_ENTRY ReadQueue;
  LIST_ENTRY WriteQueue;
  LIST_ENTRY ReadsDone;
  LIST_ENTRY WritesDone;
  ULONG ReadCount;
  ULONG WriteCount;
  UCHAR Transmitting;
  KDPC WriteDoneDpc;
  KDPC ReadDoneDpc;
  BchChannelRecord* Bch;
  USHORT Mode;
  UCHAR DiscardReceive;
  PIRP CurrentRead;
  PIRP CurrentWrite;
  ULONG IdleFillCount;
  ZezeDeviceRecord* Device;
  ZezeCounters Counters;
};

struct ZezeDeviceRecord {
  PDEVICE_OBJECT CapiDevice;
  CapiDeviceExtension* CapiExtension;
  ULONG ControllerIndex;
  ZezeChannel Channels[BCH_CHANNELS];
};

struct ZezeDeviceExtension {
  DeviceExtensionHeader Header;
  ULONG ChannelIndex;  // 0: B1, 1: B2
  ZezeDeviceRecord* Record;
};

// The B1 device holds the record of both channels.
struct ZezeB1Extension {
  ZezeDeviceExtension Device;
  ZezeDeviceRecord Record;
};

struct UvperfDeviceExtension {
  DeviceExtensionHeader Header;
  ZezeDeviceRecord* Record;
};

// A request's progress while the driver holds it, in its driver context.
struct ZezeProgress {
  UCHAR* position;
  ULONG length;
  ULONG done;
  UCHAR* copy;  // a write's inverted copy, freed at its completion
};
ZezeProgress& ProgressOf(PIRP irp);

PIRP ZezeIrpOf(PLIST_ENTRY entry);
