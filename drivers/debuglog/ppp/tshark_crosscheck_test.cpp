// An independent check of the decoder: the captured frames go through
// text2pcap (PPP link type) and tshark, and every field that both decode
// (protocol, code, identifier, options, IP addresses and header fields,
// ports, flags) must agree with the decoder's lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "captured_frames.h"
#include "decoded_lines.h"
#include "testsupport/hex.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields of each packet of tshark's detailed decode, in order.
std::vector<Fields> PacketFields(const std::string& pdml) {
  std::vector<Fields> packets;
  // Relies on name standing before show within one tag; [^>]* keeps a match from running on into
  // the next tag. The raw string has its own delimiter because the pattern itself contains a quote
  // next to a parenthesis.
  const std::regex field(R"re(<field name="([^"]*)"[^>]* show="([^"]*)")re");
  std::size_t start = 0;
  while ((start = pdml.find("<packet>", start)) != std::string::npos) {
    // If the closing tag is absent, end is npos: the packet then takes the rest of the text, and
    // the next search from npos ends the loop.
    const std::size_t end = pdml.find("</packet>", start);
    const std::string packet = pdml.substr(start, end - start);
    Fields fields;
    for (auto it = std::sregex_iterator(packet.begin(), packet.end(), field); it != std::sregex_iterator(); ++it) {
      fields.emplace_back((*it)[1], (*it)[2]);
    }
    packets.push_back(fields);
    // The search resumes at the closing tag, so each packet is taken once and the result keeps the
    // order of the capture.
    start = end;
  }
  return packets;
}

// A field may occur several times in a packet, as option types do, so the values come back as a
// list in document order. It is empty when the field is absent.
std::vector<std::string> All(const Fields& fields, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& [n, value] : fields) {
    if (n == name) values.push_back(value);
  }
  return values;
}

// The names are alternatives in order of preference: the first one present gives its first value.
// The empty result stands for an absent field, which CheckPppLine uses to tell packets without a
// code.
std::string First(const Fields& fields, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const std::vector<std::string> values = All(fields, name);
    if (!values.empty()) return values.front();
  }
  return "";
}

// Base 0 lets the prefix decide: "0xc021" is read as hexadecimal and "33" as decimal, so both
// notations can be compared. Leading blanks are skipped, and an empty text gives 0.
unsigned long Number(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 0); }

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  // A text of blanks alone must leave here, because substr throws for a start of npos. Otherwise "
  // TCP " has its first letter at 1 and its last at 3, which gives a length of 3.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string WithoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// The names the decoder is expected to give the numbers tshark reports.
const std::map<unsigned long, std::string> ProtocolNames{
    {0xC021, "LCP  "}, {0x8021, "IPCP "}, {0xC023, "PAP  "}, {0xC223, "CHAP "}, {0xC029, "CBCP "},
    {0x003D, "MP   "}, {0x0021, "IP   "}, {0x80FD, "CCP  "}, {0x802B, "IPXCP"}};
// Indexed by code minus one: code 1 is CONF_REQ and code 5 is TERM_REQ. The last two names repeat
// the pair before them, so codes 12 and 14 both expect RES_REQ.
const std::vector<std::string> ControlCodes{"CONF_REQ", "CONF_ACK", "CONF_NAK", "CONF_REJ", "TERM_REQ",
                                            "TERM_ACK", "CODE_REJ", "PROT_REJ", "ECHO_REQ", "ECHO_RPY",
                                            "DSCD_REQ", "RES_REQ",  "RES_ACK",  "RES_REQ",  "RES_ACK"};
// Each list is indexed by code minus one. A frame with a code needs its protocol here and its code
// within the list, since the lookups use at(), which throws otherwise.
const std::map<unsigned long, std::vector<std::string>> CodeNames{
    {0xC021, ControlCodes}, {0x8021, ControlCodes}, {0x80FD, ControlCodes}, {0x802B, ControlCodes},
    {0xC023, {"REQ", "ACK", "FAIL"}}, {0xC223, {"CHALL", "RESP", "SUCC", "FAIL"}},
    {0xC029, {"REQ", "RSP", "ACK"}}};
