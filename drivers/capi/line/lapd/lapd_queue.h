// The link's queues of D-channel messages: the I queue (sent and unsent I
// frames) and the unit-data queue. Layer 3 and the CAPI layer build and free
// messages in other threads, so every change holds the stack mutex.
#pragma once

#include "lapd_link.h"

// Appends at the tail with the sent flag cleared.
void L2QueueAppend(DlMessage*& queue, DlMessage* message);
// Unlinks the message and frees it.
void L2QueueRemove(DlMessage*& queue, DlMessage* message);
// Removes and frees every message.
void L2QueueFlush(DlMessage*& queue);

// Flushing the I queue also forgets the current I frame.
void L2FlushIQueue(LapdLink& link);
void L2FlushUnitData(LapdLink& link);
