// The data-link service to the users of a link: the layer-3 instances
// registered in its four user slots, or, on the packet link, the X.25
// connection bound to it (entity 16).
#pragma once

#include "lapd_link.h"

// What layer 3 answers for the link: whether the call record that is a
// user's context holds a call. Filled by layer 3; until it is, no user has
// a call.
struct LapdSeams {
  bool (*userHasCall)(ULONG_PTR userContext);
};
extern LapdSeams lapdSeams;

// The user-slot id that marks a bound packet link; no layer instance has it.
inline constexpr USHORT PACKET_USER_PLACEHOLDER = 0xFFFF;

// Mode 1 registers in the first free slot with the user's context, any
// other mode frees the slot holding `id`. Full or unknown: nothing happens.
void L2RegisterUser(LapdLink& link, USHORT mode, USHORT id);
bool L2AnyUserHasCall(const LapdLink& link);

// A DL indication or confirmation with its info word.
void L2IndicateUsers(LapdLink& link, USHORT code, USHORT info);
// The information field of a received I frame (kind 1) or UI frame (kind 0),
// a message of its own for each user. Delivery stops at the first message
// the pool cannot give.
void L2DeliverData(LapdLink& link, const UCHAR* octets, USHORT length, USHORT kind);

void L2BindPacketLink(LapdLink& link, USHORT parameter, NcciRecord* connection);
void L2UnbindPacketLink(LapdLink& link);
