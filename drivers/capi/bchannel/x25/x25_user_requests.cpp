/*
 * Turns the user's messages into X.25 packets in place and runs them, like received packets,
 * through the channel machine. X25UserRequest picks the channel by NCCI, a handler puts the
 * packet's start where the header belongs, and SendUserPacket writes the header and dispatches.
 * Channel, packet and event are passed in x25Current, so they must be set before X25Dispatch.
 * While the peer is undecided, requests other than a connect request go to the T.70NL functions
 * instead. Each handler takes its packet over and frees it, sends it or keeps it.
 */
#include "x25_user_requests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "x25_channel_machine.h"
#include "x25_core_output.h"
#include "x25_data_transfer.h"
#include "x25_instance.h"
#include "x25_ncpi.h"
#include "x25_packet.h"
#include "x25_t90.h"

namespace {

// What a CLEAR or RESET REQUEST carries when the user gave no NCPI: cause
// and diagnostic 0. Decoders take a CLEAR REQUEST without its diagnostic for
// a faulty one, and a peer a RESET REQUEST of another length.
constexpr std::array<UCHAR, 2> kCauseAndDiagnostic{X25_CAUSE_DTE_ORIGINATED, X25_DIAGNOSTIC_NONE};


// Info 0 says the connect request was accepted; another value refuses it.
void Answer(USHORT ncciNumber, USHORT info) {
  std::array<UCHAR, X25_WORD_SIZE> word{};
  X25WriteWord(word.data(), info);
  X25TellUser(X25_MSG_CONNECT_ANSWER, ncciNumber, word);
}

void TellConnected(USHORT ncciNumber) {
  const std::array<UCHAR, 1> emptyNcpi{0};
  X25TellUser(X25_MSG_CONNECTED, ncciNumber, emptyNcpi);
}

// The NCPI at `offset` of the message read as such.
X25Ncpi NcpiOf(const X25Packet* packet, USHORT offset) {
  if (packet->length <= offset) return {};
  return X25ReadNcpi(std::span<const UCHAR>(packet->data + offset, packet->length - offset));
}

// Turns the message into the packet of `type`: the header over the NCPI's
// three head octets and its body behind, or `fallback` as the body when the
// NCPI has no head. Messages are own packets, so the fallback is placed in
// their headroom.
void PacketOverNcpi(X25Packet* packet, USHORT offset, std::span<const UCHAR> fallback) {
  const X25Ncpi ncpi = NcpiOf(packet, offset);
  if (ncpi.length >= X25_NCPI_HEAD) {
    // The header will later overwrite the head octets, so flags and channel have to be read from
    // the NCPI before that. An NCPI with two body octets gives a packet of 3 + 2 = 5 octets.
    packet->data = const_cast<UCHAR*>(ncpi.body.data()) - X25_HEADER_LENGTH;
    packet->length = static_cast<USHORT>(X25_HEADER_LENGTH + ncpi.body.size());
    return;
  }
  // The packet ends where the headroom ends, so two fallback octets start it 5 octets before that
  // point.
  packet->data = packet->ownBuffer + X25_OWN_HEADROOM - X25_HEADER_LENGTH - fallback.size();
  packet->length = static_cast<USHORT>(X25_HEADER_LENGTH + fallback.size());
  std::copy(fallback.begin(), fallback.end(), packet->data + X25_HEADER_LENGTH);
}

// Writes the header of `type` in front and runs the packet through the
// machine as coming from the user.
void SendUserPacket(X25Packet* packet, UCHAR type) {
  // The caller has set the channel and left room for the header at data, counted in the packet's
  // length.
  X25Channel* channel = x25Current.channel;
  if (type == X25_DATA) {
    const X25DataBits bits{channel->qRequest != 0, channel->dRequest != 0, channel->mRequest != 0};
    const USHORT header = X25DataHeaderLength(channel->modulus);
    // M is decided from the user's wish and the payload length, which is the packet without its
    // header.
    const X25DataBits sent{bits.q, bits.d,
                           X25MoreData(bits, static_cast<USHORT>(packet->length - header), channel->sendPacketSize,
                                       channel->modulus)};
    X25WriteDataHeader(std::span(packet->data, header), static_cast<UCHAR>(channel->lcn), channel->modulus, sent);
    // The wishes hold for one packet; left set, they would mark the next one too.
    channel->qRequest = channel->dRequest = channel->mRequest = 0;
  } else {
    X25WriteHeader(std::span(packet->data, X25_HEADER_LENGTH).first<X25_HEADER_LENGTH>(), type,
                   static_cast<UCHAR>(channel->lcn), channel->modulus, channel->dRequest != 0);
    if (type == X25_CALL_REQUEST || type == X25_CALL_ACCEPTED) channel->dRequest = 0;
  }
  x25Current.packet = packet;
  // The finished octets are classified again, so the machine gets its event the same way as for a
  // received packet.
  x25Current.event = X25ClassifyPacket(std::span(packet->data, packet->length), X25Direction::FromUser,
                                       channel->modulus)
                         .event;
  X25Dispatch();
}

bool Undecided() { return x25Current.instance->configuration.t90State == X25_T90_UNDECIDED; }

void SendCallRequest(X25Packet* packet, const X25Ncpi& ncpi) {
  // Read before PacketOverNcpi moves the packet's start past the NCPI's length octet.
  x25Current.channel->dRequest = (ncpi.flags & X25_NCPI_FLAG_D) != 0 ? 1 : 0;
  const std::array<UCHAR, 2> noAddressesNoFacilities{0, 0};
  PacketOverNcpi(packet, 0, noAddressesNoFacilities);
  SendUserPacket(packet, X25_CALL_REQUEST);
}

void ConnectRequest(X25Packet* packet) {
  X25Instance* instance = x25Current.instance;
  const X25Ncpi ncpi = NcpiOf(packet, 0);
  const USHORT ncciNumber = packet->ncciNumber;
  instance->t70Ncci = ncciNumber;
  // A channel named in the NCPI is a permanent circuit; 0 asks for a free one to call on.
  X25Channel* channel = ncpi.channel != 0 ? X25FindChannelByLcn(ncpi.channel) : X25FindFreeChannel();
  // The NCCI bound protects the write to x25NcciMap below. A permanent circuit cannot be had while
  // the peer is undecided, as T.70NL has no logical channels.
  if (channel == nullptr || ncciNumber >= X25_NCCI_MAP_SIZE || (ncpi.channel != 0 && Undecided())) {
    Answer(ncciNumber, X25_INFO_NO_CHANNEL);
    return X25PacketFree(packet);
  }
  X25FacilityValues values{};
  const USHORT info = X25CheckCallRequestNcpi(ncpi, channel->modulus, values);
  // Sent on success too, and before the connected message, so the user sees the answer first.
  Answer(ncciNumber, info);
  if (info != 0) {
    // The channel is not yet tied to the NCCI, so a link that serves no other connection is
    // released.
    if (X25ChannelsInUse() == 0) X25ReleaseLink();
    return X25PacketFree(packet);
  }
  channel->ncciNumber = ncciNumber;
  x25NcciMap[ncciNumber] = X25ChannelIndex(channel);
  x25Current.channel = channel;
  if (ncpi.channel != 0) {
    channel->pvc = 1;
    // A permanent circuit needs no call set-up: it is ready for data at once and nothing is sent
    // to the peer.
    X25SetChannelState(channel, X25_D1_FLOW_CONTROL_READY);
    TellConnected(ncciNumber);
    instance->t70SubState = X25_T70_DATA;
    return X25PacketFree(packet);
  }
  X25ApplyFacilities(channel, values);
  instance->t70SubState = X25_T70_INDICATED;
  if (Undecided()) {
    // Kept until the peer shows whether it speaks X.25; meanwhile the
    // connection runs as T.70NL.
    X25PacketFree(instance->heldCallRequest);
    // The instance now owns the packet; X25SendHeldCall sends it later, or ReleaseHeldCall frees
    // it.
    instance->heldCallRequest = packet;
    TellConnected(ncciNumber);
    instance->t70SubState = X25_T70_DATA;
    return;
  }
  SendCallRequest(packet, ncpi);
}

void ConnectResponse(X25Packet* packet) {
  X25Channel* channel = x25Current.channel;
  // A message without a full reject word is taken as a refusal.
  const USHORT reject = packet->length >= X25_WORD_SIZE ? X25ReadWord(packet->data) : 1;
  const X25Ncpi ncpi = NcpiOf(packet, X25_WORD_SIZE);
  X25FacilityValues values{};
  const bool valid = X25CheckCallAcceptedNcpi(ncpi, channel->modulus, values);
  if (reject == 0 && valid) {
    TellConnected(channel->ncciNumber);
    X25ApplyFacilities(channel, values);
    channel->dRequest = (ncpi.flags & X25_NCPI_FLAG_D) != 0 ? 1 : 0;
    // The NCPI follows the reject word. Without one, the CALL ACCEPTED is a bare three-octet
    // header.
    PacketOverNcpi(packet, X25_WORD_SIZE, {});
    return SendUserPacket(packet, X25_CALL_ACCEPTED);
  }
  X25PacketFree(packet);
  // A refusal, or an NCPI that fails the check, clears the call. The channel then stays in P6
  // until the clearing is completed.
  X25BuildControlPacket(X25_CLEAR_REQUEST, valid ? X25_CAUSE_DTE_ORIGINATED : X25_CAUSE_INVALID_FACILITY);
  X25SetChannelState(channel, X25_P6_DTE_CLEAR_REQUEST);
}

void DisconnectRequest(X25Packet* packet) {
  X25Channel* channel = x25Current.channel;
  // A permanent circuit has no call to clear, so the release is told to the user alone and the
  // peer gets no packet.
  if (channel->pvc != 0) {
    const USHORT ncciNumber = channel->ncciNumber;
    X25PacketFree(packet);
    X25SetChannelState(channel, X25_P1_READY);
    return X25IndicateUser(X25_MSG_RELEASED, 0, 0, ncciNumber);
  }
  PacketOverNcpi(packet, 0, kCauseAndDiagnostic);
  SendUserPacket(packet, X25_CLEAR_REQUEST);
}

void ResetRequest(X25Packet* packet) {
  PacketOverNcpi(packet, 0, kCauseAndDiagnostic);
  SendUserPacket(packet, X25_RESET_REQUEST);
}

void ResetResponse(X25Packet* packet) {
  // A RESET CONFIRMATION needs no cause or diagnostic, hence the empty fallback.
  PacketOverNcpi(packet, 0, {});
  SendUserPacket(packet, X25_RESET_CONFIRMATION);
}

void Data(X25Packet* packet) {
  X25Channel* channel = x25Current.channel;
  if (packet->length < X25_WORD_SIZE) return X25PacketFree(packet);
  const USHORT flags = X25ReadWord(packet->data);
  if ((flags & DATA_B3_FLAG_EXPEDITED) != 0) {
    // The three-octet header takes the place of the two-octet flags word, so the packet grows by
    // just one. This path leaves the Q, M and D wishes untouched.
    X25PacketPrepend(packet, X25_HEADER_LENGTH - X25_WORD_SIZE);
    return SendUserPacket(packet, X25_INTERRUPT);
  }
  channel->qRequest = (flags & DATA_B3_FLAG_Q) != 0 ? 1 : 0;
  channel->mRequest = (flags & DATA_B3_FLAG_M) != 0 ? 1 : 0;
  channel->dRequest = (flags & DATA_B3_FLAG_D) != 0 ? 1 : 0;
  // Modulo 8 has a three-octet header and grows the packet by one; modulo 128 has four and grows
  // it by two. So 00 00 61 becomes 10 01 00 61 on channel 1.
  X25PacketPrepend(packet, X25DataHeaderLength(channel->modulus) - X25_WORD_SIZE);
  SendUserPacket(packet, X25_DATA);
}

}  // namespace

