// Writes a capture file in the pcapng format: one section, interfaces added
// as they are needed (each with its link type and name), and one enhanced
// packet block per packet with its direction, error flags and a comment.
// Time stamps count 100-ns units, as the platform clock does.
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "core/scheduler.h"

namespace sim::network {

class PcapngWriter {
 public:
  // epb_flags: direction in bits 0-1, link-layer errors from bit 16 on.
  static constexpr std::uint32_t INBOUND = 1;
  static constexpr std::uint32_t OUTBOUND = 2;
  static constexpr std::uint32_t CRC_ERROR = 1u << 24;

  struct Packet {
    std::uint32_t interface = 0;
    SimTime time = 0;
    std::span<const std::uint8_t> data;
    std::uint32_t flags = 0;
    std::string_view comment;  // none when empty
  };

  explicit PcapngWriter(const std::string& path);
  bool Ok() const { return file_.good(); }

  // Returns the new interface's number, which packets name.
  std::uint32_t AddInterface(std::uint16_t linkType, std::string_view name, std::string_view description);
  void Write(const Packet& packet);

 private:
  void Block(std::uint32_t type, const std::string& body);

  std::ofstream file_;
  std::uint32_t interfaces_ = 0;
};

}  // namespace sim::network
