/*
 * Prints an IPv4 packet as text lines through the context. DecodeIp checks the type field, the
 * version and the header length in turn and stops at the first that fails; only then come the
 * column headers when due, the IP line and a payload line chosen by protocol. Field reads past the
 * frame end come back empty, so presence is tested before a value is used. The countdown to the
 * next column headers lives in the context, so successive packets must share one.
 */
#include "ip_decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "ip_names.h"

namespace dchmon {
namespace {

constexpr char IpColumnHeader[] = "ToS Len   ID    Fl FO   Prot Source          Destination";
constexpr char TcpColumnHeader[] = "TCP : Source Dest     Sequence Acknowledge Len Flags  Window";
constexpr std::uint8_t IP_HEADER_EVERY = 7;
constexpr std::size_t IP_HEADER_SMALLEST = 20;
constexpr std::size_t TCP_FIELDS_SHOWN = 16;  // up to and including the window
constexpr std::size_t DUMP_LONGEST = 18;

constexpr std::uint8_t IP_PROTOCOL_ICMP = 1;
constexpr std::uint8_t IP_PROTOCOL_TCP = 6;
constexpr std::uint8_t IP_PROTOCOL_UDP = 17;

// Urgent, acknowledge, push, reset, synchronise, finish, from bit 0x20 down.
constexpr char TcpFlagLetters[] = "UAPRSF";

using PortText = std::array<char, 8>;

// Returned by value, so DecodeTcp can use two port texts in one Print call. Seven characters fit,
// enough for 65535 and the six-character names.
PortText PortName(std::uint16_t port) {
  PortText text{};
  const char* name = TcpPortName(port);
  if (name != nullptr) {
    std::snprintf(text.data(), text.size(), "%s", name);
  } else {
    std::snprintf(text.data(), text.size(), "%d", port);
  }
  return text;
}

bool TypeFieldFits(DecoderContext& context, std::uint8_t high, std::uint8_t low, std::uint8_t kind) {
  if (kind == IP_IN_PPP && !(high == 0x00 && low == 0x21)) {
    context.Print("0x%2.2X 0x%2.2X ist kein PPP-IP-Frame!", high, low);
    return false;
  }
  if (kind == IP_IN_ETHERNET && !(high == 0x08 && low == 0x00)) {
    context.Print("0x%2.2X 0x%2.2X ist kein ETHERNET-IP-Frame!", high, low);
    return false;
  }
  return true;
}

void ColumnHeadersWhenDue(DecoderContext& context) {
  if (context.ipHeaderCountdown != 0) return;
  context.Print("%s", IpColumnHeader);
  context.Print("%s", TcpColumnHeader);
  // DecodeIp takes one off after each IP line, so the count reaches 0 after packet 7 and the
  // headers return before packet 8.
  context.ipHeaderCountdown = IP_HEADER_EVERY;
}

// Dereferences octets up to 19, so the caller must have checked that 20 are there.
void IpLine(DecoderContext& context, ByteView header) {
  const std::uint8_t serviceOctet = *header.At(1);
  // Shows the top three bits and the three below them: 0xB8 gives 5_6.
  const char typeOfService[4] = {static_cast<char>('0' + (serviceOctet >> 5)), '_',
                                 static_cast<char>('0' + ((serviceOctet >> 2) & 7)), '\0'};
  const std::uint8_t flagsOctet = *header.At(6);
  static constexpr const char* FlagTexts[] = {"00", "01", "10", "11"};
  // Octet 6 carries the flags and the top five bits of the fragment offset: 21 02 gives flags 01
  // and offset 1 * 256 + 2 = 258, in the header's units of eight octets.
  context.Print("%3.3s %5.5d %5.5d %2.2s %4.4d %4.4s %3.3d.%3.3d.%3.3d.%3.3d %3.3d.%3.3d.%3.3d.%3.3d", typeOfService,
                *header.U16(2), *header.U16(4), FlagTexts[(flagsOctet >> 5) & 3],
                (flagsOctet & 0x1F) * 256 + *header.At(7), IpProtocolName(*header.At(9)), *header.At(12),
                *header.At(13), *header.At(14), *header.At(15), *header.At(16), *header.At(17), *header.At(18),
                *header.At(19));
}

void DumpLine(DecoderContext& context, std::uint8_t protocol, ByteView payload) {
  if (payload.Size() == 0) return;
  std::string octets;
  for (std::uint8_t octet : payload.Bytes()) {
    char figures[4];
    std::snprintf(figures, sizeof figures, "%02X ", octet);
    octets += figures;
  }
  context.Print("%-4s:  %s", IpProtocolName(protocol), octets.c_str());
}

}  // namespace

void DecodeIp(DecoderContext& context, ByteView frame, std::uint8_t kind) {
  const auto high = frame.At(0);
  const auto low = frame.At(1);
  if (!high || !low || !TypeFieldFits(context, *high, *low, kind)) return;

  const ByteView header = frame.From(2);
  const auto first = header.At(0);
  if (!first) return;
  if ((*first >> 4) != 4) {
    context.Print("Nicht Version 4,sondern %d!", *first >> 4);
    return;
  }
  // The low four bits count 32-bit words: 0x46 gives 6 * 4 = 24 octets.
  const std::size_t headerLength = (*first & 0x0F) * 4u;
  if (headerLength < IP_HEADER_SMALLEST) {
    // The umlaut is the single byte of code page 850, as the client shows it.
    context.Print("Falsche Headerl\x84nge: %d octets !!", static_cast<int>(headerLength));
    return;
  }
  if (!header.Holds(0, IP_HEADER_SMALLEST)) return;
  ColumnHeadersWhenDue(context);
  IpLine(context, header);
  --context.ipHeaderCountdown;

  const std::uint16_t totalLength = *header.U16(2);
  // Also keeps totalLength - headerLength below from wrapping: a total of 21 with a 20-octet
  // header ends here.
  if (totalLength <= headerLength + 1) return;
  const ByteView payload = header.From(headerLength);
  const std::uint8_t protocol = *header.At(9);
  switch (protocol) {
    case IP_PROTOCOL_ICMP:
      if (payload.Holds(0, 2)) context.Print("ICMP: Type: %5d  Code: %5d", *payload.At(0), *payload.At(1));
      break;
    case IP_PROTOCOL_TCP:
      DecodeTcp(context, payload);
      break;
    case IP_PROTOCOL_UDP:
      if (payload.Holds(0, 4)) context.Print("UDP : Source: %5d  Destination: %d", *payload.U16(0), *payload.U16(2));
      break;
    default:
      // With a total length of 23 and a 20-octet header, three octets are dumped.
      DumpLine(context, protocol, payload.Sub(0, std::min<std::size_t>(DUMP_LONGEST, totalLength - headerLength)));
      break;
  }
}

void DecodeTcp(DecoderContext& context, ByteView tcpHeader) {
  if (!tcpHeader.Holds(0, TCP_FIELDS_SHOWN)) return;
  const std::uint8_t flagBits = *tcpHeader.At(13);
  char flags[7] = {};
  // The mask moves down from 0x20 with the letters: 0x12 gives _A__S_.
  for (int i = 0; i < 6; ++i) flags[i] = (flagBits & (0x20 >> i)) != 0 ? TcpFlagLetters[i] : '_';
  // The PortName temporaries last until this statement ends, so their data() pointers stay valid
  // during Print.
  context.Print("TCP : %-6s %-6s %10lu  %10lu  %2d %6.6s  %5d", PortName(*tcpHeader.U16(0)).data(),
                PortName(*tcpHeader.U16(2)).data(), static_cast<unsigned long>(*tcpHeader.U32(4)),
                static_cast<unsigned long>(*tcpHeader.U32(8)), *tcpHeader.At(12) >> 4, flags, *tcpHeader.U16(14));
}

}  // namespace dchmon