void X25SendHeldCall(X25Packet* request) {
  // The held call goes out on the instance's first channel, which is set here because no user
  // message has selected one.
  x25Current.channel = &x25Current.instance->channels[0];
  SendCallRequest(request, NcpiOf(request, 0));
}

void X25UserRequest(X25Packet* packet) {
  // Comes before the channel lookup, since a new connection has no channel under its NCCI yet.
  if (packet->type == X25_MSG_CONNECT_REQUEST) return ConnectRequest(packet);
  if (Undecided()) {
    switch (packet->type) {
      case X25_MSG_CONNECT_RESPONSE:
        return X25T70ConnectResponse(packet);
      case X25_MSG_DISCONNECT:
        return X25T70Disconnect(packet);
      case X25_MSG_DATA:
        return X25T70Data(packet);
      default:
        // Resets and credits have no T.70NL counterpart and are dropped.
        return X25PacketFree(packet);
    }
  }
  X25Channel* channel = X25ChannelOfNcci(packet->ncciNumber);
  if (channel == nullptr) {
    // Kept for the indication, as the packet is freed first.
    const USHORT ncciNumber = packet->ncciNumber;
    X25PacketFree(packet);
    return X25IndicateUser(X25_MSG_RELEASED, 0, X25_DIAGNOSTIC_NO_CHANNEL, ncciNumber);
  }
  x25Current.channel = channel;
  switch (packet->type) {
    case X25_MSG_CONNECT_RESPONSE:
      return ConnectResponse(packet);
    case X25_MSG_DISCONNECT:
      return DisconnectRequest(packet);
    case X25_MSG_RESET_REQUEST:
      return ResetRequest(packet);
    case X25_MSG_RESET_RESPONSE:
      return ResetResponse(packet);
    case X25_MSG_DATA:
      return Data(packet);
    case X25_MSG_CREDIT:
      return X25CreditBack(packet);
    default:
      return X25PacketFree(packet);
  }
}

void X25ChannelPacket(X25Packet* packet) {
  // The second octet holds the channel number, so a packet of one octet cannot be assigned and is
  // freed.
  X25Channel* channel = packet->length >= 2 ? X25ChannelOfLcn(packet->data[1]) : nullptr;
  if (channel == nullptr) return X25PacketFree(packet);
  x25Current.channel = channel;
  x25Current.packet = packet;
  // The channel has to be known first, because its modulus decides how the sequence numbers are
  // read.
  const X25Classified classified =
      X25ClassifyPacket(std::span(packet->data, packet->length), X25Direction::Received, channel->modulus);
  x25Current.event = classified.event;
  x25Current.pr = classified.pr;
  x25Current.ps = classified.ps;
  X25Dispatch();
}
