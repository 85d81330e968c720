// Requests from the user side for the packet layer, turned into packets of a
// logical channel, and received packets handed to their channel.
#pragma once

#include "ntdef.h"
#include "x25_message.h"

inline constexpr USHORT X25_INFO_NO_CHANNEL = 0x2004;

// A user request the instance passes on: connect request, connect response,
// disconnect, reset request and response, data, credit back.
void X25UserRequest(X25Packet* packet);
// A connect request held while the peer's protocol was unknown, sent as
// CALL REQUEST on the instance's first channel.
void X25SendHeldCall(X25Packet* request);
// A received packet for the channel of its LCN.
void X25ChannelPacket(X25Packet* packet);
