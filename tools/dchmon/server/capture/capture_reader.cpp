/*
 * Turns the octets of a capture into frames with a link type and a direction. ReadCapture picks a
 * reader by the first four octets, and each reader walks its input once from the front, appending
 * to CaptureContents. The first fault sets error and returns at once, so the frames before it are
 * kept. Directions are relative to the network, so a capture's sent or received has to be combined
 * with the side that captured. FileReader handles numbers in the file's own byte order; magic
 * numbers and LAPD pseudo-headers are read big-endian.
 */
#include "capture_reader.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace dchmon {
namespace {

constexpr std::uint32_t PCAP_MAGIC_MICROSECONDS = 0xA1B2C3D4;
constexpr std::uint32_t PCAP_MAGIC_NANOSECONDS = 0xA1B23C4D;
constexpr std::size_t PCAP_FILE_HEADER = 24;
constexpr std::size_t PCAP_RECORD_HEADER = 16;

constexpr std::uint32_t PCAPNG_SECTION_HEADER = 0x0A0D0D0A;
constexpr std::uint32_t PCAPNG_BYTE_ORDER_MAGIC = 0x1A2B3C4D;
constexpr std::uint32_t PCAPNG_INTERFACE_DESCRIPTION = 1;
constexpr std::uint32_t PCAPNG_OBSOLETE_PACKET = 2;
constexpr std::uint32_t PCAPNG_SIMPLE_PACKET = 3;
constexpr std::uint32_t PCAPNG_ENHANCED_PACKET = 6;
constexpr std::size_t PCAPNG_SMALLEST_BLOCK = 12;
constexpr std::uint16_t PCAPNG_OPTION_END = 0;
constexpr std::uint16_t PCAPNG_OPTION_FLAGS = 2;
constexpr std::uint32_t PCAPNG_FLAGS_INBOUND = 1;
constexpr std::uint32_t PCAPNG_FLAGS_OUTBOUND = 2;

// The cooked header in front of each LAPD frame of a pcap file: packet
// type, address type, address length, address, protocol.
constexpr std::size_t LAPD_PSEUDO_HEADER = 16;
constexpr std::uint16_t PACKET_OUTGOING = 4;
// Index of the first address octet, which is 1 when the network side captured.
constexpr std::size_t LAPD_NETWORK_SIDE_FLAG = 6;

// Reads numbers of one byte order from a file held in memory; every read
// is checked against the end.
class FileReader {
 public:
  FileReader(std::span<const std::uint8_t> file, bool bigEndian) : file_(file), bigEndian_(bigEndian) {}

  // Subtracting from the size, not adding offset and count, keeps a huge count from wrapping round
  // and seeming to fit.
  bool Holds(std::size_t offset, std::size_t count) const {
    return offset <= file_.size() && count <= file_.size() - offset;
  }
  // U16, U32 and Bytes index without a test of their own: the caller first establishes the range,
  // by Holds or by comparing sizes.
  std::uint16_t U16(std::size_t offset) const {
    const std::uint16_t a = file_[offset];
    const std::uint16_t b = file_[offset + 1];
    return static_cast<std::uint16_t>(bigEndian_ ? (a << 8) | b : (b << 8) | a);
  }
  // Each half is read in the file's order, then the halves are placed by it: D4 C3 B2 A1 in a
  // little-endian file gives 0xC3D4 and 0xA1B2, joined to 0xA1B2C3D4.
  std::uint32_t U32(std::size_t offset) const {
    const std::uint32_t low = U16(offset);
    const std::uint32_t high = U16(offset + 2);
    return bigEndian_ ? (low << 16) | high : (high << 16) | low;
  }
  std::span<const std::uint8_t> Bytes(std::size_t offset, std::size_t count) const {
    return file_.subspan(offset, count);
  }
  std::size_t Size() const { return file_.size(); }

 private:
  std::span<const std::uint8_t> file_;
  bool bigEndian_;
};

// Needs at least four octets; the callers compare the size beforehand.
std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         bytes[3];
}

std::string At(const char* what, std::size_t offset) { return std::string(what) + " at offset " + std::to_string(offset); }

