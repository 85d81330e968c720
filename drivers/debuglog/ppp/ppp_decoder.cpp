/*
 * Turns one PPP frame into a trace line, with the IP lines after it when the protocol is IP. The
 * protocol number picks an entry whose decode function works on the shared state, and the line is
 * then built from the texts held there. That state outlives the frame, so its texts are reset
 * before the decode while the header countdowns carry on.
 */
#include "ppp_decoder.h"

#include "code_names.h"
#include "ip_decoder.h"
#include "line_writer.h"
#include "ppp_protocols.h"
#include "trace_sprintf.h"

namespace {

constexpr char PppColumnHeader[] = "C PROT  ___TX___ ___RX___ CPID ";

constexpr UCHAR HDLC_ADDRESS = 0xFF;
constexpr UCHAR HDLC_CONTROL = 0x03;

// The code name stands in the column of the frame's direction.
struct DirectionFormats {
  const char* withIdentifier;
  const char* withoutIdentifier;
};
// Indexed by direction, sent then received. The form without an identifier pads with blanks so
// that the detail starts in the same column.
constexpr DirectionFormats LineFormats[] = {
    {"%1d %s %-8s          %3d %s", "%1d %s %-8s              %s"},
    {"%1d %s          %-8s %3d %s", "%1d %s          %-8s     %s"},
};

// The HDLC address and control bytes may precede the protocol field.
FrameReader FromProtocolField(const FrameReader& frame) {
  // An octet the frame does not hold compares unequal, so a one-octet frame passes through
  // unchanged.
  if (frame.U8(0) == HDLC_ADDRESS && frame.U8(1) == HDLC_CONTROL) return frame.From(2);
  return frame;
}

}  // namespace

void PppDecodeFrame(PppDecoderState& state, const char* shortName, const PppFrame& frame,
                    const PppLineSink& sink) {
  const FrameReader bytes = FromProtocolField(FrameReader(frame.data, frame.length));
  const auto number = bytes.U16(0);
  if (!number) return;

  const PppPacket packet{bytes, bytes.U8(2), bytes.U8(3), bytes.U16(4)};
  const PppProtocol& protocol = FindPppProtocol(*number);
  if (protocol.name != nullptr) {
    CopyText(state.protocolName, protocol.name);
  } else {
    TraceSprintf(DebugLogFormatProfile, state.protocolName, "x%04X", ULONG{*number});
  }
  state.codeName[0] = '\0';
  state.detail.Clear();
  state.scratch.Clear();
  const bool kindHasIdentifier = protocol.decode(protocol, packet, state);
  const bool showIdentifier = kindHasIdentifier && packet.identifier && *packet.identifier != 0;

  LineWriter out(shortName, sink);
  if (state.ppp.HeaderDue()) out.Line(PppColumnHeader);
  // Only 0 and 1 may index LineFormats; any other direction, negative ones included, must not
  // reach it.
  if (frame.direction == PPP_SENT || frame.direction == PPP_RECEIVED) {
    const DirectionFormats& formats = LineFormats[frame.direction];
    if (showIdentifier) {
      out.LineFormat(formats.withIdentifier, frame.channel, state.protocolName.data(),
                     state.codeName.data(), LONG{*packet.identifier}, state.detail.Text());
    } else {
      out.LineFormat(formats.withoutIdentifier, frame.channel, state.protocolName.data(),
                     state.codeName.data(), state.detail.Text());
    }
  } else {
    out.Line(". * wrong direction *");
  }

  // Skips the two protocol octets so that the view starts at the IP header.
  if (*number == PPP_PROTOCOL_IP) DecodeIpPacket(bytes.From(2), state, out);
}
