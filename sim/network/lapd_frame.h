// LAPD frames as they cross the D channel, without flags and FCS:
// address (SAPI, C/R, TEI), control (modulo 128) and information.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sim::network {

constexpr std::uint8_t SAPI_SIGNALLING = 0;
constexpr std::uint8_t SAPI_PACKET = 16;
constexpr std::uint8_t SAPI_TEI_MANAGEMENT = 63;
constexpr std::uint8_t TEI_GROUP = 127;
// Longest information field a frame may carry.
constexpr std::size_t LAPD_N201 = 260;

enum class FrameType : std::uint8_t { I, RR, RNR, REJ, SABME, DM, UA, DISC, FRMR, UI, XID };

struct LapdFrame {
  std::uint8_t sapi = 0;
  // The C/R bit as sent. The network sends commands with 1, the user with 0.
  bool cr = false;
  std::uint8_t tei = 0;
  FrameType type = FrameType::UI;
  bool pf = false;
  std::uint8_t ns = 0;  // I frames
  std::uint8_t nr = 0;  // I and S frames
  std::vector<std::uint8_t> info;  // I, UI, FRMR, XID

  bool operator==(const LapdFrame&) const = default;
};

enum class LapdError : std::uint8_t {
  None,
  TooShort,        // fewer octets than address and control need
  BadAddress,      // an EA bit in the wrong state
  UndefinedControl,
  WrongLength,     // an S or U frame with octets it may not carry
  InfoTooLong,     // more than N201 information octets
};

struct LapdDecoded {
  std::optional<LapdFrame> frame;
  LapdError error = LapdError::None;
};

LapdDecoded DecodeLapdFrame(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> EncodeLapdFrame(const LapdFrame& frame);

std::string_view FrameTypeName(FrameType type);
std::string_view LapdErrorName(LapdError error);

// Frames the network builds: its commands carry C/R 1, its responses C/R 0.
LapdFrame NetworkCommand(std::uint8_t sapi, std::uint8_t tei, FrameType type, bool poll);
LapdFrame NetworkResponse(std::uint8_t sapi, std::uint8_t tei, FrameType type, bool fin);

}  // namespace sim::network
