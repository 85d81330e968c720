/*
 * Makes, sends and delivers the packets of the core, working on the instance and channel in
 * x25Current, which must be set beforehand. Outgoing packets are built in own packets, start a
 * timer if their type octet calls for one, and go to layer 2. Received packets are turned into
 * user messages, in place or by copying their header part. Sending hands the packet over, so
 * callers must not touch it afterwards.
 */
#include "x25_core_output.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "stack_mutex.h"
#include "sync_wrappers.h"
#include "timer_service.h"
#include "x25_ncpi.h"
#include "x25_packet.h"
#include "x25_seams.h"
#include "x25_slot.h"

namespace {


// What a timer packet carries: the channel it runs for and the instance.
struct TimerTarget {
  // Null is possible for a restart timer, which concerns the instance and may start with no
  // channel selected.
  X25Channel* channel;
  UCHAR instanceIndex;
};

NcciRecord* CurrentConnection() {
  return x25Seams.connectionById != nullptr ? x25Seams.connectionById(x25Current.instanceIndex) : nullptr;
}

// Zero means the packet awaits no answer and gets no timer. The third octet of a data packet has
// its low bit clear, so it can't be mistaken for one of these odd request codes.
UCHAR TimerTypeOf(UCHAR packetType) {
  switch (packetType) {
    case X25_CALL_REQUEST:
      return X25_MSG_T21;
    case X25_RESET_REQUEST:
      return X25_MSG_T22;
    case X25_CLEAR_REQUEST:
      return X25_MSG_T23;
    case X25_RESTART_REQUEST:
      return X25_MSG_RESTART_TIMER;
    default:
      return 0;
  }
}

ULONG TimerDuration(UCHAR timerType) {
  switch (timerType) {
    case X25_MSG_T21:
      return X25_T21_MS;
    case X25_MSG_T22:
      return X25_T22_MS;
    case X25_MSG_T23:
      return X25_T23_MS;
    default:
      return X25_RESTART_TIMER_MS;
  }
}

void StartPacketTimer(UCHAR timerType) {
  X25Packet* timer = X25NewPacket(timerType);
  // Without a timer packet the request still goes out, just unsupervised.
  if (timer == nullptr) return;
  const TimerTarget target{x25Current.channel, x25Current.instanceIndex};
  X25PacketPrepend(timer, sizeof target);
  std::memcpy(timer->data, &target, sizeof target);
  // A restart covers every channel, so its timer is kept in the instance; the others belong to the
  // channel that sent the request. The pointer is what a later stop works from.
  if (timerType == X25_MSG_RESTART_TIMER) {
    x25Current.instance->restartTimer = timer;
  } else {
    x25Current.channel->timerPacket = timer;
  }
  X25TimerStart(timer, TimerDuration(timerType));
}

// A message whose data is an info word 0 and the NCPI of the received
// packet, in an own packet: the NCPI is cut to what it holds.
void DeliverWithNcpi(X25Packet* received, UCHAR type, bool infoWord, UCHAR flags) {
  X25Packet* message = X25NewPacket(type);
  if (message != nullptr) {
    // Leaves room for the length byte and for the info word that may be put in front later.
    const USHORT ncpiLength = std::min<USHORT>(received->length, X25_OWN_HEADROOM - X25_WORD_SIZE - 1);
    X25PacketPrepend(message, 1 + ncpiLength);
    std::memcpy(message->data + 1, received->data, ncpiLength);
    X25NcpiOverHeader(std::span(message->data, 1 + ncpiLength), flags);
    // The first byte now holds the NCPI length, which sets the message length. This must precede
    // the info word, since the prepend moves `data` away from that byte.
    message->length = static_cast<USHORT>(1 + message->data[0]);
    if (infoWord) {
      X25PacketPrepend(message, X25_WORD_SIZE);
      X25WriteWord(message->data, 0);
    }
    message->ncciNumber = x25Current.channel->ncciNumber;
    X25PacketSend(X25_PRIM_CORE_TO_USER, message);
  }
  // Released even when no message could be made, so the caller gives up the packet in either case.
  X25PacketFree(received);
}

// Data or interrupt data in place: the header is replaced by the flags word.
void DeliverData(X25Packet* packet, USHORT headerLength, USHORT flags) {
  // A negative prepend drops bytes from the front. With a 3-octet header and a 2-byte word, one
  // octet goes and the flags overwrite the other two, leaving the user data where it is.
  X25PacketPrepend(packet, -static_cast<int>(headerLength - X25_WORD_SIZE));
  X25WriteWord(packet->data, flags);
  packet->type = X25_MSG_DATA_RECEIVED;
  packet->ncciNumber = x25Current.channel->ncciNumber;
  X25PacketSend(X25_PRIM_CORE_TO_USER, packet);
}

}  // namespace

