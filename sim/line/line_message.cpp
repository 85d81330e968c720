/*
 * Turns line messages into bytes and a received byte stream back into messages. Both directions
 * pass through the same shape check, so the encoder refuses what the reader would refuse. The
 * reader gathers bytes in one buffer and moves a start offset past each message it hands out.
 * Callers append a piece and then ask for messages until none is left, since one piece may
 * complete several.
 */
#include "line_message.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sim::line {
namespace {

// Throws std::invalid_argument unless type, channel and length fit together.
void CheckShape(std::uint8_t type, std::uint8_t channel, std::size_t length) {
  // Always throws, so a check that follows a failed one is not reached.
  const auto fail = [&](const std::string& what) {
    throw std::invalid_argument("line message type " + std::to_string(type) + ", channel " + std::to_string(channel) +
                                ", length " + std::to_string(length) + ": " + what);
  };
  // The two length octets could express up to 65535, so the limit has to be checked separately.
  if (length > LINE_MESSAGE_MAX_PAYLOAD) fail("payload longer than " + std::to_string(LINE_MESSAGE_MAX_PAYLOAD));
  switch (static_cast<LineMessageType>(type)) {
    case LineMessageType::Layer1:
      if (channel != 0) fail("layer 1 is on channel 0");
      if (length != 1) fail("a layer-1 state is one octet");
      return;
    case LineMessageType::DFrame:
      if (channel != 0) fail("D-channel frames are on channel 0");
      if (length == 0) fail("empty D-channel frame");
      return;
    case LineMessageType::BOctets:
      if (channel != 1 && channel != 2) fail("B channels are 1 and 2");
      if (length == 0) fail("empty B-channel batch");
      return;
  }
  fail("unknown type");
}

}  // namespace

std::vector<std::uint8_t> EncodeLineMessage(const LineMessage& message) {
  const auto type = static_cast<std::uint8_t>(message.type);
  CheckShape(type, message.channel, message.payload.size());
  // The shape check has already made sure that there is exactly one octet to look at.
  if (message.type == LineMessageType::Layer1 && message.payload[0] > LAYER1_UP)
    throw std::invalid_argument("layer-1 state " + std::to_string(message.payload[0]));
  std::vector<std::uint8_t> bytes(LINE_MESSAGE_HEADER + message.payload.size());
  bytes[0] = type;
  bytes[1] = message.line;
  bytes[2] = message.channel;
  // High octet first: a payload of 300 gives 0x01 and 0x2C.
  bytes[3] = static_cast<std::uint8_t>(message.payload.size() >> 8);
  bytes[4] = static_cast<std::uint8_t>(message.payload.size() & 0xFF);
  std::copy(message.payload.begin(), message.payload.end(), bytes.begin() + LINE_MESSAGE_HEADER);
  return bytes;
}

void LineMessageReader::Append(std::span<const std::uint8_t> bytes) {
  // Everything has been handed out, so the buffer can restart without moving any bytes.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<LineMessage> LineMessageReader::Next() {
  const std::size_t available = buffer_.size() - start_;
  if (available < LINE_MESSAGE_HEADER) return std::nullopt;
  const std::uint8_t* header = buffer_.data() + start_;
  const std::size_t length = (std::size_t{header[3]} << 8) | header[4];
  // Checked before the payload is complete, so a bad header is refused at once instead of waiting
  // for bytes that may never come.
  CheckShape(header[0], header[2], length);
  if (header[0] == static_cast<std::uint8_t>(LineMessageType::Layer1) && available > LINE_MESSAGE_HEADER &&
      header[LINE_MESSAGE_HEADER] > LAYER1_UP)
    throw std::invalid_argument("layer-1 state " + std::to_string(header[LINE_MESSAGE_HEADER]));
  if (available < LINE_MESSAGE_HEADER + length) return std::nullopt;
  LineMessage message{static_cast<LineMessageType>(header[0]), header[1], header[2],
                      std::vector<std::uint8_t>(header + LINE_MESSAGE_HEADER, header + LINE_MESSAGE_HEADER + length)};
  start_ += LINE_MESSAGE_HEADER + length;
  // Erasing shifts the unread bytes, so it waits until more than 8192 are used up. It must follow
  // the copy into message, because header points into this buffer.
  if (start_ > 4 * LINE_MESSAGE_MAX_PAYLOAD) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  return message;
}

}  // namespace sim::line
