// How the core makes and hands out packets: new own packets of the current
// connection, the layer's own packets, packets to send with their timers,
// and messages to the user side.
#pragma once

#include <span>

#include "ntdef.h"
#include "x25_core.h"
#include "x25_message.h"
#include "x25_slot.h"

// 81 and 83 post to entity 13 of the packet's connection; 82 and 84 go to
// the user side and to layer 2 at once.
void X25PacketSend(USHORT primitive, X25Packet* packet);

// An own packet of the current instance's connection, stamped with the
// instance; null when none can be had.
X25Packet* X25NewPacket(UCHAR type);

// A timer that posts the packet back to entity 13 as primitive 87.
void X25TimerStart(X25Packet* packet, ULONG milliseconds);
// A running timer is stopped and its packet released; one that has already
// fired keeps its packet for the post under way, with type 0 so that the
// post only releases it.
void X25TimerStop(X25Packet* packet);
void X25StopChannelTimer(X25Channel* channel);

// A packet to layer 2 on the current channel; CALL, CLEAR, RESET and
// RESTART REQUEST start their timer first.
void X25SendPacket(X25Packet* packet);
// One of the layer's own packets on the current channel (restart packets on
// the current instance), sent with X25SendPacket.
void X25BuildControlPacket(UCHAR type, UCHAR cause);

// A disconnect (11) or reset (16) indication made by the layer itself.
void X25IndicateUser(UCHAR type, UCHAR cause, UCHAR diagnostic, USHORT ncciNumber);
// A message with `data` to the user side.
void X25TellUser(UCHAR type, USHORT ncciNumber, std::span<const UCHAR> data);
// The current received packet to the user side, by its type; the current
// channel's NCCI number.
void X25DeliverPacket(X25Packet* packet);
// The channel the timer packet names, and its instance index.
X25Channel* X25TimerChannel(const X25Packet* packet, UCHAR& instanceIndex);
