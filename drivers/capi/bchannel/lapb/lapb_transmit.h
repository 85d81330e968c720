// Frames a link sends: U and S frames in blocks of their own, I frames in
// the blocks from above; and the link's two block lists.
#pragma once

#include "lapb_link.h"
#include "ntdef.h"

inline constexpr USHORT SEND_KIND_I = 0;
inline constexpr USHORT SEND_KIND_S = 1;
inline constexpr USHORT SEND_KIND_U = 2;
// Bits above the kind: LAPB's own marks on an I-frame block.
inline constexpr USHORT SEND_KIND_MASK = 0x00FF;
inline constexpr USHORT SEND_AT_LOWER = 0x0100;  // handed below, not yet given back

void LapbSendUFrame(LapbLinkRecord& link, UCHAR code, bool command, USHORT pf, UCHAR* information = nullptr,
                    USHORT informationLength = 0);
void LapbSendSFrame(LapbLinkRecord& link, UCHAR code, bool command, USHORT pf);
void LapbBuildIFrame(LapbLinkRecord& link, SendBlock* block);

// Appends to the I-frame queue (kind 0) or the control list, under the stack
// mutex.
void LapbQueueBlock(LapbLinkRecord& link, SendBlock* block, USHORT kind);

// Hands an I frame of the queue below with the current V(R) as its N(R).
void LapbHandIFrameDown(LapbLinkRecord& link, SendBlock* block);
