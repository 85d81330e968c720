// Reads a capture: pcap (either byte order, micro- or nanosecond time),
// pcapng, or text lines "I|O hex" of LAPD frames (I received from the
// network, O sent to it; blank lines and lines starting with # are
// skipped). The kind is told by the first octets.
#pragma once

#include <cstdint>
#include <span>

#include "captured_frame.h"

namespace dchmon {

CaptureContents ReadCapture(std::span<const std::uint8_t> file);

CaptureContents ReadPcap(std::span<const std::uint8_t> file);
CaptureContents ReadPcapng(std::span<const std::uint8_t> file);
CaptureContents ReadFrameLines(std::span<const std::uint8_t> file);

}  // namespace dchmon
