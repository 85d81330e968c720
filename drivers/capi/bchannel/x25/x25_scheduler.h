// Entity 13: queues the packet layer's messages per connection in its two
// rings and runs the core on them one at a time, under X25Mutex.
#pragma once

#include "ntdef.h"
#include "x25_message.h"

inline constexpr ULONG X25_DRAIN_INTERVAL_MS = 50;

// 81 user ring, 83 link ring, 86 continuation, 87 timer expiry. Each call
// runs at most the oldest message of each ring; a continuation every 50 ms
// runs the rest.
void X25SchedulerEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter);

// Puts a packet back in front of its ring (81 or 83) to run again later.
void X25Requeue(USHORT primitive, X25Packet* packet);

// Messages refused because their ring was full, since load.
ULONG X25RingRefusedCount();
