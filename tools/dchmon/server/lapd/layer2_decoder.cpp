/*
 * Prints a layer-2 frame as one table row, with detail lines below it for FRMR and TEI management.
 * DecodeLayer2 first settles the address size, since that fixes where the control field starts,
 * and rejects frames too short to hold it. PPP frames leave for their own decoder before any row
 * is built. The context keeps a countdown across frames, and every path takes its lines off it so
 * that the column header returns regularly.
 */
#include "layer2_decoder.h"

#include <array>
#include <cstdio>

#include "control_field.h"
#include "detail_lines.h"
#include "lines/code_names.h"
#include "ppp/ppp_decoder.h"

namespace dchmon {
namespace {

constexpr char Layer2ColumnHeader[] = "Line Dir  SAPI  C/R  TEI  P/F Frame     mod  N(R)  N(S)";
constexpr std::int8_t LINES_PER_HEADER = 16;
constexpr std::uint8_t ADDRESS_PPP = 0xFF;
constexpr std::uint8_t SAPI_TEI_MANAGEMENT = 63;
constexpr std::uint8_t TEI_BROADCAST = 127;

constexpr CodeName OneOctetAddressNames[] = {{0x01, "B SLP"}, {0x03, "A SLP"}, {0x07, "D MLP"}, {0x0F, "C MLP"}};

using ColumnText = std::array<char, 4>;

const char* DirectionText(std::uint8_t direction) {
  if (direction == DIRECTION_TO_NETWORK) return "U->N";
  if (direction == DIRECTION_FROM_NETWORK) return "U<-N";
  return "xxxx";
}

// Three characters wide to fit the column. Another mode shows a blank here, though its control
// field is read as modulo 8.
const char* ModulusText(std::uint8_t mode) {
  if (mode == LAYER2_MODE_X75) return "  8";
  if (mode == LAYER2_MODE_LAPD) return "128";
  return "";
}

// Blanks for a number the frame type does not have, "???" for one whose
// octet is missing.
ColumnText SequenceText(bool present, std::optional<std::uint8_t> number) {
  // Four characters hold three columns and the terminator; numbers reach at most 127, so they fit.
  ColumnText text{};
  if (!present) {
    std::snprintf(text.data(), text.size(), "   ");
  } else if (number) {
    std::snprintf(text.data(), text.size(), "%3d", *number);
  } else {
    std::snprintf(text.data(), text.size(), "???");
  }
  return text;
}

// By Q.921: a command has C/R 0 from the terminal and C/R 1 from the
// network.
char CommandResponse(std::uint8_t address, std::uint8_t direction) {
  const bool crBit = (address & 0x02) != 0;
  if (direction == DIRECTION_TO_NETWORK) return crBit ? 'R' : 'C';
  if (direction == DIRECTION_FROM_NETWORK) return crBit ? 'C' : 'R';
  return 'x';
}

ColumnText PollFinalText(const ControlField& field, char commandResponse) {
  ColumnText text{};
  if (!field.pollFinal) {
    std::snprintf(text.data(), text.size(), "???");
  } else {
    const char letter = field.type == 'I' || commandResponse == 'C' ? 'P' : 'F';
    std::snprintf(text.data(), text.size(), "%c=%d", letter, *field.pollFinal ? 1 : 0);
  }
  return text;
}

// The column header comes before a frame's first line once the count has
// run down to 0 or below; every line printed takes one off.
void HeaderWhenDue(DecoderContext& context) {
  if (context.layer2HeaderCountdown <= 0) {
    context.Print("%s", Layer2ColumnHeader);
    context.layer2HeaderCountdown = LINES_PER_HEADER;
  }
}

// Detail lines can push the count below zero: with 1 left, a row and two details give -2, and the
// header waits for the next row instead of splitting the frame.
void Counted(DecoderContext& context, int lines) {
  context.layer2HeaderCountdown = static_cast<std::int8_t>(context.layer2HeaderCountdown - lines);
}

// Reads the second address octet, so the caller must first rule out a one-octet address.
bool IsTeiManagement(ByteView header, std::uint8_t control) {
  return (*header.At(0) >> 2) == SAPI_TEI_MANAGEMENT && (*header.At(1) >> 1) == TEI_BROADCAST &&
         (control & ~CONTROL_POLL_FINAL) == CONTROL_UI;
}

}  // namespace

void DecodeLayer2(DecoderContext& context, ByteView frame, std::uint8_t line, std::uint16_t length,
                  std::uint8_t direction, std::uint8_t mode) {
  const ByteView header = frame.Sub(0, length);
  const bool modulo128 = mode == LAYER2_MODE_LAPD;
  const bool oneOctetAddress = header.At(0) && (*header.At(0) & 0x01) != 0;
  const std::size_t control = oneOctetAddress ? 1 : 2;
  if (header.Size() < (modulo128 ? 3u : 2u) || !header.Holds(control)) {
    context.Print("Error: not enough octets!!");
    Counted(context, 1);
    return;
  }
  const std::uint8_t address = *header.At(0);
  const std::uint8_t c = *header.At(control);

  // Tested before the row is built, because 0xFF has its low bit set and would otherwise print as
  // an unknown one-octet address. The decoder gets what follows address and control, and one line
  // is counted whatever it prints.
  if (oneOctetAddress && address == ADDRESS_PPP && (c & ~CONTROL_POLL_FINAL) == CONTROL_UI) {
    DecodePpp(context, frame.From(2), line, direction);
    Counted(context, 1);
    return;
  }

  const ControlField field = DecodeControlField(header.From(control), modulo128);
  const ColumnText receiveText = SequenceText(field.hasReceiveNumber, field.receiveNumber);
  const ColumnText sendText = SequenceText(field.hasSendNumber, field.sendNumber);
  HeaderWhenDue(context);
  if (oneOctetAddress) {
    const char pollFinal = field.pollFinal ? (*field.pollFinal ? '1' : '0') : '?';
    context.Print(" %3d %s (Adresse:%s)  %c  %c:%-7s %3s  %3s   %3s", line, DirectionText(direction),
                  NameOf(OneOctetAddressNames, address, "?????"), pollFinal, field.type, field.name,
                  ModulusText(mode), receiveText.data(), sendText.data());
  } else {
    const char commandResponse = CommandResponse(address, direction);
    context.Print("*%3d %s%5d   %c %5d  %s %c:%-7s %3s  %3s   %3s", line, DirectionText(direction), address >> 2,
                  commandResponse, *header.At(1) >> 1, PollFinalText(field, commandResponse).data(), field.type,
                  field.name, ModulusText(mode), receiveText.data(), sendText.data());
  }
  Counted(context, 1);

  // Details follow the row they explain, and their returned line counts come off the same
  // countdown.
  if ((c & ~CONTROL_POLL_FINAL) == CONTROL_FRMR) Counted(context, PrintFrameRejectDetail(context, header, control));
  if (!oneOctetAddress && IsTeiManagement(header, c)) Counted(context, PrintTeiManagement(context, header));
}

}  // namespace dchmon
