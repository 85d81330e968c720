#include <cstring>

#include "adapter_record.h"
#include "bch_channel_record.h"
#include "entity_worker.h"
#include "ncci_record.h"
#include "sec_channel.h"
#include "sync_wrappers.h"
#include "timer_service.h"

namespace {

// The time-out arrives as an entity timer on the connection's worker, so it
// never runs beside the channel's entity.
USHORT StartEntityTimer(ULONG milliseconds, NcciRecord* connection, ULONG_PTR generation) {
  return TimerStartEntity(milliseconds, ENTITY_SECURITY, reinterpret_cast<ULONG_PTR>(connection), SEC_TIMEOUT,
                          generation);
}

void StopTimer(USHORT id) { SyncTimerStop(id); }

const DriverLineSettings* DriverSettingsOf(NcciRecord*) { return &driverLineSettings; }

// The board's card id text; empty for every board without one.
const char* BoardSerialText(NcciRecord* connection) {
  const BchChannelRecord* channel = connection->bchChannel;
  return channel != nullptr && channel->adapter != nullptr ? channel->adapter->CardIdText : "";
}

}  // namespace

SecStackAccess secStack = {SyncEntityPost, StartEntityTimer, StopTimer, DriverSettingsOf, BoardSerialText};
