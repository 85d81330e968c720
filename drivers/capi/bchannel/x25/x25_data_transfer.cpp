/*
 * Moves data packets both ways on one X.25 channel, under a send window and a receive credit. User
 * blocks wait in sendQueue and leave through X25SendQueuedData, cut to the packet size. Received
 * packets move the window edge, then go up while credit lasts or wait in receiveQueue until
 * X25CreditBack. An acknowledgement rides on outgoing data if there is some; otherwise a queued
 * check message makes X25AckCheck send an RR. Most functions work on x25Current, which the caller
 * must have set.
 */
#include "x25_data_transfer.h"

#include <cstring>
#include <span>

#include "x25_channel_machine.h"
#include "x25_core_output.h"
#include "x25_packet.h"

namespace {

// Adding the modulus first keeps a negative difference in range: V(S) 1 less edge 6, modulo 8,
// gives 3.
UCHAR Modulo(int value, UCHAR modulus) { return static_cast<UCHAR>((value + modulus) % modulus); }

// The next packet of the block at the head of the send queue. A block longer
// than the send packet size goes out as a sequence: each full packet is a
// copy with the M bit (D only on the last), cut from the front of the block,
// whose header moves up behind it; the rest leaves the queue as it is. Null
// when no buffer can be had yet: the block waits for the next chance.
X25Packet* NextPacketToSend(X25Channel* channel) {
  X25Packet* block = channel->sendQueue.head;
  const USHORT header = X25DataHeaderLength(channel->modulus);
  const USHORT size = channel->sendPacketSize;
  const auto userLength = static_cast<USHORT>(block->length - header);
  if (userLength <= size) {
    X25QueueGet(channel->sendQueue);
    X25DataBits bits = X25ReadDataBits(std::span(block->data, header), channel->modulus);
    // M stays only where X25MoreData allows it for this length; otherwise the header is rewritten
    // without it.
    if (bits.m && !X25MoreData(bits, userLength, size, channel->modulus)) {
      bits.m = false;
      X25WriteDataHeader(std::span(block->data, header), block->data[1], channel->modulus, bits);
    }
    return block;
  }
  X25Packet* piece = X25PacketAllocSized(block->owner, static_cast<USHORT>(header + size));
  if (piece == nullptr) return nullptr;
  piece->connectionId = block->connectionId;
  X25PacketPrepend(piece, header + size);
  std::memcpy(piece->data + header, block->data + header, size);
  const X25DataBits blockBits = X25ReadDataBits(std::span(block->data, header), channel->modulus);
  X25WriteDataHeader(std::span(piece->data, header), block->data[1], channel->modulus, {blockBits.q, false, true});
  // Must follow the copy and the header reads above, because it overwrites octets already taken.
  // With 128-octet packets a 2048-octet block yields 15 pieces this way, and the last 128 octets
  // leave as the block itself.
  std::memmove(block->data + size, block->data, header);
  X25PacketPrepend(block, -static_cast<int>(size));
  return piece;
}

// Sends RNR as well as RR. X25BuildControlPacket works on the current channel, so that is switched
// for the call and then restored.
void SendRr(X25Channel* channel, UCHAR type) {
  X25Channel* saved = x25Current.channel;
  x25Current.channel = channel;
  X25BuildControlPacket(type, 0);
  x25Current.channel = saved;
}

}  // namespace

bool X25CheckPr(const X25Channel& channel, UCHAR pr) {
  const UCHAR e = channel.lowerWindowEdge;
  const UCHAR vs = channel.vs;
  if (e <= vs) return e <= pr && pr <= vs;
  // The window wraps here: with edge 6 and V(S) 1, modulo 8, the values 6, 7, 0 and 1 pass.
  return pr >= e || pr <= vs;
}

bool X25WindowOpen(const X25Channel& channel) {
  return Modulo(channel.vs - channel.lowerWindowEdge, channel.modulus) < channel.sendWindow;
}

