/*
 * Translates between the octets of X.25 packets and the values the packet layer works with. On the
 * way in, a packet is reduced to one event with its sequence numbers, and the modulus decides
 * where those numbers sit. On the way out, a block is cut into segments, the M bit of each is
 * settled, a header is written with zero sequence numbers, and the real numbers are put in
 * afterwards. The functions keep no state and write into buffers the caller provides.
 */
#include "x25_packet.h"

namespace {

// One row gives the event of a type for each direction. Types are compared whole, so only those
// without a sequence number in the type octet belong here.
struct TypeEvents {
  UCHAR type;
  UCHAR received;
  UCHAR fromUser;
};

// The odd packet types other than RR and RNR, by what they are to each side.
constexpr TypeEvents kTypeEvents[] = {
    {X25_CALL_REQUEST, X25_EV_INCOMING_CALL, X25_EV_CALL_REQUEST},
    {X25_CALL_ACCEPTED, X25_EV_CALL_CONNECTED, X25_EV_CALL_ACCEPTED},
    {X25_CLEAR_REQUEST, X25_EV_CLEAR_INDICATION, X25_EV_CLEAR_REQUEST},
    {X25_CLEAR_CONFIRMATION, X25_EV_CLEAR_CONFIRMATION, X25_EV_CLEAR_CONFIRMATION_USER},
    {X25_RESET_REQUEST, X25_EV_RESET_INDICATION, X25_EV_RESET_REQUEST},
    {X25_RESET_CONFIRMATION, X25_EV_RESET_CONFIRMATION, X25_EV_RESET_CONFIRMATION_USER},
    {X25_INTERRUPT, X25_EV_INTERRUPT, X25_EV_INTERRUPT_USER},
    {X25_INTERRUPT_CONFIRMATION, X25_EV_INTERRUPT_CONFIRMATION, X25_EV_INTERRUPT_CONFIRMATION},
};

constexpr UCHAR kModulus128Mask = 0x7F;
constexpr UCHAR kModulus8Mask = 0x07;

// Any modulus other than 128 is treated as 8, here and in the functions below.
UCHAR SequenceMask(UCHAR modulus) { return modulus == 128 ? kModulus128Mask : kModulus8Mask; }

}  // namespace

X25Classified X25ClassifyPacket(std::span<const UCHAR> packet, X25Direction direction, UCHAR modulus) {
  if (packet.size() < 2) return {X25_EV_SHORT, 0, 0};
  if (packet.size() == 2) return {X25_EV_TWO_OCTETS, 0, 0};
  const UCHAR type = packet[2];
  const bool received = direction == X25Direction::Received;
  // Bit 0 clear means data. RR and RNR are compared on the low five bits because in modulus 8 the
  // top three are P(R): 0xA1 is RR with P(R) 5.
  const bool sequenced = (type & 0x01) == 0 || (type & 0x1F) == X25_RR || (type & 0x1F) == X25_RNR;
  // Has to come before the next line, which reads the fourth octet.
  if (sequenced && modulus == 128 && packet.size() < 4) return {X25_EV_OTHER, 0, 0};
  const UCHAR pr = modulus == 128 ? static_cast<UCHAR>(sequenced ? packet[3] >> 1 : 0) : static_cast<UCHAR>(type >> 5);
  if ((type & 0x01) == 0) {
    // The mask drops what lies above P(S). In modulus 8, 0x76 shifted right is 0x3B, and masking
    // with 7 removes the M bit and P(R) to leave 3.
    const UCHAR ps = static_cast<UCHAR>((type >> 1) & SequenceMask(modulus));
    return received ? X25Classified{X25_EV_DATA, pr, ps} : X25Classified{X25_EV_DATA_USER, 0, 0};
  }
  if ((type & 0x1F) == X25_RR) return {X25_EV_RR, pr, 0};
  if ((type & 0x1F) == X25_RNR) return {X25_EV_RNR, pr, 0};
  for (const TypeEvents& row : kTypeEvents) {
    if (row.type == type) return {received ? row.received : row.fromUser, 0, 0};
  }
  // RESTART, DIAGNOSTIC and unknown types such as 0x09 end here.
  return {X25_EV_OTHER, 0, 0};
}

void X25WriteHeader(std::span<UCHAR, X25_HEADER_LENGTH> header, UCHAR type, UCHAR lcn, UCHAR modulus, bool d) {
  // For other types a requested D bit is dropped without notice.
  const bool carriesD = d && (type == X25_CALL_REQUEST || type == X25_CALL_ACCEPTED);
  header[0] = static_cast<UCHAR>(X25Gfi(modulus) | (carriesD ? X25_GFI_D : 0));
  header[1] = lcn;
  header[2] = type;
}

