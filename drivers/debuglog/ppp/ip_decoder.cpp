/*
 * Turns the start of an IPv4 packet into trace lines: one for the IP header, then one for the
 * transport behind it. The version, length and size checks come before a column header turn is
 * spent or a further header field is dereferenced. The transport is read through a view that
 * starts after any IP options. Countdowns and scratch text live in the shared decoder state, so
 * column headers are spaced across packets.
 */
#include "ip_decoder.h"

#include <array>

#include "code_names.h"
#include "ip_names.h"
#include "trace_sprintf.h"

namespace {

constexpr char IpColumnHeader[] = "ToS _Len_ _ID__ Fl _FO_ Prot ______Src______ ______Dst______";
constexpr char TcpColumnHeader[] = "TCP   _Src__ _Dst__ ___Seq____  ___Ack____ Len _Flag_ _Wind_";

constexpr ULONG IP_HEADER_SIZE = 20;
constexpr ULONG TCP_FIELDS_SHOWN = 16;  // up to and including the window
constexpr ULONG LARGEST_DATA_SHOWN = 18;

constexpr UCHAR IP_PROTOCOL_ICMP = 1;
constexpr UCHAR IP_PROTOCOL_TCP = 6;
constexpr UCHAR IP_PROTOCOL_UDP = 17;

// Urgent, acknowledge, push, reset, synchronise, finish, from the high bit.
constexpr char TcpFlagLetters[] = "UAPRSF";

using NumberText = std::array<char, 8>;

NumberText PortText(USHORT port) {
  NumberText text;
  if (const char* name = TcpPortName(port)) {
    CopyText(text, name);
  } else {
    // A port has at most five digits, so the number fits the eight characters with its NUL.
    TraceSprintf(DebugLogFormatProfile, text, "%d", LONG{port});
  }
  return text;
}

void TcpLine(const FrameReader& tcp, PppDecoderState& state, LineWriter& out) {
  // Checked before HeaderDue, so a segment cut short prints nothing and leaves the countdown as it
  // was. It also covers every dereference below, up to the window at 14-15.
  if (!tcp.Holds(0, TCP_FIELDS_SHOWN)) return;
  if (state.tcp.HeaderDue()) out.Line(TcpColumnHeader);
  const UCHAR flagBits = *tcp.U8(13);
  std::array<char, 7> flags{};
  // The mask walks down from 0x20 to 0x01 in step with the letters: flag bits 0x12 give _A__S_.
  // The seventh element stays NUL.
  for (ULONG i = 0; i < 6; ++i) flags[i] = (flagBits & (0x20 >> i)) != 0 ? TcpFlagLetters[i] : '_';
  // The PortText results are temporaries that live until the call ends, so their pointers hold
  // while the line is formatted.
  out.LineFormat("TCP   %-6s %-6s %10lu  %10lu  %2d %6.6s  %5d", PortText(*tcp.U16(0)).data(),
                 PortText(*tcp.U16(2)).data(), *tcp.U32(4), *tcp.U32(8), LONG{*tcp.U8(12) >> 4},
                 flags.data(), LONG{*tcp.U16(14)});
}

void OtherTransportLine(const char* protocolText, const FrameReader& data, DecoderText& scratch,
                        LineWriter& out) {
  scratch.Clear();
  for (ULONG i = 0; i < data.Size(); ++i) scratch.AppendFormat("%02X ", ULONG{*data.U8(i)});
  out.LineFormat("%-4s:  %s", protocolText, scratch.Text());
}

}  // namespace

void DecodeIpPacket(const FrameReader& packet, PppDecoderState& state, LineWriter& out) {
  const auto first = packet.U8(0);
  if (!first) return;
  const LONG version = *first >> 4;
  if (version != 4) {
    out.LineFormat("not version 4, but %d!", version);
    return;
  }
  // The low four bits count 32-bit words: 0x45 gives 20 octets, 0x44 gives 16 and is refused.
  const ULONG headerLength = (*first & 0x0FU) * 4;
  if (headerLength < IP_HEADER_SIZE) {
    out.LineFormat("invalid header len: %d octets !!", LONG(headerLength));
    return;
  }
  if (!packet.Holds(0, IP_HEADER_SIZE)) return;
  if (state.ip.HeaderDue()) out.Line(IpColumnHeader);

  const UCHAR typeOfService = *packet.U8(1);
  // Precedence, then the three bits below it: 0xB8 shows as 5_6.
  const std::array<char, 4> serviceText{static_cast<char>('0' + (typeOfService >> 5)), '_',
                                        static_cast<char>('0' + ((typeOfService >> 2) & 7)), '\0'};
  const USHORT totalLength = *packet.U16(2);
  const USHORT fragment = *packet.U16(6);
  // Don't-fragment, then more-fragments: 0x4000 shows as 10 and 0x2000 as 01.
  const std::array<char, 3> fragmentFlags{static_cast<char>('0' + ((fragment >> 14) & 1)),
                                          static_cast<char>('0' + ((fragment >> 13) & 1)), '\0'};
  const UCHAR protocol = *packet.U8(9);
  NumberText protocolText;
  if (const char* name = IpProtocolName(protocol)) {
    CopyText(protocolText, name);
  } else {
    TraceSprintf(DebugLogFormatProfile, protocolText, "%4.4d", LONG{protocol});
  }
  out.LineFormat(
      "%3.3s %5.5d %5.5d %2.2s %4.4d %4.4s %3.3d.%3.3d.%3.3d.%3.3d %3.3d.%3.3d.%3.3d.%3.3d",
      serviceText.data(), LONG{totalLength}, LONG{*packet.U16(4)}, fragmentFlags.data(),
      LONG{fragment & 0x1FFF}, protocolText.data(), LONG{*packet.U8(12)}, LONG{*packet.U8(13)},
      LONG{*packet.U8(14)}, LONG{*packet.U8(15)}, LONG{*packet.U8(16)}, LONG{*packet.U8(17)},
      LONG{*packet.U8(18)}, LONG{*packet.U8(19)});

  // Fewer than two octets of transport end the decode here, which also keeps the unsigned
  // subtraction for other transports from wrapping.
  if (totalLength <= headerLength + 1) return;
  const FrameReader transport = packet.From(headerLength);
  switch (protocol) {
    case IP_PROTOCOL_ICMP:
      if (transport.Holds(0, 2)) {
        out.LineFormat("ICMP  Type: %5d  Code: %5d", LONG{*transport.U8(0)}, LONG{*transport.U8(1)});
      }
      break;
    case IP_PROTOCOL_TCP:
      TcpLine(transport, state, out);
      break;
    case IP_PROTOCOL_UDP:
      if (transport.Holds(0, 4)) {
        out.LineFormat("UDP   Src: %5d  Dest: %d", LONG{*transport.U16(0)}, LONG{*transport.U16(2)});
      }
      break;
    default: {
      const ULONG carried = totalLength - headerLength;
      OtherTransportLine(protocolText.data(),
                         transport.Sub(0, carried < LARGEST_DATA_SHOWN ? carried : LARGEST_DATA_SHOWN),
                         state.scratch, out);
      break;
    }
  }
}
