/*
 * Builds capture files in memory and checks the frames, directions and errors the reader returns.
 * FileBuilder writes numbers in a chosen byte order; the pcap and pcapng helpers assemble headers,
 * blocks and records with it. SeenFrames turns the result into values that can be compared and
 * printed. All reads but one go through ReadCapture, so the choice of reader is tested too. The
 * offsets expected in error texts follow from the fixed sizes these helpers write.
 */
#include "capture_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"

namespace dchmon {
namespace {

using testing::Octets;
using Bytes = std::vector<std::uint8_t>;

// Capture files written octet by octet, in either byte order.
class FileBuilder {
 public:
  explicit FileBuilder(bool bigEndian = false) : bigEndian_(bigEndian) {}
  FileBuilder& U16(std::uint16_t v) {
    if (bigEndian_) {
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
      bytes.push_back(static_cast<std::uint8_t>(v));
    } else {
      bytes.push_back(static_cast<std::uint8_t>(v));
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return *this;
  }
  // The order of the halves and the order inside each half both follow the flag: 0x1A2B3C4D is
  // written 1A 2B 3C 4D or 4D 3C 2B 1A.
  FileBuilder& U32(std::uint32_t v) {
    return bigEndian_ ? U16(static_cast<std::uint16_t>(v >> 16)).U16(static_cast<std::uint16_t>(v))
                      : U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16));
  }
  FileBuilder& Raw(const Bytes& raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  // Pads by the size of the whole file, which suits a block only because the blocks before it end
  // on a multiple of 4.
  FileBuilder& Pad() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    return *this;
  }
  Bytes bytes;

 private:
  bool bigEndian_;
};

Bytes PcapFile(bool bigEndian, std::uint32_t linkType, const std::vector<Bytes>& records) {
  FileBuilder file(bigEndian);
  // These fields make up the 24-octet file header, so the first record starts at offset 24.
  file.U32(0xA1B2C3D4).U16(2).U16(4).U32(0).U32(0).U32(65535).U32(linkType);
  for (const Bytes& record : records) {
    // Two time fields, then the captured and the original length, equal here because nothing was
    // cut.
    file.U32(1).U32(2).U32(static_cast<std::uint32_t>(record.size())).U32(static_cast<std::uint32_t>(record.size()));
    file.Raw(record);
  }
  return file.bytes;
}

// The cooked header of a LAPD frame: packet type, ARPHRD_LAPD, address
// length 1, the side that captured (1 the network), protocol.
Bytes LapdRecord(std::uint16_t packetType, bool networkSide, const Bytes& frame) {
  // Spelled out octet by octet since the cooked header is big-endian in files of either order. It
  // is 16 octets long, with the capturing side at index 6.
  Bytes record{static_cast<std::uint8_t>(packetType >> 8), static_cast<std::uint8_t>(packetType), 0x20, 0xFD, 0x00, 0x01,
               static_cast<std::uint8_t>(networkSide ? 1 : 0), 0, 0, 0, 0, 0, 0, 0, 0x00, 0x30};
  record.insert(record.end(), frame.begin(), frame.end());
  return record;
}

struct Seen {
  std::uint32_t interfaceId;
  std::uint32_t linkType;
  std::uint8_t direction;
  std::string octets;
  bool operator==(const Seen&) const = default;
};

// gtest prints a failed comparison with this. The direction becomes an int because an 8-bit value
// would come out as a character.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << "{if " << seen.interfaceId << ", link " << seen.linkType << ", dir " << int{seen.direction} << ", "
             << seen.octets << "}";
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    // Room for two figures and the terminating null that snprintf adds.
    char figures[4];
    std::snprintf(figures, sizeof figures, "%02X", b);
    text += figures;
  }
  return text;
}

std::vector<Seen> SeenFrames(const CaptureContents& contents) {
  std::vector<Seen> seen;
  for (const CapturedFrame& frame : contents.frames) {
    seen.push_back({frame.interfaceId, frame.linkType, frame.direction, Hex(frame.octets)});
  }
  return seen;
}

