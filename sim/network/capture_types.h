// How the network's captures mark what they hold, so that packet dissectors
// read them without help: the D channel of a line as LAPD, and the frames of
// an HDLC connection on a B channel by the payload the test or the
// configuration says it carries (the network does not know the B3 protocol).
//
// The tshark of Debian 12 has no link type for LAPB, so B-channel interfaces
// use the user link types, one per payload kind; the "user_dlts" preference
// tells the dissector which protocol each one holds.
#pragma once

#include <array>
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

// Every kind, None first. Link type 149 is taken by tshark for another
// format, so the HDLC kind skips it.
inline constexpr std::array BCHANNEL_CAPTURE_TYPES{
    BChannelCaptureType{BChannelCapture::None, "none", 0, "", "not captured"},
    BChannelCaptureType{BChannelCapture::LapbX25, "lapb", 147, "lapb", "LAPB with X.25"},
    BChannelCaptureType{BChannelCapture::V120, "v120", 148, "v120", "V.120"},
    BChannelCaptureType{BChannelCapture::Hdlc, "hdlc", 150, "data", "HDLC frames"},
};

const BChannelCaptureType& CaptureTypeOf(BChannelCapture kind);
// The kind a configuration word names (without regard to case); nullopt for none.
std::optional<BChannelCapture> CaptureKindNamed(std::string_view word);

// tshark's "-o" settings that decode every user link type the captures use,
// one "uat:user_dlts:..." entry each. Inline, so that a reader of captures
// needs only this header.
inline std::vector<std::string> UserDltPreferences() {
  std::vector<std::string> preferences;
  for (const BChannelCaptureType& type : BCHANNEL_CAPTURE_TYPES) {
    if (type.linkType == 0) continue;
    // The record's first field names the link type as the preference dialog does: "User N (DLT=147+N)".
    preferences.push_back("uat:user_dlts:\"User " + std::to_string(type.linkType - 147) + " (DLT=" +
                          std::to_string(type.linkType) + ")\",\"" + std::string(type.dissector) +
                          "\",\"0\",\"\",\"0\",\"\"");
  }
  return preferences;
}

}  // namespace sim::network
