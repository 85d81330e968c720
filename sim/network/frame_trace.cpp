/*
 * Turns a frame into one line of text, from the outside in: the LAPD header first, then the TEI
 * management or Q.931 message it carries. What cannot be decoded is shown as hex octets, so the
 * line still tells what was sent. FrameTrace puts the time, line name and direction in front and
 * the fault, if there is one, behind, and keeps the lines in the order the frames were seen.
 */
#include "frame_trace.h"

#include <cstdio>

#include "lapd_frame.h"
#include "q931_elements.h"
#include "q931_message.h"
#include "tei_management.h"

namespace sim::network {
namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Room for a space, two digits and the terminating zero.
  char buffer[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += buffer;
  }
  return out;
}

std::string DescribeTeiManagement(std::span<const std::uint8_t> info) {
  // Indexed by the message type's value, so type 2 reads "identity assigned"; the empty name fills
  // place 0.
  static constexpr const char* NAMES[] = {"", "identity request", "identity assigned", "identity denied",
                                          "check request", "check response", "identity remove", "identity verify"};
  auto message = DecodeTeiManagement(info);
  if (!message) return " | TEI management? " + Hex(info);
  char buffer[64];
  // Shows only the first Ai, even when the message carries more.
  std::snprintf(buffer, sizeof buffer, " | %s Ri=%04X Ai=%u", NAMES[static_cast<int>(message->type)], message->ri,
                static_cast<unsigned>(message->ai.front()));
  return buffer;
}

std::string DescribeQ931(std::span<const std::uint8_t> info) {
  Q931Decoded decoded = DecodeQ931(info);
  // A message of another protocol is dumped as well, since the names and elements below are those
  // of Q.931.
  if (!decoded.message || decoded.message->pd != PD_Q931) return " | " + Hex(info);
  const Q931Message& message = *decoded.message;
  std::string out = " | " + std::string(MessageTypeName(message.type));
  // A call reference of length zero is the dummy one and has no value or flag to show.
  if (message.crLength == 0) {
    out += " cr=dummy";
  } else {
    // The flag is 0 from the side that chose the reference and 1 from the other, so "1/0" and
    // "1/1" are the two directions of one call.
    out += " cr=" + std::to_string(message.crValue) + (message.crFlag ? "/1" : "/0");
  }
  // An element that is absent or does not decode is left out, and the rest of the message is still
  // described.
  if (const InformationElement* element = message.Find(IE_CAUSE)) {
    if (auto cause = DecodeCause(element->contents)) out += " cause=" + std::to_string(cause->value);
  }
  // The selection is printed as it stands: in a SETUP "B3" means any channel, not a third one.
  if (const InformationElement* element = message.Find(IE_CHANNEL_IDENTIFICATION)) {
    if (auto channel = DecodeChannelIdentification(element->contents))
      out += " channel=B" + std::to_string(channel->selection);
  }
  if (const InformationElement* element = message.Find(IE_CALLED_PARTY_NUMBER)) {
    if (auto number = DecodePartyNumber(element->contents)) out += " called=" + number->digits;
  }
  return out;
}

}  // namespace

std::string DescribeFrame(std::span<const std::uint8_t> bytes, bool fromNetwork) {
  LapdDecoded decoded = DecodeLapdFrame(bytes);
  if (!decoded.frame) return std::string("undecodable (") + std::string(LapdErrorName(decoded.error)) + ") " + Hex(bytes);
  const LapdFrame& frame = *decoded.frame;
  // The network sends commands with the C/R bit 1 and responses with 0, a terminal the other way
  // round. A set bit is thus a command from the network and a response from a terminal.
  bool command = frame.cr == fromNetwork;
  std::string out = "SAPI " + std::to_string(frame.sapi) + " TEI " + std::to_string(frame.tei) +
                    (command ? " cmd " : " resp ") + std::string(FrameTypeName(frame.type));
  if (frame.type == FrameType::I) out += " N(S)=" + std::to_string(frame.ns);
  if (frame.type == FrameType::I || frame.type == FrameType::RR || frame.type == FrameType::RNR ||
      frame.type == FrameType::REJ)
    out += " N(R)=" + std::to_string(frame.nr);
  // One bit with two names: poll in a command, final in a response.
  if (frame.pf) out += command ? " P" : " F";
  if (frame.sapi == SAPI_TEI_MANAGEMENT && frame.type == FrameType::UI) {
    out += DescribeTeiManagement(frame.info);
  } else if (frame.sapi == SAPI_SIGNALLING && (frame.type == FrameType::I || frame.type == FrameType::UI)) {
    out += DescribeQ931(frame.info);
  }
  return out;
}

void FrameTrace::DFrameSeen(const ObservedDFrame& frame) {
  char stamp[32];
  // Seconds and six digits of microseconds: 250 microseconds past the first second gives
  // "1.000250". The zero padding keeps the fraction readable as a decimal.
  std::snprintf(stamp, sizeof stamp, "%lld.%06lld ", static_cast<long long>(frame.time / kSecond),
                static_cast<long long>(frame.time % kSecond / kMicrosecond));
  std::string line = stamp + frame.line.name + (frame.fromNetwork ? " NT->TE " : " TE->NT ") +
                     DescribeFrame(frame.octets, frame.fromNetwork);
  if (!frame.fault.empty()) line += " [" + std::string(frame.fault) + "]";
  // The line is text of its own, so nothing in it refers to the observed frame's octets or fault
  // once this returns.
  lines_.push_back(std::move(line));
}

}  // namespace sim::network
