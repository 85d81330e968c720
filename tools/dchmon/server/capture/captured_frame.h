// One frame of a capture as the decoders take it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dchmon {

// Link types of the frames the tool decodes.
inline constexpr std::uint32_t LINKTYPE_PPP = 9;
inline constexpr std::uint32_t LINKTYPE_LINUX_LAPD = 177;

// Direction as the decoders number it; unknown prints as such.
inline constexpr std::uint8_t FRAME_TO_NETWORK = 0;
inline constexpr std::uint8_t FRAME_FROM_NETWORK = 1;
inline constexpr std::uint8_t FRAME_DIRECTION_UNKNOWN = 2;

struct CapturedFrame {
  std::uint32_t interfaceId = 0;
  std::uint32_t linkType = LINKTYPE_LINUX_LAPD;
  std::uint8_t direction = FRAME_DIRECTION_UNKNOWN;
  std::vector<std::uint8_t> octets;  // from the frame's address field on
};

// The frames read, and what stopped the reading when the input is bad;
// the frames before the fault are kept.
struct CaptureContents {
  std::vector<CapturedFrame> frames;
  std::string error;
};

}  // namespace dchmon
