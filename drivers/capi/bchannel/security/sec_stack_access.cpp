#include <cstring>

#include "adapter_record.h"
#include "bch_channel_record.h"
#include "entity_worker.h"
#include "ncci_record.h"
#include "sec_channel.h"
#include "sync_call.h"
#include "timer_service.h"

namespace {

// The time-out arrives as an entity timer on the connection's worker, so it
// never runs beside the channel's entity.
USHORT StartEntityTimer(ULONG milliseconds, NcciRecord* connection, ULONG_PTR generation) {
  return TimerStartEntity(milliseconds, ENTITY_SECURITY, reinterpret_cast<ULONG_PTR>(connection), SEC_TIMEOUT,
                          generation);
}

struct OwnTimer {
  USHORT id;
  ULONG_PTR connection;
};

// An entity timer frees its slot when it expires, and the other channel's
// time-out may have taken the slot (and so the id) since: only a slot that
// still belongs to this connection is stopped.
BOOLEAN StopIfOwn(PVOID context) {
  const auto* timer = static_cast<const OwnTimer*>(context);
  if (TimerSlotAt(timer->id >> 8).owner == timer->connection) TimerStop(timer->id);
  return TRUE;
}

void StopTimer(USHORT id, NcciRecord* connection) {
  OwnTimer timer{id, reinterpret_cast<ULONG_PTR>(connection)};
  SyncCall(StopIfOwn, &timer);
}

const DriverLineSettings* DriverSettingsOf(NcciRecord*) { return &driverLineSettings; }

// The board's card id text; empty for every board without one.
const char* BoardSerialText(NcciRecord* connection) {
  const BchChannelRecord* channel = connection->bchChannel;
  return channel != nullptr && channel->adapter != nullptr ? channel->adapter->CardIdText : "";
}

}  // namespace

SecStackAccess secStack = {SyncEntityPost, StartEntityTimer, StopTimer, DriverSettingsOf, BoardSerialText};