void X25PacketSend(USHORT primitive, X25Packet* packet) {
  switch (primitive) {
    case X25_PRIM_USER_TO_CORE:
    case X25_PRIM_LINK_TO_CORE: {
      // Looked up from the packet rather than from x25Current, so the packet's connectionId must
      // be set; with no connection the packet is released.
      NcciRecord* connection =
          x25Seams.connectionById != nullptr ? x25Seams.connectionById(packet->connectionId) : nullptr;
      if (connection == nullptr) {
        X25PacketFree(packet);
        return;
      }
      X25Post(X25_SCHEDULER_ENTITY, connection, primitive, reinterpret_cast<ULONG_PTR>(packet));
      return;
    }
    case X25_PRIM_CORE_TO_USER:
      // The receiver owns the packet from here on; with none installed it is released.
      if (x25Seams.userIndication != nullptr) return x25Seams.userIndication(packet);
      return X25PacketFree(packet);
    case X25_PRIM_CORE_TO_LINK:
      if (x25Seams.linkRequest != nullptr) return x25Seams.linkRequest(packet);
      return X25PacketFree(packet);
    default:
      return;
  }
}

// Null covers both a missing connection and a lack of packets, so each caller has to test the
// result.
X25Packet* X25NewPacket(UCHAR type) {
  NcciRecord* connection = CurrentConnection();
  if (connection == nullptr) return nullptr;
  X25Packet* packet = X25PacketAllocOwn(connection);
  if (packet == nullptr) return nullptr;
  packet->type = type;
  packet->connectionId = x25Current.instanceIndex;
  return packet;
}

void X25TimerStart(X25Packet* packet, ULONG milliseconds) {
  // The timer id stays in the packet, where X25TimerStop reads it; the connection is found by
  // connectionId, which X25NewPacket has stamped.
  packet->timerId = TimerStartEntity(milliseconds, X25_SCHEDULER_ENTITY,
                                     reinterpret_cast<ULONG_PTR>(x25Seams.connectionById(packet->connectionId)),
                                     X25_PRIM_TIMER, reinterpret_cast<ULONG_PTR>(packet));
}

void X25TimerStop(X25Packet* packet) {
  // The decision between releasing and marking must be one step with respect to the timer, hence
  // the mutex around both branches.
  StackMutexAcquire();
  // A timer the full table refused never posts its packet: it is released here.
  if (packet->timerId == 0 || SyncTimerStop(packet->timerId) != 0) {
    X25PacketFree(packet);
  } else {
    // The post under way still points at this packet, so freeing it here would leave that post
    // with a dead pointer.
    packet->type = 0;
  }
  StackMutexRelease();
}

void X25StopChannelTimer(X25Channel* channel) {
  X25Packet* timer = channel->timerPacket;
  if (timer == nullptr) return;
  // Detached before the stop, because the packet may be gone once X25TimerStop returns.
  channel->timerPacket = nullptr;
  timer->type = 0;
  X25TimerStop(timer);
}

// Valid only for packets filled by StartPacketTimer; copying out avoids relying on the alignment
// of the packet's bytes.
X25Channel* X25TimerChannel(const X25Packet* packet, UCHAR& instanceIndex) {
  TimerTarget target{};
  std::memcpy(&target, packet->data, sizeof target);
  instanceIndex = target.instanceIndex;
  return target.channel;
}

void X25SendPacket(X25Packet* packet) {
  // Type and connection are stamped here, so a packet that came in as another message can be sent
  // as well.
  packet->type = X25_MSG_DATA;
  packet->connectionId = x25Current.instanceIndex;
  if (packet->length >= X25_HEADER_LENGTH) {
    // A CLEAR REQUEST, octet 13 hex, gives X25_MSG_T23 and so 180,000 ms, with the timer kept in
    // the current channel. The octet must be read before the send, which gives the packet away.
    const UCHAR timerType = TimerTypeOf(packet->data[2]);
    if (timerType != 0) StartPacketTimer(timerType);
  }
  X25PacketSend(X25_PRIM_CORE_TO_LINK, packet);
}

void X25BuildControlPacket(UCHAR type, UCHAR cause) {
  std::array<UCHAR, X25_CONTROL_PACKET_MAX> bytes{};
  const X25Channel* channel = x25Current.channel;
  const bool restart = type == X25_RESTART_REQUEST || type == X25_RESTART_CONFIRMATION;
  // Restart packets take the instance's modulus because they concern no single channel; the rest
  // follow the channel, whose modulus may differ.
  const UCHAR modulus = restart || channel == nullptr ? x25Current.instance->configuration.modulus : channel->modulus;
  const UCHAR lcn = channel == nullptr ? 0 : static_cast<UCHAR>(channel->lcn);
  const UCHAR vr = channel == nullptr ? 0 : channel->vr;
  const USHORT length = X25WriteControlPacket(bytes, type, cause, lcn, modulus, vr);
  // No length means no packet was written for this type, and nothing is sent or timed.
  if (length == 0) return;
  X25Packet* packet = X25NewPacket(X25_MSG_DATA);
  if (packet == nullptr) return;
  X25PacketPrepend(packet, length);
  std::memcpy(packet->data, bytes.data(), length);
  X25SendPacket(packet);
}

