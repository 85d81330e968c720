// The messages a line and its network exchange over a socket, and their
// framing: type, line, channel, payload length (big-endian), payload. See
// README.md beside this file for what each message means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim::line {

enum class LineMessageType : std::uint8_t {
  Layer1 = 1,   // channel 0, one octet: LAYER1_DOWN or LAYER1_UP
  DFrame = 2,   // channel 0, a whole D-channel frame without FCS
  BOctets = 3,  // channel 1 or 2, a batch of B-channel octets
};

inline constexpr std::uint8_t LAYER1_DOWN = 0;
inline constexpr std::uint8_t LAYER1_UP = 1;
inline constexpr std::size_t LINE_MESSAGE_HEADER = 5;
inline constexpr std::size_t LINE_MESSAGE_MAX_PAYLOAD = 2048;

struct LineMessage {
  LineMessageType type;
  std::uint8_t line;
  std::uint8_t channel;
  std::vector<std::uint8_t> payload;
  bool operator==(const LineMessage&) const = default;
};

// Throws std::invalid_argument for a message the framing cannot carry.
std::vector<std::uint8_t> EncodeLineMessage(const LineMessage& message);

// Takes a byte stream in pieces of any size and gives back whole messages.
class LineMessageReader {
 public:
  void Append(std::span<const std::uint8_t> bytes);
  // The next whole message, or nothing while it is still incomplete. Throws
  // std::invalid_argument for a header no message has; the stream is then
  // beyond repair.
  std::optional<LineMessage> Next();

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
};

}  // namespace sim::line