bool X25MoreData(const X25DataBits& bits, USHORT dataLength, USHORT sendPacketSize, UCHAR modulus) {
  if (!bits.m) return false;
  // With a send size of 128, a packet of 127 octets loses a requested M unless D is set too.
  const bool full = modulus == 128 ? dataLength >= sendPacketSize : dataLength == sendPacketSize;
  return full || bits.d;
}

void X25WriteDataHeader(std::span<UCHAR> header, UCHAR lcn, UCHAR modulus, const X25DataBits& bits) {
  header[0] = static_cast<UCHAR>(X25Gfi(modulus) | (bits.d ? X25_GFI_D : 0) | (bits.q ? X25_GFI_Q : 0));
  header[1] = lcn;
  if (modulus == 128) {
    header[2] = 0;
    header[3] = bits.m ? 1 : 0;
  } else {
    header[2] = bits.m ? 0x10 : 0;
  }
}

// Needs a header already written, since the M bit is taken from it. Old numbers are replaced, so
// it can run again on the same header. P(S) 2 and P(R) 5 without M give 0xA4 in modulus 8.
void X25WriteSequence(std::span<UCHAR> header, UCHAR modulus, UCHAR ps, UCHAR pr) {
  if (modulus == 128) {
    header[2] = static_cast<UCHAR>((ps & kModulus128Mask) << 1);
    header[3] = static_cast<UCHAR>(((pr & kModulus128Mask) << 1) | (header[3] & 0x01));
  } else {
    header[2] = static_cast<UCHAR>(((pr & kModulus8Mask) << 5) | (header[2] & 0x10) | ((ps & kModulus8Mask) << 1));
  }
}

X25DataBits X25ReadDataBits(std::span<const UCHAR> header, UCHAR modulus) {
  const bool m = modulus == 128 ? (header[3] & 0x01) != 0 : (header[2] & 0x10) != 0;
  return {(header[0] & X25_GFI_Q) != 0, (header[0] & X25_GFI_D) != 0, m};
}

// The first three octets of out are overwritten even when the type is refused with 0.
USHORT X25WriteControlPacket(std::span<UCHAR, X25_CONTROL_PACKET_MAX> out, UCHAR type, UCHAR cause, UCHAR lcn,
                             UCHAR modulus, UCHAR vr) {
  out[0] = X25Gfi(modulus);
  out[1] = lcn;
  out[2] = type;
  switch (type) {
    case X25_RR:
    case X25_RNR:
      if (modulus == 128) {
        // V(R) fills the upper seven bits and bit 0 stays clear: 100 becomes 0xC8.
        out[3] = static_cast<UCHAR>((vr & kModulus128Mask) << 1);
        return 4;
      }
      out[2] = static_cast<UCHAR>(type | ((vr & kModulus8Mask) << 5));
      return 3;
    case X25_CLEAR_REQUEST:
    case X25_RESET_REQUEST:
      out[3] = cause;
      out[4] = 0;
      return 5;
    case X25_CLEAR_CONFIRMATION:
    case X25_RESET_CONFIRMATION:
    case X25_INTERRUPT_CONFIRMATION:
      return 3;
    case X25_RESTART_REQUEST:
      // A restart concerns the whole interface, so the caller's channel is replaced by 0.
      out[1] = 0;
      out[3] = cause;
      out[4] = 0;
      return 5;
    case X25_RESTART_CONFIRMATION:
      out[1] = 0;
      return 3;
    default:
      return 0;
  }
}

USHORT X25BuildDiagnostic(std::span<UCHAR, X25_CONTROL_PACKET_MAX> out, UCHAR modulus, std::span<const UCHAR> frame) {
  out[0] = X25Gfi(modulus);
  out[1] = 0;
  out[2] = X25_DIAGNOSTIC;
  out[3] = X25_DIAGNOSTIC_INVALID_FRAME;
  USHORT length = 4;
  // Four fixed octets and at most three quoted ones just fill X25_CONTROL_PACKET_MAX.
  for (std::size_t i = 0; i < frame.size() && i < 3; ++i) out[length++] = frame[i];
  return length;
}

USHORT X25SegmentCount(USHORT blockLength, USHORT packetSize) {
  // An empty block still takes one packet, and a packet size of 0 never reaches the division.
  if (blockLength <= packetSize || packetSize == 0) return 1;
  return static_cast<USHORT>((blockLength + packetSize - 1) / packetSize);
}

// The index must be below the segment count. For 300 octets in packets of 128, index 2 gives
// offset 256 and length 44.
X25Segment X25SegmentOf(USHORT blockLength, USHORT packetSize, bool userMore, USHORT index) {
  const USHORT count = X25SegmentCount(blockLength, packetSize);
  if (count == 1) return {0, blockLength, userMore};
  const auto offset = static_cast<USHORT>(index * packetSize);
  const bool last = index + 1 >= count;
  const auto length = static_cast<USHORT>(last ? blockLength - offset : packetSize);
  return {offset, length, last ? userMore : true};
}
