// The information elements the network reads and writes, each as a small
// record with a reader that checks the contents and a writer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim::network {

using Contents = std::span<const std::uint8_t>;

// Bearer capability: the network checks it and passes it on unchanged.
struct BearerCapability {
  std::uint8_t transferCapability = 0;  // 0 speech, 8 unrestricted digital, 0x10 3.1 kHz audio, ...
  std::uint8_t modeAndRate = 0;         // 0x10: circuit mode, 64 kbit/s
  std::vector<std::uint8_t> raw;
};
std::optional<BearerCapability> DecodeBearerCapability(Contents contents);
constexpr std::uint8_t BC_CIRCUIT_64K = 0x10;

// Channel identification on a basic access interface.
struct ChannelIdentification {
  bool exclusive = true;
  bool dChannel = false;
  std::uint8_t selection = 0;  // 0 none, 1 B1, 2 B2, 3 any
  bool operator==(const ChannelIdentification&) const = default;
};
std::optional<ChannelIdentification> DecodeChannelIdentification(Contents contents);
std::vector<std::uint8_t> EncodeChannelIdentification(const ChannelIdentification& channel);

struct Cause {
  std::uint8_t location = 0;
  std::uint8_t value = 0;
  std::vector<std::uint8_t> diagnostics;
  bool operator==(const Cause&) const = default;
};
std::optional<Cause> DecodeCause(Contents contents);
std::vector<std::uint8_t> EncodeCause(const Cause& cause);

// Called, calling and connected numbers: type of number and numbering plan,
// for a calling number also presentation and screening, then IA5 digits.
struct PartyNumber {
  std::uint8_t typeAndPlan = 0x01;          // without the extension bit
  std::optional<std::uint8_t> presentation;  // octet 3a, without the extension bit
  std::string digits;
  bool operator==(const PartyNumber&) const = default;
};
std::optional<PartyNumber> DecodePartyNumber(Contents contents);
std::vector<std::uint8_t> EncodePartyNumber(const PartyNumber& number);

std::optional<std::uint8_t> DecodeCallState(Contents contents);
std::vector<std::uint8_t> EncodeCallState(std::uint8_t state);

constexpr std::uint8_t PROGRESS_NOT_END_TO_END_ISDN = 1;
constexpr std::uint8_t PROGRESS_IN_BAND_INFORMATION = 8;
std::vector<std::uint8_t> EncodeProgressIndicator(std::uint8_t location, std::uint8_t description);

// Restart classes: 0 the indicated channels, 6 a single interface, 7 all interfaces.
std::optional<std::uint8_t> DecodeRestartClass(Contents contents);

}  // namespace sim::network