TEST(PcapReading, TakesTheDirectionFromTheLapdPseudoHeaderInEitherByteOrder) {
  for (bool bigEndian : {false, true}) {
    // Both packet types from both sides. The direction is from the network where sent and network
    // side are both true or both false, which is the first and the last record.
    const Bytes file = PcapFile(bigEndian, LINKTYPE_LINUX_LAPD,
                                {LapdRecord(4, true, Octets("02 01 7F")), LapdRecord(0, true, Octets("02 01 73")),
                                 LapdRecord(4, false, Octets("00 01 01 03")), LapdRecord(0, false, Octets("02 01 01 03"))});
    const CaptureContents contents = ReadCapture(file);
    EXPECT_EQ(contents.error, "");
    EXPECT_EQ(SeenFrames(contents), (std::vector<Seen>{{0, 177, FRAME_FROM_NETWORK, "02017F"},
                                                       {0, 177, FRAME_TO_NETWORK, "020173"},
                                                       {0, 177, FRAME_TO_NETWORK, "00010103"},
                                                       {0, 177, FRAME_FROM_NETWORK, "02010103"}}))
        << (bigEndian ? "big-endian" : "little-endian");
  }
}

TEST(PcapReading, KeepsFramesOfOtherLinkTypesWhole) {
  // PPP data has no pseudo-header, so nothing is stripped and no direction can be told.
  const Bytes file = PcapFile(false, LINKTYPE_PPP, {Octets("FF 03 C0 21 01 01 00 04")});
  EXPECT_EQ(SeenFrames(ReadCapture(file)), (std::vector<Seen>{{0, 9, FRAME_DIRECTION_UNKNOWN, "FF03C02101010004"}}));
}

TEST(PcapReading, ReportsACutFileAndKeepsTheFramesBeforeIt) {
  Bytes file = PcapFile(false, LINKTYPE_LINUX_LAPD, {LapdRecord(4, true, Octets("02 01 7F")),
                                                      LapdRecord(4, true, Octets("02 01 73"))});
  // Takes the last octet from the second record. The first occupies 16 + 19 octets after the 24 of
  // the file header, so the fault is reported at 59 and its frame is kept.
  file.resize(file.size() - 1);
  const CaptureContents contents = ReadCapture(file);
  EXPECT_EQ(contents.error, "pcap record longer than the file at offset 59");
  EXPECT_EQ(contents.frames.size(), 1u);
  // 20 octets still show the magic, so ReadPcap is chosen and finds less than its 24-octet header.
  EXPECT_EQ(ReadCapture(Bytes(file.begin(), file.begin() + 20)).error, "pcap file header cut short");
  // Four octets of data are well inside the file but fewer than the 16 of the pseudo-header.
  const Bytes shortLapd = PcapFile(false, LINKTYPE_LINUX_LAPD, {Octets("00 04 20 FD")});
  EXPECT_EQ(ReadCapture(shortLapd).error, "LAPD record shorter than its pseudo-header at offset 24");
}

// Section header with its byte-order magic, then the blocks.
FileBuilder Pcapng(bool bigEndian) {
  FileBuilder file(bigEndian);
  // 28 octets, the length given at both ends. The two fields of all ones form the 64-bit section
  // length, which in this form means unspecified.
  file.U32(0x0A0D0D0A).U32(28).U32(0x1A2B3C4D).U16(1).U16(0).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(28);
  return file;
}

void InterfaceBlock(FileBuilder& file, std::uint16_t linkType) {
  // 20 octets, so after a section header and one interface the next block starts at 28 + 20 = 48.
  file.U32(1).U32(20).U16(linkType).U16(0).U32(0).U32(20);
}

