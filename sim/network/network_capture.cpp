/*
 * Turns observed frames into packets for the capture writer. Each frame is mapped to an interface
 * that is registered when first needed and then remembered, by line name for the D channel and by
 * line name, channel and kind for a B channel. D-channel frames get a pseudo-header in front,
 * while B-channel octets are passed on as they are. Lines with the same name would share their
 * interfaces, so names need to be unique.
 */
#include "network_capture.h"

#include <vector>

namespace sim::network {
namespace {

constexpr std::uint16_t PACKET_HOST = 0;      // received by the capturing side
constexpr std::uint16_t PACKET_OUTGOING = 4;  // sent by the capturing side
constexpr std::uint16_t ARPHRD_LAPD = 8445;
constexpr std::uint16_t ETH_P_LAPD = 0x0030;

void U16Be(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// The pseudo-header is laid out as a cooked-capture header, in network order.
std::vector<std::uint8_t> LapdRecord(bool fromNetwork, std::span<const std::uint8_t> frame) {
  // The header fields take 2 + 2 + 2 + 8 + 2 = 16 octets. A frame from the network starts 00 04 20
  // FD 00 01 01, then seven zeros and 00 30.
  std::vector<std::uint8_t> record;
  record.reserve(LAPD_PSEUDO_HEADER_SIZE + frame.size());
  U16Be(record, fromNetwork ? PACKET_OUTGOING : PACKET_HOST);
  U16Be(record, ARPHRD_LAPD);
  U16Be(record, 1);        // address length
  record.push_back(1);     // the capture was taken at the network side
  // Pads the address field to eight octets although its length is 1, which keeps the protocol at
  // offset 14.
  record.insert(record.end(), 7, 0);
  U16Be(record, ETH_P_LAPD);
  record.insert(record.end(), frame.begin(), frame.end());
  return record;
}

std::string Numbers(const LineConfig& line) {
  std::string text;
  // Numbers 111 and 112 give " (111 112)"; a line without numbers adds nothing to the name.
  for (const std::string& number : line.numbers) text += (text.empty() ? "" : " ") + number;
  return text.empty() ? "" : " (" + text + ")";
}

}  // namespace

std::string NetworkCapture::DChannelName(const LineConfig& line) { return line.name + Numbers(line); }

std::string NetworkCapture::BChannelName(const LineConfig& line, std::uint8_t channel, BChannelCapture kind) {
  return line.name + " B" + std::to_string(channel) + " " + std::string(CaptureTypeOf(kind).word) + Numbers(line);
}

std::uint32_t NetworkCapture::DInterface(const LineConfig& line) {
  auto found = dInterfaces_.find(line.name);
  if (found != dInterfaces_.end()) return found->second;
  std::uint32_t id = writer_.AddInterface(LINKTYPE_LINUX_LAPD, DChannelName(line), "D channel");
  dInterfaces_.emplace(line.name, id);
  return id;
}

std::uint32_t NetworkCapture::BInterface(const LineConfig& line, std::uint8_t channel, BChannelCapture kind) {
  // The kind is part of the key because an interface has one link type: a channel that changes
  // from V.120 to plain HDLC continues on a second interface.
  auto key = std::make_tuple(line.name, channel, kind);
  auto found = bInterfaces_.find(key);
  if (found != bInterfaces_.end()) return found->second;
  const BChannelCaptureType& type = CaptureTypeOf(kind);
  std::uint32_t id = writer_.AddInterface(type.linkType, BChannelName(line, channel, kind),
                                          "B" + std::to_string(channel) + " channel, " + std::string(type.description));
  bInterfaces_.emplace(key, id);
  return id;
}

void NetworkCapture::DFrameSeen(const ObservedDFrame& frame) {
  std::vector<std::uint8_t> record = LapdRecord(frame.fromNetwork, frame.octets);
  writer_.Write({DInterface(frame.line), frame.time, record,
                 frame.fromNetwork ? PcapngWriter::OUTBOUND : PcapngWriter::INBOUND, frame.fault});
}

void NetworkCapture::BFrameSeen(const ObservedBFrame& frame) {
  // Leaves before the interface lookup, so an uncaptured channel does not even register an
  // interface.
  if (frame.kind == BChannelCapture::None) return;
  std::uint32_t flags = frame.fromNetwork ? PcapngWriter::OUTBOUND : PcapngWriter::INBOUND;
  std::string comment(frame.fault);
  // A bad FCS shows in the flags and in the comment, after any fault text: "x" becomes "x; bad
  // FCS".
  if (!frame.fcsGood) {
    flags |= PcapngWriter::CRC_ERROR;
    comment = comment.empty() ? "bad FCS" : comment + "; bad FCS";
  }
  writer_.Write({BInterface(frame.line, frame.channel, frame.kind), frame.time, frame.octets, flags, comment});
}

}  // namespace sim::network
