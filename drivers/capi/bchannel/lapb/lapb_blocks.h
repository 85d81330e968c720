// Who owns a link's blocks and when they go back up. An I frame goes up
// with BL_DATA_CONF once, and only when the peer has acknowledged it and
// the layer below no longer holds it, or, refused, when the link resets or
// ends; S and U frames are freed when the layer below has sent them.
#pragma once

#include "lapb_link.h"
#include "ntdef.h"

// The info of a block the link gives back unsent or unacknowledged.
inline constexpr USHORT LAPB_NOT_DELIVERED = 0x2001;

// The layer below drops what it holds, at once (BL_FLUSH_REQ); BL_FLUSH_END
// is queued behind the requests already waiting, so that those are dropped
// too. Acknowledged frames it held are confirmed upward.
void LapbFlushLower(LapbLinkRecord& link);

// Flushes the layer below when blocks are queued and refuses every I frame
// of the queue upward; the queue is empty afterwards. Nothing goes upward
// while the connection's stack is torn down (its blocks are freed there).
void LapbSettleBlocks(LapbLinkRecord& link);

// Frees every S and U frame of the control list.
void LapbFreeControlList(LapbLinkRecord& link);

// Takes the frames that V(A) acknowledges off the queue.
void LapbAcknowledge(LapbLinkRecord& link);

// BL_DATA_CONF from below for `block`; true when it was an I frame still in
// the queue (the sender's T1 event follows).
bool LapbLowerConfirmed(LapbLinkRecord& link, SendBlock* block);
