// The control field of a layer-2 frame: type, name, poll/final bit and
// sequence numbers, by the modulus of the mode.
#pragma once

#include <cstdint>
#include <optional>

#include "lines/byte_view.h"

namespace dchmon {

struct ControlField {
  char type;  // 'I', 'S' or 'U'
  const char* name;
  // Missing when the octet that holds it is outside the frame.
  std::optional<bool> pollFinal;
  // Absent for the frame type, or missing as above: see the Text members.
  std::optional<std::uint8_t> receiveNumber;
  std::optional<std::uint8_t> sendNumber;
  bool hasReceiveNumber;
  bool hasSendNumber;
};

// `control` starts at the control field; mode 1 reads the second control
// octet of I and S frames.
ControlField DecodeControlField(ByteView control, bool modulo128);

// The name of a U frame by its control octet with the P/F bit cleared.
const char* UnnumberedFrameName(std::uint8_t control);
// The name of an S frame by its supervisory bits.
const char* SupervisoryFrameName(std::uint8_t control);

inline constexpr std::uint8_t CONTROL_UI = 0x03;
inline constexpr std::uint8_t CONTROL_FRMR = 0x87;
inline constexpr std::uint8_t CONTROL_POLL_FINAL = 0x10;

}  // namespace dchmon
