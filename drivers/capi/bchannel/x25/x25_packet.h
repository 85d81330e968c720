// The octets of X.25 packets as the packet layer of a DTE builds and reads
// them: the header, the packets the layer makes itself, the classification
// of a packet into the event of the virtual-call machine, and the split of a
// long block into a sequence of data packets with the M bit.
#pragma once

#include <span>

#include "entity_message.h"
#include "ntdef.h"

// Packet types (third octet). Data packets have bit 0 clear; in modulus 8
// RR and RNR carry P(R) in the top three bits.
inline constexpr UCHAR X25_DATA = 0x00;
inline constexpr UCHAR X25_RR = 0x01;
inline constexpr UCHAR X25_RNR = 0x05;
inline constexpr UCHAR X25_CALL_REQUEST = 0x0B;  // INCOMING CALL when received
inline constexpr UCHAR X25_CALL_ACCEPTED = 0x0F;  // CALL CONNECTED when received
inline constexpr UCHAR X25_CLEAR_REQUEST = 0x13;  // CLEAR INDICATION when received
inline constexpr UCHAR X25_CLEAR_CONFIRMATION = 0x17;
inline constexpr UCHAR X25_RESET_REQUEST = 0x1B;  // RESET INDICATION when received
inline constexpr UCHAR X25_RESET_CONFIRMATION = 0x1F;
inline constexpr UCHAR X25_INTERRUPT = 0x23;
inline constexpr UCHAR X25_INTERRUPT_CONFIRMATION = 0x27;
inline constexpr UCHAR X25_DIAGNOSTIC = 0xF1;
inline constexpr UCHAR X25_RESTART_REQUEST = 0xFB;  // RESTART INDICATION when received
inline constexpr UCHAR X25_RESTART_CONFIRMATION = 0xFF;

// General format identifier bits.
inline constexpr UCHAR X25_GFI_Q = 0x80;
inline constexpr UCHAR X25_GFI_D = 0x40;
constexpr UCHAR X25Gfi(UCHAR modulus) { return modulus == 128 ? 0x20 : 0x10; }

// Causes and diagnostics the layer sends or indicates itself.
inline constexpr UCHAR X25_CAUSE_DTE_ORIGINATED = 0;
inline constexpr UCHAR X25_CAUSE_INVALID_FACILITY = 3;
inline constexpr UCHAR X25_DIAGNOSTIC_NONE = 0;
inline constexpr UCHAR X25_DIAGNOSTIC_INVALID_PR = 2;
inline constexpr UCHAR X25_DIAGNOSTIC_NO_CHANNEL = 32;
inline constexpr UCHAR X25_DIAGNOSTIC_PACKET_TOO_SHORT = 38;
inline constexpr UCHAR X25_DIAGNOSTIC_T23_EXPIRED = 48;
inline constexpr UCHAR X25_DIAGNOSTIC_LINK_FAILED = 64;

// The diagnostic code of a DIAGNOSTIC packet answering a frame that is no
// X.25 packet.
inline constexpr UCHAR X25_DIAGNOSTIC_INVALID_FRAME = 0x28;

// Events of the virtual-call machine: what a packet from the user side or
// from the link, or a channel timer, is to a logical channel.
enum X25Event : UCHAR {
  X25_EV_TWO_OCTETS = 0,
  X25_EV_SHORT = 2,
  X25_EV_OTHER = 3,
  X25_EV_CALL_REQUEST = 8,
  X25_EV_CALL_ACCEPTED = 9,
  X25_EV_INCOMING_CALL = 10,
  X25_EV_CALL_CONNECTED = 11,
  X25_EV_RESET_REQUEST = 12,
  X25_EV_RESET_CONFIRMATION_USER = 13,
  X25_EV_RESET_INDICATION = 14,
  X25_EV_RESET_CONFIRMATION = 15,
  X25_EV_CLEAR_REQUEST = 16,
  X25_EV_CLEAR_CONFIRMATION_USER = 17,
  X25_EV_CLEAR_INDICATION = 18,
  X25_EV_CLEAR_CONFIRMATION = 19,
  X25_EV_INTERRUPT_USER = 20,
  X25_EV_INTERRUPT = 21,
  X25_EV_INTERRUPT_CONFIRMATION = 22,
  X25_EV_DATA_USER = 23,
  X25_EV_DATA = 24,
  X25_EV_RR = 25,
  X25_EV_RNR = 26,
  X25_EV_T21 = 28,
  X25_EV_T22 = 29,
  X25_EV_T23 = 30,
};
inline constexpr UCHAR X25_EVENT_COUNT = 31;