void X25SendQueuedData() {
  X25Channel* channel = x25Current.channel;
  while (X25WindowOpen(*channel) && channel->remoteBusy == 0 && channel->sendQueue.count != 0) {
    X25Packet* packet = NextPacketToSend(channel);
    if (packet == nullptr) return;
    X25WriteSequence(std::span(packet->data, packet->length), channel->modulus, channel->vs, channel->vr);
    X25SendPacket(packet);
    channel->vs = Modulo(channel->vs + 1, channel->modulus);
    // The packet just sent carried V(R), so a check message still under way finds nothing owed.
    channel->ackQueued = 0;
  }
}

void X25QueueUserData() {
  X25QueuePut(x25Current.channel->sendQueue, x25Current.packet);
  X25SendQueuedData();
}

void X25DataReceived() {
  X25Channel* channel = x25Current.channel;
  X25Packet* packet = x25Current.packet;
  const USHORT header = X25DataHeaderLength(channel->modulus);
  const bool inSequence = x25Current.ps == channel->vr && X25CheckPr(*channel, x25Current.pr);
  const bool sized = packet->length >= header + 1 && packet->length <= channel->receivePacketSize + header;
  if (!inSequence || !sized) {
    X25PacketFree(packet);
    X25IndicateUser(X25_MSG_RESET_INDICATION, 0, 0, channel->ncciNumber);
    X25SetChannelState(channel, X25_LOCAL_RESET_INDICATED);
    return;
  }
  // The edge moves before any sending below, so that the window this packet opened can be used at
  // once.
  channel->lowerWindowEdge = x25Current.pr;
  channel->vr = Modulo(channel->vr + 1, channel->modulus);
  if (channel->credit > 0) {
    X25Packet* deliver = packet;
    // Older packets are waiting, so the new one joins the end and the oldest goes up, which keeps
    // the order.
    if (channel->receiveQueue.count != 0) {
      X25QueuePut(channel->receiveQueue, packet);
      deliver = X25QueueGet(channel->receiveQueue);
    }
    X25DeliverPacket(deliver);
    --channel->credit;
  } else {
    X25QueuePut(channel->receiveQueue, packet);
  }
  if (channel->receiveQueue.count >= channel->receiveWindow) {
    X25SendQueuedData();
    SendRr(channel, X25_RNR);
    channel->ackQueued = 0;
    channel->rnrSent = 1;
    return;
  }
  const UCHAR vs = channel->vs;
  X25SendQueuedData();
  // Either a data packet has just carried the acknowledgement or a check message is already
  // queued.
  if (channel->vs != vs || channel->ackQueued != 0) return;
  X25Packet* check = X25NewPacket(X25_MSG_ACK_CHECK);
  if (check == nullptr) return;
  const UCHAR index = X25ChannelIndex(channel);
  X25PacketPrepend(check, 2);
  check->data[0] = index;
  check->data[1] = x25Current.instanceIndex;
  channel->ackQueued = 1;
  X25PacketSend(X25_PRIM_LINK_TO_CORE, check);
}

void X25AckCheck(X25Packet* message) {
  const UCHAR channelIndex = message->data[0];
  X25PacketFree(message);
  if (channelIndex >= X25_CHANNELS_PER_INSTANCE) return;
  X25Channel* channel = &x25Current.instance->channels[channelIndex];
  // The channel may have left data transfer, or data may have gone out, since the check was
  // queued.
  if (channel->state != X25_D1_FLOW_CONTROL_READY || channel->ackQueued == 0) return;
  if (channel->receiveQueue.count >= channel->receiveWindow) return;
  SendRr(channel, X25_RR);
  channel->ackQueued = 0;
}

void X25CreditBack(X25Packet* message) {
  X25PacketFree(message);
  X25Channel* channel = x25Current.channel;
  ++channel->credit;
  // The packet about to be delivered still counts: with a window of 2 and 2 waiting, the first
  // credit sends no RR, the second does.
  if (channel->rnrSent != 0 && channel->receiveWindow > channel->receiveQueue.count) {
    SendRr(channel, X25_RR);
    channel->rnrSent = 0;
  }
  if (X25Packet* next = X25QueueGet(channel->receiveQueue)) {
    X25DeliverPacket(next);
    --channel->credit;
  }
}