// The outer key is the prefix of the tshark field, so "lcp" serves "lcp.opt.type". A type missing
// from the inner map makes at() throw, so a captured frame with a new option type needs a row
// here.
const std::map<std::string, std::map<unsigned long, std::string>> OptionNames{
    {"lcp", {{1, "MRU"}, {2, "ACCM"}, {3, "AUT"}, {5, "MAG"}, {7, "PFC"}, {8, "ACFC"}, {13, "CLBK"},
             {17, "MRRU"}, {18, "SSNH"}, {19, "EPD"}, {23, "LDIS"}}},
    {"ipcp", {{2, "COMP"}, {3, "ADR"}, {129, "?o81"}}},
    {"cbcp", {{1, "NONE"}, {2, "USER"}, {3, "PRE"}, {4, "LIST"}}},
    {"ccp", {{17, "STAC"}, {18, "MSPPC"}}}};
// Used for the TCP line alone; the UDP line is compared with the plain port numbers.
const std::map<unsigned long, std::string> PortNames{{23, "TELNET"}, {53, "DOMNAM"}};

std::string PortText(const std::string& port) {
  const auto name = PortNames.find(Number(port));
  return name != PortNames.end() ? name->second : port;
}

// Every expected piece appears in the detail, in order.
void ExpectInOrder(const std::string& detail, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    // Searching from the end of the previous match enforces the order and makes two equal pieces
    // need two occurrences. A missing piece leaves the position unchanged, so the pieces after it
    // are still checked.
    const std::size_t found = detail.find(piece, at);
    EXPECT_NE(found, std::string::npos) << "\"" << piece << "\" missing (in order) from \"" << detail << "\"";
    if (found != std::string::npos) at = found + piece.size();
  }
}

// Checks the line by its fixed columns: the protocol name at 2 to 6, the code at 8 or 17 according
// to direction, and the detail from 30. What tshark did not report is not checked.
void CheckPppLine(const Fields& fields, const CapturedFrame& frame, const std::string& line) {
  const unsigned long protocol = Number(First(fields, {"ppp.protocol"}));
  // An unnamed protocol is expected as "x" and four hexadecimal digits, which fills the same five
  // columns as a name.
  const std::string name = ProtocolNames.contains(protocol) ? ProtocolNames.at(protocol) : "x" + testsupport::HexNumber(protocol, 4);
  EXPECT_EQ(line.substr(2, 5), name) << "protocol " << testsupport::HexNumber(protocol, 4);

  // The code lies under a different field name for each dissector, hence the alternatives. Data
  // packets have none of them and skip the code and identifier checks.
  const std::string code = First(fields, {"ppp.code", "chap.code", "pap.code"});
  if (!code.empty()) {
    const std::string column = line.substr(frame.direction == 0 ? 8 : 17);
    // The lists start at 0 and the codes at 1, so code 2 takes element 1. Code 0 wraps to a huge
    // index, at which at() throws.
    EXPECT_TRUE(column.starts_with(CodeNames.at(protocol).at(Number(code) - 1)))
        << "code " << code << " in \"" << column << "\"";
    // The identifier follows the code name, which a long name pushes right.
    std::istringstream afterCode(column.substr(column.find("  ")));
    std::string identifier;
    afterCode >> identifier;
    EXPECT_EQ(identifier, First(fields, {"ppp.identifier", "chap.identifier", "pap.identifier"}))
        << "identifier in \"" << line << "\"";
  }

  // The length test is needed because substr throws when the start lies beyond the end. A short
  // line gets an empty detail, which passes as long as no piece is expected.
  const std::string detail = line.size() > 30 ? line.substr(30) : "";
  // Each family of options is searched from the start of the detail again, so order is required
  // within a family but not between families.
  for (const auto& [prefix, names] : OptionNames) {
    std::vector<std::string> expected;
    for (const std::string& type : All(fields, prefix + ".opt.type")) expected.push_back(names.at(Number(type)));
    ExpectInOrder(detail, expected);
  }
  std::vector<std::string> values;
  for (const std::string& map : All(fields, "lcp.opt.asyncmap")) values.push_back("(0x" + testsupport::HexNumber(Number(map), 8) + ") ");
  const std::vector<std::string> algorithms = All(fields, "lcp.opt.algorithm");
  for (const std::string& auth : All(fields, "lcp.opt.auth_protocol")) {
    // PAP is expected from the protocol number alone. CHAP is left to the algorithm field below,
    // where 5 is MD5 and any other number is expected as MS.
    if (Number(auth) == 0xC023) values.push_back("AUT (PAP) ");
  }
  for (const std::string& algorithm : algorithms) {
    values.push_back(Number(algorithm) == 5 ? "AUT (CHAP/MD5) " : "AUT (CHAP/MS) ");
  }
  for (const std::string& mrru : All(fields, "lcp.opt.mrru")) values.push_back("MRRU (" + mrru + ") ");
  for (const std::string& address : All(fields, "ipcp.opt.ip_address")) values.push_back("ADR " + address + " ");
  for (const std::string& compression : All(fields, "ipcp.opt.compress_proto")) {
    values.push_back("COMP " + testsupport::HexNumber(Number(compression), 4) + " ");
  }
  for (const std::string& delay : All(fields, "cbcp.callback_delay")) values.push_back("(" + delay + "s");
  for (const std::string& address : All(fields, "cbcp.address")) values.push_back(", " + address + ") ");
  for (const std::string& history : All(fields, "ccp.opt.history_count")) values.push_back("(HST " + history + " ");
  for (const std::string& size : All(fields, "chap.value_size")) values.push_back("vs=" + size + ", ");
  for (const std::string& name : All(fields, "chap.name")) values.push_back(name);
  for (const std::string& message : All(fields, "chap.message")) values.push_back(message);
  // The test for the protocol is needed because absent fields read as "", which would otherwise
  // add a "- - S: " piece to every packet. A fragment with the first bit set, the last bit clear
  // and sequence 7 is expected as "B - S:7 ".
  if (protocol == 0x003D) {
    values.push_back(std::string(First(fields, {"mp.first"}) == "1" ? "B" : "-") + " " +
                     (First(fields, {"mp.last"}) == "1" ? "E" : "-") + " S:" + First(fields, {"mp.sseq"}) + " ");
  }
  ExpectInOrder(detail, values);
}