void X25IndicateUser(UCHAR type, UCHAR cause, UCHAR diagnostic, USHORT ncciNumber) {
  // The leading info word stays 0 from the initialisation; the NCPI fills only what follows it.
  std::array<UCHAR, X25_WORD_SIZE + X25_LOCAL_NCPI_SIZE> data{};
  X25BuildLocalNcpi(std::span(data).subspan<X25_WORD_SIZE>(), cause, diagnostic);
  X25TellUser(type, ncciNumber, data);
}

void X25TellUser(UCHAR type, USHORT ncciNumber, std::span<const UCHAR> data) {
  X25Packet* message = X25NewPacket(type);
  if (message == nullptr) return;
  // The data is copied into the message, so the caller's buffer may be temporary, but it must fit
  // an own packet's headroom.
  X25PacketPrepend(message, static_cast<int>(data.size()));
  std::copy(data.begin(), data.end(), message->data);
  message->ncciNumber = ncciNumber;
  X25PacketSend(X25_PRIM_CORE_TO_USER, message);
}

// Takes over the packet, which must hold at least one octet. Packets with a message of their own
// are handled in the switch; the rest are data, or are dropped.
void X25DeliverPacket(X25Packet* packet) {
  X25Channel* channel = x25Current.channel;
  const UCHAR type = packet->length >= X25_HEADER_LENGTH ? packet->data[2] : 0;
  const UCHAR dBit = (packet->data[0] & X25_GFI_D) != 0 ? X25_NCPI_FLAG_D : 0;
  switch (type) {
    case X25_CALL_REQUEST:
      return DeliverWithNcpi(packet, X25_MSG_INCOMING, false, dBit);
    case X25_CALL_ACCEPTED: {
      const bool t90 = x25Current.instance->configuration.t90State == X25_T90_AS_X25;
      return DeliverWithNcpi(packet, t90 ? X25_MSG_CONNECTED_T90 : X25_MSG_CONNECTED, false, dBit);
    }
    case X25_CLEAR_REQUEST:
      // Data still queued belongs to the call being cleared, so it is released before the user
      // hears of it.
      X25EmptyQueues(channel);
      return DeliverWithNcpi(packet, X25_MSG_RELEASED, true, 0);
    case X25_RESET_REQUEST:
      X25EmptyQueues(channel);
      return DeliverWithNcpi(packet, X25_MSG_RESET_INDICATION, true, 0);
    case X25_RESET_CONFIRMATION: {
      X25Packet* message = packet;
      // Shrinks the packet to a single info word: from 3 octets, one is dropped and the word
      // overwrites the other two.
      X25PacketPrepend(message, -static_cast<int>(message->length - X25_WORD_SIZE));
      X25WriteWord(message->data, 0);
      message->type = X25_MSG_RESET_CONFIRMATION;
      message->ncciNumber = channel->ncciNumber;
      return X25PacketSend(X25_PRIM_CORE_TO_USER, message);
    }
    case X25_INTERRUPT:
      return DeliverData(packet, X25_HEADER_LENGTH, DATA_B3_FLAG_EXPEDITED);
    default:
      break;
  }
  // An odd type octet is a control packet with nothing for the user, such as RR at 21 hex. Data
  // has the low bit clear, and 0 is an ordinary data octet with P(S) and P(R) both 0.
  if (type != 0 && (type & 0x01) != 0) return X25PacketFree(packet);
  const X25DataBits bits = X25ReadDataBits(std::span(packet->data, packet->length), channel->modulus);
  // Worked out before DeliverData, which writes over the header that holds these bits.
  const USHORT flags = static_cast<USHORT>((bits.q ? DATA_B3_FLAG_Q : 0) | (bits.m ? DATA_B3_FLAG_M : 0) |
                                           (bits.d ? DATA_B3_FLAG_D : 0));
  DeliverData(packet, X25DataHeaderLength(channel->modulus), flags);
  // The credit is posted to entity 13 instead of being applied here, so it is handled in a later
  // run of the scheduler. It is a new packet because the data packet is already handed over.
  if (X25Packet* credit = X25NewPacket(X25_MSG_CREDIT)) {
    credit->ncciNumber = channel->ncciNumber;
    X25PacketSend(X25_PRIM_USER_TO_CORE, credit);
  }
}