void EnhancedPacket(FileBuilder& file, std::uint32_t interfaceId, const Bytes& data, std::optional<std::uint32_t> flags) {
  const std::uint32_t padded = static_cast<std::uint32_t>((data.size() + 3) & ~std::size_t{3});
  const std::uint32_t options = flags ? 12 : 0;
  // 32 counts the type, both lengths and the 20 octets of fixed fields; the flags option takes 8
  // and the end mark 4. A LAPD record of 19 octets with flags makes 32 + 20 + 12 = 64.
  const std::uint32_t length = 32 + padded + options;
  file.U32(6).U32(length).U32(interfaceId).U32(0).U32(0);
  file.U32(static_cast<std::uint32_t>(data.size())).U32(static_cast<std::uint32_t>(data.size())).Raw(data).Pad();
  if (flags) file.U16(2).U16(4).U32(*flags).U16(0).U16(0);
  file.U32(length);
}

// LAPD packets carry the pseudo-header in pcapng as in pcap; a packet's
// direction flags outrank it, read from the side the pseudo-header says
// captured it (inbound at the network is towards the network).
TEST(PcapngReading, NumbersInterfacesAndTakesTheDirectionFromThePacketFlagsFirst) {
  for (bool bigEndian : {false, true}) {
    FileBuilder file = Pcapng(bigEndian);
    InterfaceBlock(file, LINKTYPE_LINUX_LAPD);
    InterfaceBlock(file, LINKTYPE_PPP);
    // By its pseudo-header alone this packet and the next would be from the network. Flag 1 agrees
    // with that at the terminal side, and flag 2 turns it round.
    EnhancedPacket(file, 0, LapdRecord(0, false, Octets("02 01 7F")), 1);
    EnhancedPacket(file, 0, LapdRecord(0, false, Octets("02 01 73")), 2);
    // Without flags the pseudo-header decides: sent by the network side is from the network.
    EnhancedPacket(file, 0, LapdRecord(4, true, Octets("02 01 01 03")), std::nullopt);
    EnhancedPacket(file, 1, Octets("FF 03 C0 21 01"), std::nullopt);
    // Captured at the network side, where inbound means towards the network: flag 1 agrees with
    // the pseudo-header and flag 2 outranks it.
    EnhancedPacket(file, 0, LapdRecord(0, true, Octets("00 01 7F")), 1);
    EnhancedPacket(file, 0, LapdRecord(0, true, Octets("00 01 73")), 2);
    const Bytes simple = LapdRecord(0, true, Octets("00 01 01 03 99"));
    // The 21 octets are padded to 24, and 8 + 4 + 24 + 4 = 40. Having no interface number, the
    // packet counts as interface 0, and its stated length of 21 keeps the padding out of the
    // frame.
    file.U32(3).U32(40).U32(static_cast<std::uint32_t>(simple.size())).Raw(simple).Pad().U32(40);
    const CaptureContents contents = ReadCapture(file.bytes);
    EXPECT_EQ(contents.error, "");
    EXPECT_EQ(SeenFrames(contents), (std::vector<Seen>{{0, 177, FRAME_FROM_NETWORK, "02017F"},
                                                       {0, 177, FRAME_TO_NETWORK, "020173"},
                                                       {0, 177, FRAME_FROM_NETWORK, "02010103"},
                                                       {1, 9, FRAME_DIRECTION_UNKNOWN, "FF03C02101"},
                                                       {0, 177, FRAME_TO_NETWORK, "00017F"},
                                                       {0, 177, FRAME_FROM_NETWORK, "000173"},
                                                       {0, 177, FRAME_TO_NETWORK, "0001010399"}}))
        << (bigEndian ? "big-endian" : "little-endian");
  }
}