// Takes the lines after the PPP line: the first is the IP header, read by column, and the second
// the transport header, read mostly by words. A failed ASSERT leaves this function but not the
// caller's loop over the frames.
void CheckIpLines(const Fields& fields, const std::vector<std::string>& lines) {
  ASSERT_GE(lines.size(), 2u) << "no IP line";
  const std::string& ip = lines[0];
  EXPECT_EQ(Number(ip.substr(4, 5)), Number(First(fields, {"ip.len"}))) << "total length in " << ip;
  // Both sides pass through Number, so a hexadecimal notation on one side and a decimal one on the
  // other still agree.
  EXPECT_EQ(Number(ip.substr(10, 5)), Number(First(fields, {"ip.id"}))) << "identification in " << ip;
  // The two columns hold DF and then MF, so a packet with DF alone gives "10".
  EXPECT_EQ(ip.substr(16, 2), First(fields, {"ip.flags.df"}) + First(fields, {"ip.flags.mf"})) << ip;
  EXPECT_EQ(Number(ip.substr(19, 4)), Number(First(fields, {"ip.frag_offset"}))) << "fragment offset in " << ip;
  const std::string protocol = First(fields, {"ip.proto"});
  const std::map<std::string, std::string> transportNames{{"1", "ICMP"}, {"6", "TCP"}, {"17", "UDP"}};
  // A transport protocol without a name is expected as its number in the same four columns.
  EXPECT_EQ(Trimmed(ip.substr(24, 4)), transportNames.contains(protocol) ? transportNames.at(protocol) : protocol)
      << ip;
  // Fifteen columns hold four groups of three digits and three dots.
  EXPECT_EQ(WithoutBlanks(ip.substr(29, 15)), First(fields, {"ip.src"})) << ip;
  EXPECT_EQ(WithoutBlanks(ip.substr(45, 15)), First(fields, {"ip.dst"})) << ip;

  const std::string& transport = lines[1];
  std::istringstream words(transport);
  std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  if (protocol == "6") {
    // Must stop here on a different count, since the checks below index up to w[7].
    ASSERT_EQ(w.size(), 8u) << transport;
    EXPECT_EQ(w[1], PortText(First(fields, {"tcp.srcport"}))) << transport;
    EXPECT_EQ(w[2], PortText(First(fields, {"tcp.dstport"}))) << transport;
    EXPECT_EQ(w[3], First(fields, {"tcp.seq_raw"})) << transport;
    EXPECT_EQ(w[4], First(fields, {"tcp.ack_raw"})) << transport;
    // The line gives the header length in 32-bit words and tshark in bytes: 5 words are 20 bytes.
    EXPECT_EQ(Number(w[5]) * 4, Number(First(fields, {"tcp.hdr_len"}))) << transport;
    std::string flags;
    const char* names[] = {"tcp.flags.urg", "tcp.flags.ack", "tcp.flags.push", "tcp.flags.reset", "tcp.flags.syn", "tcp.flags.fin"};
    // The letters and the field names run in parallel, so both must change together. SYN with ACK
    // gives "_A__S_".
    for (int i = 0; i < 6; ++i) flags += First(fields, {names[i]}) == "1" ? "UAPRSF"[i] : '_';
    EXPECT_EQ(w[6], flags) << transport;
    EXPECT_EQ(w[7], First(fields, {"tcp.window_size_value"})) << transport;
  } else if (protocol == "17") {
    // The source port is right-aligned in five columns: port 53 gets 5 - 2 = 3 blanks. A port has
    // at most five digits, so the unsigned subtraction cannot wrap.
    EXPECT_EQ(transport, "UDP   Src: " + std::string(5 - First(fields, {"udp.srcport"}).size(), ' ') +
                             First(fields, {"udp.srcport"}) + "  Dest: " + First(fields, {"udp.dstport"}));
  } else if (protocol == "1") {
    ASSERT_EQ(w.size(), 5u) << transport;
    EXPECT_EQ(w[2], First(fields, {"icmp.type"})) << transport;
    EXPECT_EQ(w[4], First(fields, {"icmp.code"})) << transport;
  }
}