// Where the packet comes from: the same type is a request from the user and
// an indication from the link.
enum class X25Direction : UCHAR { FromUser, Received };

struct X25Classified {
  UCHAR event;
  UCHAR pr;  // of data, RR and RNR
  UCHAR ps;  // of data
};

// The event a packet raises. A modulus-128 data, RR or RNR packet too short
// for its fourth octet raises X25_EV_OTHER: its P(R) is not there to judge.
X25Classified X25ClassifyPacket(std::span<const UCHAR> packet, X25Direction direction, UCHAR modulus);

// Octets of a data packet's header: 3 in modulus 8, 4 in modulus 128.
constexpr USHORT X25DataHeaderLength(UCHAR modulus) { return modulus == 128 ? 4 : 3; }
inline constexpr USHORT X25_HEADER_LENGTH = 3;
// The longest packet the layer builds itself (DIAGNOSTIC).
inline constexpr USHORT X25_CONTROL_PACKET_MAX = 7;

// The header of a packet of a non-data type; `d` marks CALL REQUEST and CALL
// ACCEPTED with the D bit.
void X25WriteHeader(std::span<UCHAR, X25_HEADER_LENGTH> header, UCHAR type, UCHAR lcn, UCHAR modulus, bool d);

struct X25DataBits {
  bool q;
  bool d;
  bool m;
};

// Whether a data packet carries the M bit: only when asked and the packet is
// full (modulus 8: exactly the send packet size; modulus 128: at least it),
// or the D bit is set.
bool X25MoreData(const X25DataBits& bits, USHORT dataLength, USHORT sendPacketSize, UCHAR modulus);

// A data header with P(S) and P(R) 0; `header` holds X25DataHeaderLength.
void X25WriteDataHeader(std::span<UCHAR> header, UCHAR lcn, UCHAR modulus, const X25DataBits& bits);
// P(S) and P(R) of a data header written before, keeping its M bit.
void X25WriteSequence(std::span<UCHAR> header, UCHAR modulus, UCHAR ps, UCHAR pr);
// The bits a received data packet's header carries; `header` holds
// X25DataHeaderLength.
X25DataBits X25ReadDataBits(std::span<const UCHAR> header, UCHAR modulus);

// The packets the layer makes itself: RR and RNR (with `vr`), CLEAR and RESET
// REQUEST (with `cause`, diagnostic 0), the three confirmations, RESTART
// REQUEST and CONFIRMATION (logical channel 0). The length written; 0 for a
// type not among these.
USHORT X25WriteControlPacket(std::span<UCHAR, X25_CONTROL_PACKET_MAX> out, UCHAR type, UCHAR cause, UCHAR lcn,
                             UCHAR modulus, UCHAR vr);
// DIAGNOSTIC answering `frame`: GFI, 0, 0xF1, 0x28, the frame's first three
// octets (fewer when the frame is shorter).
USHORT X25BuildDiagnostic(std::span<UCHAR, X25_CONTROL_PACKET_MAX> out, UCHAR modulus, std::span<const UCHAR> frame);

// A block longer than the send packet size goes out as a sequence of full
// packets with the M bit, the last carrying what was left and the user's M.
struct X25Segment {
  USHORT offset;
  USHORT length;
  bool more;  // M asked for this packet
};
USHORT X25SegmentCount(USHORT blockLength, USHORT packetSize);
X25Segment X25SegmentOf(USHORT blockLength, USHORT packetSize, bool userMore, USHORT index);