TEST(PcapngReading, RefusesBadBlocksWithAClearError) {
  FileBuilder undescribed = Pcapng(false);
  InterfaceBlock(undescribed, LINKTYPE_LINUX_LAPD);
  // Only interface 0 is described, so number 1 has no link type.
  EnhancedPacket(undescribed, 1, Octets("02 01 7F"), std::nullopt);
  EXPECT_EQ(ReadCapture(undescribed.bytes).error, "pcapng packet of an undescribed interface at offset 48");

  FileBuilder bareLapd = Pcapng(false);
  InterfaceBlock(bareLapd, LINKTYPE_LINUX_LAPD);
  EnhancedPacket(bareLapd, 0, Octets("02 01 7F"), std::nullopt);
  EXPECT_EQ(ReadCapture(bareLapd.bytes).error, "LAPD packet shorter than its pseudo-header at offset 48");

  FileBuilder badLength = Pcapng(false);
  InterfaceBlock(badLength, LINKTYPE_LINUX_LAPD);
  // Type and length alone are 8 octets, fewer than the 12 of the smallest block, so the length of
  // 30 is not looked at yet.
  badLength.U32(6).U32(30);
  EXPECT_EQ(ReadCapture(badLength.bytes).error, "pcapng block cut short at offset 48");
  // With 38 octets there the length is read, and 30 fails because it is not a multiple of 4.
  badLength.Raw(Bytes(30, 0));
  EXPECT_EQ(ReadCapture(badLength.bytes).error, "pcapng block with a bad length at offset 48");

  FileBuilder longPacket = Pcapng(false);
  InterfaceBlock(longPacket, LINKTYPE_LINUX_LAPD);
  // The block itself is sound at 36 octets, but 32 of them are fixed, so only 4 remain for the 200
  // said to be captured.
  longPacket.U32(6).U32(36).U32(0).U32(0).U32(0).U32(200).U32(200).U32(0).U32(36);
  EXPECT_EQ(ReadCapture(longPacket.bytes).error, "pcapng packet longer than its block at offset 48");

  Bytes noSection = Pcapng(false).bytes;
  // With this octet changed ReadCapture would no longer choose the pcapng reader, so it is called
  // directly.
  noSection[0] = 0x0B;
  EXPECT_EQ(ReadPcapng(noSection).error, "pcapng file without a section header");
}

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

TEST(FrameLines, ReadIncomingAndOutgoingFramesAndSkipCommentsAndBlankLines) {
  // One text with a comment, both line endings, an empty line, an indented line, a small letter
  // for the direction and figures without blanks.
  const CaptureContents contents = ReadCapture(Text("# a SABME and its UA\r\nI 02 01 7F\r\n\n  o 020173\n"));
  EXPECT_EQ(contents.error, "");
  EXPECT_EQ(SeenFrames(contents), (std::vector<Seen>{{0, 177, FRAME_FROM_NETWORK, "02017F"},
                                                     {0, 177, FRAME_TO_NETWORK, "020173"}}));
}

TEST(FrameLines, NameTheLineOfAFaultAndKeepTheFramesBeforeIt) {
  CaptureContents contents = ReadCapture(Text("I 02 01 7F\nX 02 01 73\n"));
  EXPECT_EQ(contents.error, "line 2: does not start with I or O");
  EXPECT_EQ(contents.frames.size(), 1u);
  // G is outside the hexadecimal figures; in the next text the lone 0 leaves a pair unfinished at
  // the end of the line.
  EXPECT_EQ(ReadCapture(Text("O 02 0G\n")).error, "line 1: not a hexadecimal figure");
  EXPECT_EQ(ReadCapture(Text("O 02 0\n")).error, "line 1: odd number of hexadecimal figures");
}

TEST(CaptureReading, ReadsNothingOutsideAnyCutOfAFile) {
  FileBuilder file = Pcapng(false);
  InterfaceBlock(file, LINKTYPE_LINUX_LAPD);
  EnhancedPacket(file, 0, LapdRecord(4, true, Octets("02 01 7F")), 1);
  const Bytes pcap = PcapFile(true, LINKTYPE_LINUX_LAPD, {LapdRecord(4, true, Octets("02 01 7F"))});
  for (const Bytes& whole : {file.bytes, pcap, Text("I 02 01 7F\n")}) {
    // The result is dropped: what a cut file returns is not compared here, only that the reader
    // gets through it.
    testing::DecodeEveryCut(whole, [](std::span<const std::uint8_t> cut) { ReadCapture(cut); });
  }
}

}  // namespace
}  // namespace dchmon
