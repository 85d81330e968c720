#include "pcap_writer.h"

namespace sim::network {
namespace {

constexpr std::uint32_t PCAP_MAGIC = 0xA1B2C3D4;  // microsecond time stamps
constexpr std::uint32_t SNAPLEN = 65535;
constexpr std::uint16_t PACKET_HOST = 0;       // received by the capturing side
constexpr std::uint16_t PACKET_OUTGOING = 4;   // sent by the capturing side
constexpr std::uint16_t ARPHRD_LAPD = 8445;
constexpr std::uint16_t ETH_P_LAPD = 0x0030;

}  // namespace

PcapWriter::PcapWriter(const std::string& path) : file_(path, std::ios::binary | std::ios::trunc) {
  U32Le(PCAP_MAGIC);
  U16Le(2);
  U16Le(4);
  U32Le(0);  // time zone
  U32Le(0);  // accuracy
  U32Le(SNAPLEN);
  U32Le(LINKTYPE_LINUX_LAPD);
  file_.flush();
}

void PcapWriter::FrameSeen(const std::string&, bool fromNetwork, SimTime time, std::span<const std::uint8_t> frame) {
  auto length = static_cast<std::uint32_t>(LAPD_PSEUDO_HEADER_SIZE + frame.size());
  U32Le(static_cast<std::uint32_t>(time / kSecond));
  U32Le(static_cast<std::uint32_t>(time % kSecond / kMicrosecond));
  U32Le(length);
  U32Le(length);
  // The pseudo-header is laid out as a cooked-capture header, in network order.
  U16Be(fromNetwork ? PACKET_OUTGOING : PACKET_HOST);
  U16Be(ARPHRD_LAPD);
  U16Be(1);  // address length
  file_.put(1);  // the capture was taken at the network side
  for (int i = 0; i < 7; ++i) file_.put(0);
  U16Be(ETH_P_LAPD);
  file_.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  file_.flush();
}

void PcapWriter::U16Le(std::uint16_t value) {
  file_.put(static_cast<char>(value & 0xFF));
  file_.put(static_cast<char>(value >> 8));
}

void PcapWriter::U32Le(std::uint32_t value) {
  U16Le(static_cast<std::uint16_t>(value & 0xFFFF));
  U16Le(static_cast<std::uint16_t>(value >> 16));
}

void PcapWriter::U16Be(std::uint16_t value) {
  file_.put(static_cast<char>(value >> 8));
  file_.put(static_cast<char>(value & 0xFF));
}

}  // namespace sim::network
