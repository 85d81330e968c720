/*
 * Prints one line for a PPP frame, with the column header before it when due. DecodePpp finds the
 * protocol row by the first two octets: rows without the control flag give a DATA line, and IP
 * then goes on to DecodeIp, while control rows show the code, the identifier and the option names
 * collected by OptionText. Missing octets turn into question marks or an empty list, so a cut
 * frame still gets its line. The header countdown stays in the context between calls.
 */
#include "ppp_decoder.h"

#include <cstdio>
#include <string>

#include "ip_decoder.h"
#include "ppp_protocols.h"

namespace dchmon {
namespace {

constexpr char PppColumnHeader[] = "CNL PROT  ___TX___ ___RX___ CPID";
constexpr std::uint8_t PPP_HEADER_EVERY = 16;
constexpr std::uint16_t PPP_PROTOCOL_IP = 0x0021;
constexpr std::size_t OPTION_TEXT_LONGEST = 91;
// Code, identifier and the two length octets come before the options.
constexpr std::size_t CONTROL_HEADER = 4;
constexpr std::size_t FIRST_OPTION = 6;

void ColumnHeaderWhenDue(DecoderContext& context) {
  if (context.pppHeaderCountdown == 0) {
    context.Print("%s", PppColumnHeader);
    // The current frame is the first of the 16, so 15 more pass before the next header, at frame
    // 17.
    context.pppHeaderCountdown = PPP_HEADER_EVERY - 1;
  } else {
    --context.pppHeaderCountdown;
  }
}

bool ListsOptions(unsigned code) { return code >= 1 && code <= 4; }

// The names of the options, one after the other, until the counted octets
// or the frame run out, an option has a length below 2 or runs past them,
// or the text is full.
std::string OptionText(const PppProtocol& protocol, ByteView frame) {
  std::string text;
  const auto code = frame.At(2);
  const auto lengthLow = frame.At(5);
  if (!code || !ListsOptions(*code) || !lengthLow || *lengthLow <= CONTROL_HEADER) return text;
  // The counted length includes the four octets before the options: 0x0E leaves 14 - 4 = 10.
  const ByteView options = frame.Sub(FIRST_OPTION, *lengthLow - CONTROL_HEADER);
  std::size_t at = 0;
  while (at < options.Size()) {
    const auto type = options.At(at);
    const auto length = options.At(at + 1);
    // An option's length includes its own type and length octets; a 0 let through would leave the
    // position unchanged and the loop would not end.
    if (!length || *length < 2 || !options.Holds(at, *length)) break;
    const char* name = *type < protocol.optionNames.size() ? protocol.optionNames[*type] : protocol.beyondTable;
    if (text.size() + std::char_traits<char>::length(name) > OPTION_TEXT_LONGEST) break;
    text += name;
    at += *length;
  }
  return text;
}

}  // namespace

void DecodePpp(DecoderContext& context, ByteView frame, std::uint8_t line, std::uint8_t direction) {
  ColumnHeaderWhenDue(context);
  const auto protocolNumber = frame.U16(0);
  const PppProtocol& protocol = protocolNumber ? FindPppProtocol(*protocolNumber) : UnknownPppProtocol();

  if (!protocol.control) {
    if (direction == 0) {
      context.Print("%3d %s %s", line, protocol.name, "DATA");
    } else if (direction == 1) {
      context.Print("%3d %s          %s", line, protocol.name, "DATA");
    } else {
      context.Print("wrong direction");
    }
    // The frame is passed with its protocol field, because DecodeIp checks that again. This also
    // runs after a wrong direction.
    if (protocolNumber == PPP_PROTOCOL_IP) DecodeIp(context, frame, IP_IN_PPP);
    return;
  }

  const auto code = frame.At(2);
  const auto identifier = frame.At(3);
  const char* codeName = code ? PppCodeName(*code) : PppCodeName(0);
  char identifierText[8];
  if (identifier) {
    std::snprintf(identifierText, sizeof identifierText, "%3d", *identifier);
  } else {
    std::snprintf(identifierText, sizeof identifierText, "???");
  }
  const std::string options = OptionText(protocol, frame);
  if (direction == 0) {
    context.Print("%3d %s %s          %s %s", line, protocol.name, codeName, identifierText, options.c_str());
  } else if (direction == 1) {
    context.Print("%3d %s          %s %s %s", line, protocol.name, codeName, identifierText, options.c_str());
  } else {
    context.Print("wrong direction");
  }
}

}  // namespace dchmon
