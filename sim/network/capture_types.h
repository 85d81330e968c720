// How the network's captures mark what they hold, so that packet dissectors
// read them without help: the D channel of a line as LAPD, and the frames of
// an HDLC connection on a B channel by the payload the test or the
// configuration says it carries (the network does not know the B3 protocol).
//
// The tshark of Debian 12 has no link type for LAPB, so B-channel interfaces
// use the user link types, one per payload kind; the "user_dlts" preference
// tells the dissector which protocol each one holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim::network {

constexpr std::uint16_t LINKTYPE_LINUX_LAPD = 177;

// What the frames of a B channel are captured as.
enum class BChannelCapture : std::uint8_t {
  None,     // nothing is captured: transparent traffic
  LapbX25,  // LAPB with X.25 above it
  V120,
  Hdlc,     // plain HDLC frames, shown as data
};

struct BChannelCaptureType {
  BChannelCapture kind;
  std::string_view word;         // as the configuration names it
  std::uint16_t linkType;        // 0 for None
  std::string_view dissector;    // the protocol the user link type is decoded as
  std::string_view description;  // for the interface description
};

// Every kind, None first.
std::span<const BChannelCaptureType> BChannelCaptureTypes();
const BChannelCaptureType& CaptureTypeOf(BChannelCapture kind);
// The kind a configuration word names (without regard to case); nullopt for none.
std::optional<BChannelCapture> CaptureKindNamed(std::string_view word);

// tshark's "-o" settings that decode every user link type the captures use,
// one "uat:user_dlts:..." entry each.
std::vector<std::string> UserDltPreferences();

}  // namespace sim::network
