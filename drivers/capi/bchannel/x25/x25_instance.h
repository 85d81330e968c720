// An instance of the packet layer on one channel of the controller: the
// restart procedure with the layer-2 link beneath it, the requests held
// until the layer is ready, and the two sides through which messages enter
// the core.
#pragma once

#include "ntdef.h"
#include "x25_core.h"
#include "x25_message.h"

// Instance events.
enum X25InstanceEvent : UCHAR {
  X25_IEV_LINK_UP_BY_PEER = 1,
  X25_IEV_LINK_UP = 2,
  X25_IEV_LINK_DOWN = 3,
  X25_IEV_LINK_RELEASE_CONFIRMED = 4,
  X25_IEV_SHUTDOWN = 5,
  X25_IEV_RESTART_INDICATION = 7,
  X25_IEV_RESTART_CONFIRMATION = 8,
  X25_IEV_RESTART_TIMER = 9,
  X25_IEV_USER_REQUEST = 10,
  X25_IEV_PACKET = 11,
};

// A message from the user ring, the link ring, or a timer, for the instance
// of its connection id.
void X25UserSide(X25Packet* packet);
void X25LinkSide(X25Packet* packet);
void X25TimerExpired(X25Packet* packet);

// Runs an event of the current instance on `packet`.
void X25RunInstanceEvent(UCHAR event, X25Packet* packet);

// Layer 2 is to be released after the last call: a type-9 message to the
// link side, and the instance waits for the release.
void X25ReleaseLink();
