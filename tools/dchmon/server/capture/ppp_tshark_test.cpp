// An independent check of the PPP, IP, TCP, UDP and ICMP lines: frames in
// HDLC framing go through text2pcap into a PPP capture, the tool decodes
// it, and the values read back from our lines must equal tshark's ppp,
// lcp, ipcp, ip, tcp, udp and icmp fields frame by frame.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "decoder_testsupport/tshark_crosscheck.h"
#include "ppp/ip_names.h"
#include "ppp/ppp_protocols.h"

namespace dchmon {
namespace {

using namespace testing;

// The length fields must fit the octets: the first frame's 00 0E is 14, four octets of code,
// identifier and length, four of MRU and six of magic number. The IP header checksums are left at
// zero, and no checksum is among the compared fields.
const std::vector<DirectedFrame> PppFrames{
    {'O', "FF 03 C0 21 01 05 00 0E 01 04 05 DC 05 06 12 34 56 78"},  // LCP configure-request
    {'I', "FF 03 C0 21 02 05 00 0E 01 04 05 DC 05 06 12 34 56 78"},  // configure-ack
    {'I', "FF 03 C0 21 03 01 00 09 03 05 C2 23 05"},                 // configure-nak: authentication
    {'O', "FF 03 C0 21 04 02 00 08 07 02 08 02"},                    // configure-reject: PFC, ACFC
    {'O', "FF 03 C0 21 05 03 00 04"},                                // terminate-request
    {'I', "FF 03 C0 21 09 04 00 08 12 34 56 78"},                    // echo-request
    {'O', "FF 03 80 21 01 01 00 10 03 06 C0 A8 01 02 02 06 00 2D 0F 01"},  // IPCP configure-request
    {'I', "FF 03 80 21 02 01 00 0A 03 06 C0 A8 01 02"},                    // IPCP configure-ack
    {'O', "FF 03 C0 23 01 01 00 06 00 00"},                                // PAP
    {'I', "FF 03 C2 23 01 01 00 0A 04 11 22 33 44 58"},                    // CHAP
    {'O', "FF 03 00 21 45 00 00 2C 12 34 40 00 40 06 00 00 C0 A8 01 01 C0 A8 01 02"
          " 04 01 00 17 00 00 03 E8 00 00 00 00 60 02 FF FF 00 00 00 00 02 04 05 B4"},  // TCP SYN
    {'I', "FF 03 00 21 45 10 00 2C 56 78 40 00 3F 06 00 00 C0 A8 01 02 C0 A8 01 01"
          " 00 17 04 01 00 00 07 D0 00 00 03 E9 60 12 20 00 00 00 00 00 02 04 05 B4"},  // TCP SYN ACK
    {'O', "FF 03 00 21 45 00 00 28 12 35 40 00 40 06 00 00 C0 A8 01 01 C0 A8 01 02"
          " 9C 40 00 50 00 00 03 E9 00 00 07 D1 50 39 10 00 00 00 00 00"},  // TCP FIN, PSH, URG
    {'O', "FF 03 00 21 45 00 00 24 00 05 00 00 40 11 00 00 0A 00 00 01 0A 00 00 02"
          " 04 02 00 35 00 10 00 00 12 34 01 00 00 01 00 00"},  // UDP to port 53
    {'I', "FF 03 00 21 45 00 00 1C 00 09 00 00 40 01 00 00 0A 00 00 02 0A 00 00 01"
          " 00 00 FF FF 00 01 00 01"},  // ICMP echo reply
    {'O', "FF 03 00 21 45 B8 00 30 00 02 00 00 FF 2F 00 00 01 02 03 04 05 06 07 08"
          " 00 00 08 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17"},  // GRE
};

// "ip.tos" holds a form of our own, precedence and service type joined by "_". The test asks
// tshark for ip.dsfield in its place and PppAsOurs converts the value.
const std::vector<std::string> PppComparedFields{
    "frame.packet_flags_direction", "ppp.protocol", "ppp.code", "ppp.identifier", "lcp.opt.type", "ipcp.opt.type",
    "ip.tos", "ip.len", "ip.id", "ip.flags.df", "ip.flags.mf", "ip.frag_offset", "ip.proto", "ip.src", "ip.dst",
    "tcp.srcport", "tcp.dstport", "tcp.seq_raw", "tcp.ack_raw", "tcp.hdr_len", "tcp.flags", "tcp.window_size_value",
    "udp.srcport", "udp.dstport", "icmp.type", "icmp.code"};

// --- Our lines read back ---

int PppProtocolOf(const std::string& name) {
  // The counter is an int because a 16-bit one would wrap at 0xFFFF and the loop would never end.
  // The name is compared with its padding, so callers pass all five columns of the line untrimmed.
  for (int protocol = 0; protocol <= 0xFFFF; ++protocol) {
    if (FindPppProtocol(static_cast<std::uint16_t>(protocol)).name == name) return protocol;
  }
  return -1;
}

int PppCodeOf(const std::string& name) {
  for (unsigned code = 1; code <= 15; ++code) {
    if (Trimmed(PppCodeName(code)) == name) return static_cast<int>(code);
  }
  return -1;
}

// An IP protocol by its name; "res." stands for any protocol without one.
std::string IpProtocolOf(const std::string& name) {
  // Many protocols share this name, so it cannot be turned back into a number; searching for it
  // would return the first of them. PppAsOurs brings tshark's number to the same word.
  if (name == "res.") return "res.";
  for (int protocol = 0; protocol < 256; ++protocol) {
    if (IpProtocolName(static_cast<std::uint8_t>(protocol)) == name) return std::to_string(protocol);
  }
  return "?";
}

std::string PortOf(const std::string& text) {
  for (int port = 0; port <= 0xFFFF; ++port) {
    // A port without a name gives a null pointer. Such a port is printed as a number, which
    // matches no name and is returned as it stands.
    const char* name = TcpPortName(static_cast<std::uint16_t>(port));
    if (name != nullptr && text == name) return std::to_string(port);
  }
  return text;
}

std::string Unpadded(const std::string& address) {
  unsigned a, b, c, d;
  if (std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return address;
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}

// A PPP line begins with its line number in three columns; an IP line
// begins with precedence, "_" and type of service.
bool IsPppLine(const std::string& line) {
  // The size test comes first, as it covers the indexing here and the look at column 10 in
  // PppLine. "  0 LCP   CONF_REQ" passes with its digit at column 2; an IP line such as "0_0
  // 00044" fails at the "_".
  return line.size() > 10 && line[1] != '_' && std::isdigit(static_cast<unsigned char>(line[2])) && line[3] == ' ';
}

class PppLineReader {
 public:
  FieldValues Read(const std::vector<std::string>& lines) {
    values_.clear();
    for (const std::string& line : lines) ReadLine(line);
    return values_;
  }

 private:
  void Add(const std::string& field, const std::string& value) { values_[field].push_back(value); }

  void ReadLine(const std::string& line) {
    static const std::regex Ip(R"(^(\d)_(\d) (\d{5}) (\d{5}) ([01])([01]) (\d{4}) (.{4}) (\S+) (\S+)$)");
    std::smatch match;
    int a, b;
    // The TCP column header starts like a TCP line, so the word "Source" is what keeps it away
    // from TcpLine, where stoi would throw on its words.
    if (line.rfind("TCP : ", 0) == 0 && line.find("Source") == std::string::npos) {
      TcpLine(line.substr(6));
    } else if (std::sscanf(line.c_str(), "UDP : Source: %d  Destination: %d", &a, &b) == 2) {
      Add("udp.srcport", std::to_string(a));
      Add("udp.dstport", std::to_string(b));
    } else if (std::sscanf(line.c_str(), "ICMP: Type: %d  Code: %d", &a, &b) == 2) {
      Add("icmp.type", std::to_string(a));
      Add("icmp.code", std::to_string(b));
    } else if (std::regex_match(line, match, Ip)) {
      Add("ip.tos", match[1].str() + "_" + match[2].str());
      // Going through stoi removes the leading zeros of the fixed columns: "00044" becomes "44".
      Add("ip.len", std::to_string(std::stoi(match[3])));
      Add("ip.id", std::to_string(std::stoi(match[4])));
      Add("ip.flags.df", match[5]);
      Add("ip.flags.mf", match[6]);
      Add("ip.frag_offset", std::to_string(std::stoi(match[7])));
      Add("ip.proto", IpProtocolOf(Trimmed(match[8])));
      Add("ip.src", Unpadded(match[9]));
      Add("ip.dst", Unpadded(match[10]));
    } else if (IsPppLine(line)) {
      PppLine(line);
    }
  }

  // "%3d %s %s          %3d %s" sent, "%3d %s          %s %3d %s" received:
  // the code at column 10 or 19, the identifier at 28, the options from 32.
  void PppLine(const std::string& line) {
    const std::string name = line.substr(4, 5);
    // A sent frame has its code at column 10, so a blank there means the code is in the received
    // column. The result also decides where the code is read below.
    const bool received = line[10] == ' ';
    Add("ppp.protocol", std::to_string(PppProtocolOf(name)));
    Add("frame.packet_flags_direction", received ? "1" : "2");
    // A DATA line shows no code or identifier, so only the protocol and the direction are
    // recorded.
    if (Trimmed(line.substr(10)) == "DATA") return;
    Add("ppp.code", std::to_string(PppCodeOf(Trimmed(line.substr(received ? 19 : 10, 8)))));
    Add("ppp.identifier", Trimmed(line.substr(28, 3)));
    const PppProtocol& protocol = FindPppProtocol(static_cast<std::uint16_t>(PppProtocolOf(name)));
    const std::string field = Trimmed(name) == "LCP" ? "lcp.opt.type" : "ipcp.opt.type";
    std::istringstream options(line.size() > 32 ? line.substr(32) : "");
    std::string option;
    while (options >> option) {
      // The index in optionNames is the option's type number, so the printed MRU is turned back
      // into 1. A word that is not in the table adds nothing.
      for (std::size_t type = 0; type < protocol.optionNames.size(); ++type) {
        if (Trimmed(protocol.optionNames[type]) == option) {
          Add(field, std::to_string(type));
          break;
        }
      }
    }
  }

  void TcpLine(const std::string& fields) {
    std::istringstream in(fields);
    std::string source, destination, sequence, acknowledge, offset, flags, window;
    in >> source >> destination >> sequence >> acknowledge >> offset >> flags >> window;
    Add("tcp.srcport", PortOf(source));
    Add("tcp.dstport", PortOf(destination));
    Add("tcp.seq_raw", sequence);
    Add("tcp.ack_raw", acknowledge);
    // The line counts the header in 32-bit words, tshark in octets: the SYN frame's 6 becomes 24.
    Add("tcp.hdr_len", std::to_string(std::stoi(offset) * 4));
    unsigned bits = 0;
    // Each place is one bit, the leftmost the highest, and "_" is a clear one. A SYN alone fills
    // the fifth of six places and gives 2; FIN, PSH, URG and ACK together give 111001, which is
    // 57.
    for (char flag : flags) bits = bits * 2 + (flag == '_' ? 0 : 1);
    Add("tcp.flags", std::to_string(bits));
    Add("tcp.window_size_value", window);
  }

  FieldValues values_;
};

bool IsColumnHeader(const std::string& line) {
  return line.rfind("CNL PROT", 0) == 0 || line.rfind("ToS Len", 0) == 0 || line.rfind("TCP : Source", 0) == 0;
}

// A frame begins with its PPP line: the line number first.
std::vector<std::vector<std::string>> PppFramesOfLines(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> frames;
  for (const std::string& line : lines) {
    if (IsColumnHeader(line)) continue;
    if (IsPppLine(line)) frames.emplace_back();
    // The IP and transport lines that follow a PPP line belong to its frame, so ReadLine adds
    // their fields to the same set.
    if (!frames.empty()) frames.back().push_back(line);
  }
  return frames;
}

// tshark's fields in the shape ours have: precedence and the three
// type-of-service bits, TCP's six flag bits, a protocol without a name of
// ours as "res.".
void PppAsOurs(FieldValues& frame) {
  if (frame.contains("ip.tos")) {
    const unsigned field = std::stoul(frame["ip.tos"].front());
    // The GRE frame's B8 is 184: 184 >> 5 is 5 and (184 >> 2) & 7 is 6, so it becomes "5_6". The
    // lowest two bits are dropped.
    frame["ip.tos"] = {std::to_string(field >> 5) + "_" + std::to_string((field >> 2) & 7)};
  }
  if (frame.contains("tcp.flags")) {
    // Our line has places for six flags, so tshark's higher flag bits are masked off before
    // comparing.
    frame["tcp.flags"] = {std::to_string(std::stoul(frame["tcp.flags"].front()) & 0x3F)};
  }
  if (frame.contains("ip.proto")) {
    const auto protocol = static_cast<std::uint8_t>(std::stoul(frame["ip.proto"].front()));
    if (std::string(IpProtocolName(protocol)) == "res.") frame["ip.proto"] = {"res."};
  }
}

TEST(PppCrossCheck, FieldsOfPppAndIpFramesAgreeWithTshark) {
  if (!testsupport::OnPath("tshark") || !testsupport::OnPath("text2pcap")) {
    GTEST_SKIP() << "tshark and text2pcap are not on PATH";
  }
  testsupport::TempDir dir;
  const std::string capture = dir.File("ppp.pcapng");
  ASSERT_TRUE(WriteWithText2pcap(dir, PppFrames, 9, capture));

  const std::vector<std::string> lines = SplitLines(testsupport::RunProgram({DCHMON_DECODE_TOOL, capture}).output);
  PppLineReader reader;
  std::vector<FieldValues> ours;
  for (const auto& frame : PppFramesOfLines(lines)) ours.push_back(reader.Read(frame));

  std::vector<std::string> asked = PppComparedFields;
  // Only the list of questions changes; the comparison still uses "ip.tos".
  std::replace(asked.begin(), asked.end(), std::string("ip.tos"), std::string("ip.dsfield"));
  std::vector<FieldValues> theirs =
      TsharkFields(capture, asked, {"ip.src", "ip.dst"}, {"-o", "tcp.relative_sequence_numbers:FALSE"});
  for (FieldValues& frame : theirs) {
    // The copy must come before PppAsOurs, which converts "ip.tos" only where it is present;
    // otherwise tshark's side would lack the field.
    if (frame.contains("ip.dsfield")) frame["ip.tos"] = frame["ip.dsfield"];
    PppAsOurs(frame);
  }

  std::vector<std::string> hex;
  for (const DirectedFrame& frame : PppFrames) hex.push_back(frame.hex);
  ExpectSameFields(ours, theirs, PppComparedFields, {}, hex);
}

}  // namespace
}  // namespace dchmon