// A LAPD frame of a pcap file: its cooked header says which side captured
// it and whether that side sent it.
std::optional<CapturedFrame> LapdFromPcap(std::span<const std::uint8_t> data) {
  if (data.size() < LAPD_PSEUDO_HEADER) return std::nullopt;
  const bool outgoing = ((data[0] << 8) | data[1]) == PACKET_OUTGOING;
  const bool networkSide = data[LAPD_NETWORK_SIDE_FLAG] == 1;
  CapturedFrame frame;
  frame.linkType = LINKTYPE_LINUX_LAPD;
  // Sent by the network side and received by the terminal side both mean from the network; the two
  // mixed cases mean towards it. Packet type 4 with side 1 is from the network, type 0 with side 1
  // is to it.
  frame.direction = outgoing == networkSide ? FRAME_FROM_NETWORK : FRAME_TO_NETWORK;
  frame.octets.assign(data.begin() + LAPD_PSEUDO_HEADER, data.end());
  return frame;
}

// Inbound and outbound are the capturing side's; a capture taken at the
// network side has them the other way round from a terminal's.
std::uint8_t DirectionOfFlags(std::uint32_t flags, bool networkSide) {
  // Only the two lowest bits tell the direction. 0 and 3 give unknown, which leaves the caller's
  // earlier direction standing.
  switch (flags & 0x03) {
    case PCAPNG_FLAGS_INBOUND:
      return networkSide ? FRAME_TO_NETWORK : FRAME_FROM_NETWORK;
    case PCAPNG_FLAGS_OUTBOUND:
      return networkSide ? FRAME_FROM_NETWORK : FRAME_TO_NETWORK;
    default:
      return FRAME_DIRECTION_UNKNOWN;
  }
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t Padded(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

// The direction carried in a packet block's flags option, if any.
std::uint8_t DirectionOfOptions(const FileReader& reader, std::size_t offset, std::size_t end, bool networkSide) {
  // An option is a code, a length and a value padded to 4 octets, so one of 3 octets takes 4 + 4 =
  // 8. A value that would pass the end stops the walk just as the end mark does: the direction is
  // then unknown, and the packet is still kept.
  while (offset + 4 <= end) {
    const std::uint16_t code = reader.U16(offset);
    const std::uint16_t length = reader.U16(offset + 2);
    if (code == PCAPNG_OPTION_END || offset + 4 + Padded(length) > end) break;
    if (code == PCAPNG_OPTION_FLAGS && length == 4) return DirectionOfFlags(reader.U32(offset + 4), networkSide);
    offset += 4 + Padded(length);
  }
  return FRAME_DIRECTION_UNKNOWN;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

CaptureContents ReadPcap(std::span<const std::uint8_t> file) {
  CaptureContents contents;
  if (file.size() < PCAP_FILE_HEADER) {
    contents.error = "pcap file header cut short";
    return contents;
  }
  // Seen big-endian, the magic of a big-endian file appears as written and that of a little-endian
  // file reversed. Anything but the two forward forms is therefore read as little-endian.
  const std::uint32_t magic = BigEndian32(file);
  const bool bigEndian = magic == PCAP_MAGIC_MICROSECONDS || magic == PCAP_MAGIC_NANOSECONDS;
  const FileReader reader(file, bigEndian);
  // The upper half of this field can carry other information, such as the FCS length, so it is
  // masked off.
  const std::uint32_t linkType = reader.U32(20) & 0xFFFF;
  std::size_t offset = PCAP_FILE_HEADER;
  while (offset < reader.Size()) {
    if (!reader.Holds(offset, PCAP_RECORD_HEADER)) {
      contents.error = At("pcap record header cut short", offset);
      return contents;
    }
    // The captured length says how many octets follow in the file. The original length after it
    // can be larger when the capture cut the packet.
    const std::uint32_t captured = reader.U32(offset + 8);
    const std::size_t data = offset + PCAP_RECORD_HEADER;
    if (!reader.Holds(data, captured)) {
      contents.error = At("pcap record longer than the file", offset);
      return contents;
    }
    const std::span<const std::uint8_t> bytes = reader.Bytes(data, captured);
    if (linkType == LINKTYPE_LINUX_LAPD) {
      std::optional<CapturedFrame> frame = LapdFromPcap(bytes);
      if (!frame) {
        contents.error = At("LAPD record shorter than its pseudo-header", offset);
        return contents;
      }
      contents.frames.push_back(std::move(*frame));
    } else {
      contents.frames.push_back(CapturedFrame{0, linkType, FRAME_DIRECTION_UNKNOWN, {bytes.begin(), bytes.end()}});
    }
    // Records are not padded: 19 octets of data in the record at 24 put the next one at 24 + 16 +
    // 19 = 59.
    offset = data + captured;
  }
  return contents;
}

// Carries two things from block to block: the section's byte order and the link types of its
// interfaces, since a packet names its interface only by number. Block types not handled below are
// stepped over by their length.
CaptureContents ReadPcapng(std::span<const std::uint8_t> file) {
  CaptureContents contents;
  std::vector<std::uint32_t> interfaceLinkTypes;
  bool bigEndian = false;
  std::size_t offset = 0;
  while (offset < file.size()) {
    if (file.size() - offset < PCAPNG_SMALLEST_BLOCK) {
      contents.error = At("pcapng block cut short", offset);
      return contents;
    }
    // This type reads the same in both byte orders, so it can be recognised before the order is
    // known.
    if (BigEndian32(file.subspan(offset)) == PCAPNG_SECTION_HEADER) {
      if (file.size() - offset < PCAPNG_SMALLEST_BLOCK + 4) {
        contents.error = At("pcapng section header cut short", offset);
        return contents;
      }
      const std::uint32_t byteOrder = BigEndian32(file.subspan(offset + 8));
      if (byteOrder != PCAPNG_BYTE_ORDER_MAGIC && byteOrder != 0x4D3C2B1A) {
        contents.error = At("pcapng section header with an unknown byte order", offset);
        return contents;
      }
      bigEndian = byteOrder == PCAPNG_BYTE_ORDER_MAGIC;
      // Interface numbers start again from 0 in each section.
      interfaceLinkTypes.clear();
    } else if (offset == 0) {
      contents.error = "pcapng file without a section header";
      return contents;
    }
    // Made anew for each block, because a section header may just have changed the byte order.
    const FileReader reader(file, bigEndian);
    const std::uint32_t type = reader.U32(offset);
    const std::uint32_t length = reader.U32(offset + 4);
    // A block's length stands at both its ends and must agree. The order of the tests matters: the
    // length has to be at least 12 and inside the file before the copy at length - 4 can be read.
    if (length < PCAPNG_SMALLEST_BLOCK || length % 4 != 0 || !reader.Holds(offset, length) ||
        reader.U32(offset + length - 4) != length) {
      contents.error = At("pcapng block with a bad length", offset);
      return contents;
    }
    const std::size_t body = offset + 8;
    // The body ends before the trailing length. With the smallest length of 12, end equals body,
    // so end - body cannot wrap.
    const std::size_t end = offset + length - 4;
    if (type == PCAPNG_INTERFACE_DESCRIPTION) {
      if (end - body < 8) {
        contents.error = At("pcapng interface description cut short", offset);
        return contents;
      }
      interfaceLinkTypes.push_back(reader.U16(body));
    } else if (type == PCAPNG_ENHANCED_PACKET || type == PCAPNG_OBSOLETE_PACKET || type == PCAPNG_SIMPLE_PACKET) {
      const bool simple = type == PCAPNG_SIMPLE_PACKET;
      // A simple packet has only its original length in front of the data; the other two have 20
      // octets there, with the captured length at 12.
      const std::size_t fixed = simple ? 4 : 20;
      if (end - body < fixed) {
        contents.error = At("pcapng packet block cut short", offset);
        return contents;
      }
      const std::uint32_t interfaceId =
          simple ? 0 : (type == PCAPNG_ENHANCED_PACKET ? reader.U32(body) : reader.U16(body));
      const std::size_t captured = simple ? std::min<std::size_t>(reader.U32(body), end - body - fixed)
                                          : reader.U32(body + 12);
      const std::size_t data = body + fixed;
      if (captured > end - data) {
        contents.error = At("pcapng packet longer than its block", offset);
        return contents;
      }
      // An interface must be described before its packets and in the same section, otherwise there
      // is no link type to go by.
      if (interfaceId >= interfaceLinkTypes.size()) {
        contents.error = At("pcapng packet of an undescribed interface", offset);
        return contents;
      }
      const std::span<const std::uint8_t> bytes = reader.Bytes(data, captured);
      const std::uint32_t linkType = interfaceLinkTypes[interfaceId];
      CapturedFrame frame{interfaceId, linkType, FRAME_DIRECTION_UNKNOWN, {bytes.begin(), bytes.end()}};
      bool networkSide = false;
      if (linkType == LINKTYPE_LINUX_LAPD) {
        std::optional<CapturedFrame> lapd = LapdFromPcap(bytes);
        if (!lapd) {
          contents.error = At("LAPD packet shorter than its pseudo-header", offset);
          return contents;
        }
        // The index is in range because LapdFromPcap has just found the whole pseudo-header. The
        // side is kept because the flags below are relative to it.
        networkSide = bytes[LAPD_NETWORK_SIDE_FLAG] == 1;
        frame.octets = std::move(lapd->octets);
        frame.direction = lapd->direction;
      }
      // The packet's own flags, where it has them, outrank the pseudo-header
      // that some writers leave at its default.
      const std::uint8_t flagged = simple ? FRAME_DIRECTION_UNKNOWN
                                          : DirectionOfOptions(reader, data + Padded(captured), end, networkSide);
      // For a packet the pseudo-header calls sent by the terminal (type 4, side 0), an inbound
      // flag of 1 changes the direction from to the network into from it.
      if (flagged != FRAME_DIRECTION_UNKNOWN) frame.direction = flagged;
      contents.frames.push_back(std::move(frame));
    }
    offset += length;
  }
  return contents;
}

CaptureContents ReadFrameLines(std::span<const std::uint8_t> file) {
  CaptureContents contents;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = start;
    while (end < file.size() && file[end] != '\n') ++end;
    ++lineNumber;
    std::string line(file.begin() + static_cast<std::ptrdiff_t>(start), file.begin() + static_cast<std::ptrdiff_t>(end));
    // Steps over the newline. After a last line without one, start is one past the size, which
    // also ends the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    // Only direction and octets are set here; interface and link type keep the struct's initial
    // values.
    CapturedFrame frame;
    const char direction = static_cast<char>(std::toupper(static_cast<unsigned char>(line[first])));
    if (direction != 'I' && direction != 'O') {
      contents.error = "line " + std::to_string(lineNumber) + ": does not start with I or O";
      return contents;
    }
    frame.direction = direction == 'I' ? FRAME_FROM_NETWORK : FRAME_TO_NETWORK;
    // Holds the first figure of a pair, or -1 between pairs. Blanks leave it alone, so "02 01" and
    // "0201" give the same octets; 7 then F gives 7 * 16 + 15 = 127.
    int high = -1;
    for (std::size_t i = first + 1; i < line.size(); ++i) {
      if (line[i] == ' ' || line[i] == '\t') continue;
      const int value = HexValue(line[i]);
      if (value < 0) {
        contents.error = "line " + std::to_string(lineNumber) + ": not a hexadecimal figure";
        return contents;
      }
      if (high < 0) {
        high = value;
      } else {
        frame.octets.push_back(static_cast<std::uint8_t>(high * 16 + value));
        high = -1;
      }
    }
    if (high >= 0) {
      contents.error = "line " + std::to_string(lineNumber) + ": odd number of hexadecimal figures";
      return contents;
    }
    contents.frames.push_back(std::move(frame));
  }
  return contents;
}

// Input without a known magic, or shorter than four octets, is taken as text, where a wrong first
// letter becomes the error. Empty input gives neither frames nor an error. The two bare numbers
// are the pcap magics as a little-endian file shows them.
CaptureContents ReadCapture(std::span<const std::uint8_t> file) {
  if (file.size() >= 4) {
    const std::uint32_t magic = BigEndian32(file);
    if (magic == PCAPNG_SECTION_HEADER) return ReadPcapng(file);
    if (magic == PCAP_MAGIC_MICROSECONDS || magic == PCAP_MAGIC_NANOSECONDS || magic == 0xD4C3B2A1 ||
        magic == 0x4D3CB2A1)
      return ReadPcap(file);
  }
  return ReadFrameLines(file);
}

}  // namespace dchmon