TEST(PppTsharkCrossCheck, AgreesWithTsharkOnEveryFieldBothDecode) {
  // A machine without these tools skips the test instead of failing it.
  if (!testsupport::TsharkAvailable() || !testsupport::OnPath("text2pcap")) {
    GTEST_SKIP() << "tshark or text2pcap is not on PATH";
  }

  std::vector<const CapturedFrame*> frames;
  for (const CapturedFrame& frame : CapturedFrames()) {
    // CheckPppLine knows the code columns of these two directions, so other entries stay out. The
    // vector also fixes the numbering: packet i of tshark is frame i here.
    if (frame.direction == 0 || frame.direction == 1) frames.push_back(&frame);
  }
  const testsupport::TempDir dir;
  const std::string dump = dir.File("frames.txt");
  const std::string capture = dir.File("frames.pcap");
  {
    // The stream lives in its own block so that it is flushed and closed before text2pcap opens
    // the file.
    std::ofstream out(dump);
    for (const CapturedFrame* frame : frames) {
      // The PPP link type expects the address and control bytes.
      const std::string hex = std::string(frame->hex).starts_with("ff 03") ? frame->hex : std::string("ff 03 ") + frame->hex;
      // An offset of zero starts a new packet for text2pcap, so each line becomes one packet.
      out << "0000  " << hex << "\n";
    }
  }
  ASSERT_EQ(testsupport::RunProgram({"text2pcap", "-q", "-l", "9", dump, capture}).exitCode, 0) << "text2pcap on " << dump;
  // The option makes tshark read multilink headers with short sequence numbers, the form whose
  // field mp.sseq CheckPppLine compares.
  const std::vector<Fields> packets =
      PacketFields(testsupport::Tshark(capture, {"-o", "mp.short_seqno:TRUE", "-V", "-T", "pdml"}));
  // The loop pairs packets and frames by index, so a different count has to stop the test here.
  ASSERT_EQ(packets.size(), frames.size()) << "tshark read a different number of packets";

  for (std::size_t i = 0; i < frames.size(); ++i) {
    const CapturedFrame& frame = *frames[i];
    SCOPED_TRACE(std::string(frame.name) + ", frame " + frame.hex);
    // A new object for each frame keeps the lines of earlier frames out of the result.
    DecodedLines decoded;
    decoded.DecodeHex(frame.hex, frame.direction, frame.channel);
    std::vector<std::string> lines;
    for (const std::string& text : decoded.Texts()) {
      // Drops the column headings, so that lines[0] is the PPP line and the IP and transport lines
      // follow it directly.
      if (!text.starts_with("C PROT") && !text.starts_with("ToS _") && !text.starts_with("TCP   _")) lines.push_back(text);
    }
    ASSERT_FALSE(lines.empty());
    CheckPppLine(packets[i], frame, lines[0]);
    if (Number(First(packets[i], {"ppp.protocol"})) == 0x0021) {
      // The PPP line is left out, so CheckIpLines finds the IP header at index 0. The assertion
      // above guarantees that begin() + 1 is valid.
      CheckIpLines(packets[i], std::vector<std::string>(lines.begin() + 1, lines.end()));
    }
  }
}

}  // namespace
