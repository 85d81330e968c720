/*
 * Builds each pcapng block in memory and writes it out whole. The constructor writes the section
 * header, so it comes before everything else in the file. An interface has to be added before a
 * packet names it, because readers number interfaces by their order in the section. Bodies and
 * options are put together by the little-endian helpers, and one method adds the type and the
 * lengths around them.
 */
#include "pcapng_writer.h"

namespace sim::network {
namespace {

// These octets read the same in both directions, so a reader recognises the block before it knows
// the byte order.
constexpr std::uint32_t SECTION_HEADER = 0x0A0D0D0A;
constexpr std::uint32_t INTERFACE_DESCRIPTION = 0x00000001;
constexpr std::uint32_t ENHANCED_PACKET = 0x00000006;
constexpr std::uint32_t BYTE_ORDER_MAGIC = 0x1A2B3C4D;

constexpr std::uint16_t OPT_END = 0;
constexpr std::uint16_t OPT_COMMENT = 1;
constexpr std::uint16_t SHB_USERAPPL = 4;
constexpr std::uint16_t IF_NAME = 2;
constexpr std::uint16_t IF_DESCRIPTION = 3;
constexpr std::uint16_t IF_TSRESOL = 9;
constexpr std::uint16_t EPB_FLAGS = 2;
constexpr std::uint8_t TSRESOL_100NS = 7;  // 10^-7 s

// Blocks are written little-endian; the section header's magic says so.
void U16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void U32(std::string& out, std::uint32_t value) {
  U16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  U16(out, static_cast<std::uint16_t>(value >> 16));
}

// Aligns the whole buffer, not just the last value, so each buffer must start on a 4-octet
// boundary of the block.
void Pad(std::string& out) {
  while (out.size() % 4 != 0) out.push_back('\0');
}

void Option(std::string& out, std::uint16_t code, std::string_view value) {
  U16(out, code);
  // The length leaves out the padding: a one-octet value is stored with length 1 but takes up four
  // octets.
  U16(out, static_cast<std::uint16_t>(value.size()));
  out.append(value);
  Pad(out);
}

void EndOfOptions(std::string& out) {
  U16(out, OPT_END);
  U16(out, 0);
}

}  // namespace

PcapngWriter::PcapngWriter(const std::string& path) : file_(path, std::ios::binary | std::ios::trunc) {
  std::string body;
  U32(body, BYTE_ORDER_MAGIC);
  U16(body, 1);  // major version
  U16(body, 0);  // minor version
  // The field is 64 bits wide, and all ones in both halves mean the length is unspecified.
  U32(body, 0xFFFFFFFF);  // section length not given
  U32(body, 0xFFFFFFFF);
  Option(body, SHB_USERAPPL, "Sorvant simulated network");
  EndOfOptions(body);
  Block(SECTION_HEADER, body);
}

std::uint32_t PcapngWriter::AddInterface(std::uint16_t linkType, std::string_view name, std::string_view description) {
  std::string body;
  U16(body, linkType);
  U16(body, 0);  // reserved
  U32(body, 0);  // no snap length
  Option(body, IF_NAME, name);
  if (!description.empty()) Option(body, IF_DESCRIPTION, description);
  const char resolution = static_cast<char>(TSRESOL_100NS);
  Option(body, IF_TSRESOL, std::string_view(&resolution, 1));
  EndOfOptions(body);
  Block(INTERFACE_DESCRIPTION, body);
  return interfaces_++;
}

void PcapngWriter::Write(const Packet& packet) {
  std::string body;
  const auto time = static_cast<std::uint64_t>(packet.time);
  U32(body, packet.interface);
  // The high half goes first, although each half is little-endian: 5,000,000,000 units, or 500 s,
  // become 1 and 705,032,704.
  U32(body, static_cast<std::uint32_t>(time >> 32));
  U32(body, static_cast<std::uint32_t>(time & 0xFFFFFFFF));
  // Captured and original length are equal, as packets are stored uncut.
  U32(body, static_cast<std::uint32_t>(packet.data.size()));
  U32(body, static_cast<std::uint32_t>(packet.data.size()));
  body.append(reinterpret_cast<const char*>(packet.data.data()), packet.data.size());
  Pad(body);
  std::string options;
  if (packet.flags != 0) {
    U16(options, EPB_FLAGS);
    U16(options, 4);
    U32(options, packet.flags);
  }
  if (!packet.comment.empty()) Option(options, OPT_COMMENT, packet.comment);
  // The end marker is written only after at least one option; a packet with neither flags nor
  // comment ends at its padded data.
  if (!options.empty()) {
    EndOfOptions(options);
    body += options;
  }
  Block(ENHANCED_PACKET, body);
}

void PcapngWriter::Block(std::uint32_t type, const std::string& body) {
  std::string block;
  // The 12 octets are the type and the two copies of the length. Three octets of data without
  // options make a 24-octet body and a length of 36.
  const auto length = static_cast<std::uint32_t>(12 + body.size());
  U32(block, type);
  U32(block, length);
  block += body;
  U32(block, length);
  file_.write(block.data(), static_cast<std::streamsize>(block.size()));
  // Flushed per block: a person may open the file while the machine runs.
  file_.flush();
}

}  // namespace sim::network
