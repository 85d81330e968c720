#include "leased_line.h"

#include "adapter_record.h"
#include "app_table.h"
#include "bch_channel_driver.h"
#include "capi/capi_info.h"
#include "hscx_channel.h"
#include "ncci.h"
#include "ncci_record.h"
#include "port_access.h"
#include "sync_call.h"

namespace {

// The receive size of a line without D channel.
constexpr USHORT LEASED_MAX_FRAME = 260;
constexpr USHORT HDLC_64K = 0;
// Boards of kinds 1 and 2 switch the line at their fourth port.
constexpr USHORT BOARD_SWITCH_OFFSET = 3;
constexpr UCHAR BOARD_SWITCH_OPEN = 2;
constexpr UCHAR BOARD_SWITCH_CLOSED = 0;

struct ChannelBinding {
  AdapterRecord* adapter;
  USHORT channel;
  NcciRecord* connection;
};

// The interrupt service reads the record: it is filled excluding it.
BOOLEAN BindChannel(PVOID context) {
  const auto* binding = static_cast<const ChannelBinding*>(context);
  BchChannelRecord* record = &binding->adapter->BChannels[binding->channel - 1];
  *record = {};
  record->port = binding->adapter->HscxPort;
  record->channel = binding->channel;
  record->maxFrame = LEASED_MAX_FRAME;
  record->mode = HDLC_64K;
  record->connection = binding->connection;
  BchBindHscxCallbacks(record, binding->adapter);
  HscxSetMode(record, HDLC_64K);
  return TRUE;
}

// The channel is stopped and its interrupts masked before the record lets
// go of the connection and the descriptor being filled.
BOOLEAN UnbindChannel(PVOID context) {
  auto* record = static_cast<BchChannelRecord*>(context);
  HscxResetChannel(record);
  BufferFree(record->rxDesc);
  record->rxDesc = nullptr;
  record->connection = nullptr;
  return TRUE;
}

void FreeChannel(BchChannelRecord* record) {
  NcciRecord* connection = record->connection;
  if (connection == nullptr) return;
  SyncCall(UnbindChannel, record);
  NcciFree(connection);
}

void SwitchBoard(AdapterRecord* adapter, UCHAR value) {
  if (adapter->HardwareKind != HW_KIND_INDEX_PORT && adapter->HardwareKind != HW_KIND_PNP_ISA) return;
  OutPort(static_cast<USHORT>((adapter->IsacPort & ~ISAC_PORT_INDEX_AT_2) + BOARD_SWITCH_OFFSET), value);
}

}  // namespace

USHORT LeasedLineOpen(AppRecord* application, AdapterRecord* adapter) {
  for (USHORT channel = 1; channel <= BCH_CHANNELS; ++channel) {
    FreeChannel(&adapter->BChannels[channel - 1]);
    NcciRecord* connection = NcciAlloc(channel, 1);
    if (connection == nullptr) return CAPI_REGISTER_TOO_MANY_APPLICATIONS;
    connection->application = application;
    ChannelBinding binding{adapter, channel, connection};
    SyncCall(BindChannel, &binding);
  }
  SwitchBoard(adapter, BOARD_SWITCH_OPEN);
  return CAPI_NOERROR;
}

void LeasedLineClose(AppRecord* application, AdapterRecord* adapter) {
  bool closed = false;
  for (BchChannelRecord& record : adapter->BChannels) {
    if (record.connection == nullptr || record.connection->application != application) continue;
    FreeChannel(&record);
    closed = true;
  }
  if (closed) SwitchBoard(adapter, BOARD_SWITCH_CLOSED);
}
