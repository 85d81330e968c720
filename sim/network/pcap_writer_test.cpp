/*
 * Checks the capture writer in two ways: octet by octet against a hand-written file, and by
 * letting tshark read the capture of a whole simulated call. For the second, the fixture hands the
 * same frames to the writer and to a list in memory. Each listed frame is decoded with the
 * network's own codecs into a row of ten texts, tshark's output is brought into the same shape,
 * and the rows are compared by position. Both observers must therefore see the same frames in the
 * same order.
 */
#include "pcap_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "lapd_frame.h"
#include "q931_elements.h"
#include "q931_message.h"
#include "tei_management.h"
#include "testsupport/hex.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PcapWriter, WritesTheLapdLinkTypeAndPseudoHeader) {
  const testsupport::TempDir dir;
  const std::string path = dir.File("layout.pcap");
  {
    // The inner scope closes the file before it is read back.
    PcapWriter writer(path);
    ASSERT_TRUE(writer.Ok());
    std::vector<std::uint8_t> ua{0x00, 0x81, 0x73};
    // The record splits this time into 12 seconds and 345 microseconds, which is 0x0159 and so
    // appears as 0x59, 0x01. Its length is the 16-octet pseudo-header plus 3 frame octets, 19.
    writer.FrameSeen("A", true, 12 * kSecond + 345 * kMicrosecond, ua);
    writer.FrameSeen("A", false, 13 * kSecond, ua);
  }
  std::vector<std::uint8_t> bytes = ReadFile(path);
  std::vector<std::uint8_t> expected{
      0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x00, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 177, 0, 0, 0,
      // first record: 12 s 345 us, 19 octets
      12, 0, 0, 0, 0x59, 0x01, 0, 0, 19, 0, 0, 0, 19, 0, 0, 0,
      0x00, 0x04, 0x20, 0xFD, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x30, 0x00, 0x81, 0x73,
      // second record: received from the user side
      13, 0, 0, 0, 0, 0, 0, 0, 19, 0, 0, 0, 19, 0, 0, 0,
      0x00, 0x00, 0x20, 0xFD, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x30, 0x00, 0x81, 0x73};
  EXPECT_EQ(testsupport::Hex(bytes), testsupport::Hex(expected));
}

// tshark's fields for one frame, by name.
using Row = std::vector<std::string>;

std::vector<Row> Rows(const std::string& text) {
  std::vector<Row> rows;
  std::istringstream lines(text);
  std::string line;
  // An empty line still gives a row, so a frame without any of the fields keeps its place in the
  // count.
  while (std::getline(lines, line)) {
    Row row;
    // Empty fields between tabs are kept, but an empty last field is lost: "1\t\t2" gives three
    // fields, "1\t" only one. Users of a row must check its size.
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

std::string Number(long value) { return std::to_string(value); }

// What tshark should show for a frame, worked out from the bytes by the
// network's own codecs; empty where the field does not apply.
Row Expected(std::span<const std::uint8_t> bytes) {
  // Ten empty texts to start with, so a frame that does not decode is expected to show nothing.
  Row row(10);
  LapdDecoded decoded = DecodeLapdFrame(bytes);
  if (!decoded.frame) return row;
  const LapdFrame& frame = *decoded.frame;
  row[0] = Number(frame.sapi);
  row[1] = Number(frame.tei);
  row[2] = frame.cr ? "1" : "0";
  if (frame.type == FrameType::I) row[3] = Number(frame.ns);
  // Supervisory frames carry N(R) but no N(S), so for them row[3] stays empty and row[4] is
  // filled.
  if (frame.type == FrameType::I || frame.type == FrameType::RR || frame.type == FrameType::RNR ||
      frame.type == FrameType::REJ)
    row[4] = Number(frame.nr);
  if (frame.sapi == SAPI_SIGNALLING) {
    Q931Decoded q931 = DecodeQ931(frame.info);
    if (q931.message) {
      row[5] = Number(q931.message->type);
      row[6] = q931.message->crFlag ? "1" : "0";
      if (const InformationElement* e = q931.message->Find(IE_CAUSE)) row[7] = Number(DecodeCause(e->contents)->value);
      if (const InformationElement* e = q931.message->Find(IE_CALLED_PARTY_NUMBER))
        row[8] = DecodePartyNumber(e->contents)->digits;
    }
  }
  if (frame.sapi == SAPI_TEI_MANAGEMENT) {
    auto message = DecodeTeiManagement(frame.info);
    if (message) row[9] = Number(static_cast<long>(message->type)) + "/" + Number(message->ai.front());
  }
  return row;
}

// tshark's row in the same shape as Expected: numbers in decimal.
Row Normalised(const Row& fields) {
  Row row(10);
  // Base 0 lets strtol take both notations, so "0x7f" and "127" both become "127". Empty text
  // stays empty, which keeps an absent field apart from a zero.
  auto decimal = [](const std::string& text) {
    return text.empty() ? text : Number(std::strtol(text.c_str(), nullptr, 0));
  };
  for (std::size_t i = 0; i < 8 && i < fields.size(); ++i) row[i] = decimal(fields[i]);
  // The dialled digits stay text, as a number would lose leading zeros.
  if (fields.size() > 8) row[8] = fields[8];
  // The last two of tshark's eleven fields share one slot, as type/action, to match the ten slots
  // of Expected.
  if (fields.size() > 10 && !fields[9].empty()) row[9] = decimal(fields[9]) + "/" + decimal(fields[10]);
  return row;
}

// The brackets keep empty fields visible, so a value in the wrong column shows up in a failure
// message.
std::string Show(const Row& row) {
  std::string out;
  for (const auto& field : row) out += "[" + field + "]";
  return out;
}

class CapturedExchange : public ExchangeFixture, public FrameObserver {
 protected:
  void SetUp() override {
    // Both observers are added before the base set-up runs, so that frames sent during it reach
    // the file and the list alike.
    exchange.AddObserver(&writer);
    exchange.AddObserver(this);
    ExchangeFixture::SetUp();
  }
  void FrameSeen(const std::string&, bool, SimTime, std::span<const std::uint8_t> frame) override {
    // The octets are copied because they are compared long after this call has returned.
    frames.emplace_back(frame.begin(), frame.end());
  }

  // The order of these members matters: the path needs the directory and the writer needs the
  // path. Destruction runs the other way, so the file is closed before its directory object goes.
  const testsupport::TempDir dir;
  const std::string path = dir.File("exchange.pcap");
  PcapWriter writer{path};
  std::vector<std::vector<std::uint8_t>> frames;
};

// tshark (Debian package "tshark") is the independent reader of the capture.
TEST_F(CapturedExchange, TsharkDecodesTheCaptureAsTheNetworkSentIt) {
  // Only this test depends on tshark; the layout test above runs without it.
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  Dial(a, "222");
  // The call reference on b's side is taken from the SETUP that b received, and b's answers must
  // carry it.
  std::uint16_t cr = b.Last(MT_SETUP)->message.crValue;
  b.SendQ931(UserMessage(MT_ALERTING, cr, true));
  b.SendQ931(UserMessage(MT_CONNECT, cr, true));
  Settle();
  a.SendQ931(WithCause(UserMessage(MT_DISCONNECT, 1, false), CAUSE_NORMAL_CLEARING));
  Settle();
  a.SendQ931(UserMessage(MT_RELEASE_COMPLETE, 1, false));
  b.SendQ931(UserMessage(MT_RELEASE, cr, true));
  Settle();
  a.SendQ931(UserMessage(MT_DISCONNECT, 9, false));  // unknown reference: RELEASE COMPLETE 81
  Settle();

  EXPECT_EQ(testsupport::Tshark(path, {"-Y", "_ws.malformed"}), "") << "tshark found malformed frames";

  // The fields are asked for in the order of the slots in Expected; changing one side means
  // changing the other and Normalised.
  auto rows = Rows(testsupport::Tshark(
      path, {"-T", "fields", "-E", "separator=/t", "-e", "lapd.sapi", "-e", "lapd.tei", "-e", "lapd.cr", "-e",
             "lapd.control.n_s", "-e", "lapd.control.n_r", "-e", "q931.message_type", "-e", "q931.call_ref_flag", "-e",
             "q931.cause_value", "-e", "q931.called_party_number.digits", "-e", "tei.msg", "-e", "tei.action"}));
  // This has to stop the test on a mismatch, since the loop below uses the frame index on both
  // lists.
  ASSERT_EQ(rows.size(), frames.size()) << "tshark read a different number of frames";
  for (std::size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(Show(Normalised(rows[i])), Show(Expected(frames[i]))) << "frame " << i + 1 << ": " << testsupport::Hex(frames[i]);

  // TEI 127 is the broadcast TEI, so the filter picks the SETUP offered to every terminal on a
  // line and leaves out one sent on an assigned TEI.
  auto setups = Rows(testsupport::Tshark(
      path, {"-Y", "q931.message_type == 0x05 && lapd.tei == 127", "-T", "fields", "-E", "separator=/t", "-e",
             "q931.calling_party_number.digits", "-e", "q931.channel.exclusive", "-e",
             "q931.information_transfer_capability"}));
  ASSERT_EQ(setups.size(), 1u) << "one broadcast SETUP";
  ASSERT_EQ(setups[0].size(), 3u);
  EXPECT_EQ(setups[0][0], "111");
  EXPECT_EQ(setups[0][1], "1") << "exclusive channel";
  EXPECT_EQ(std::strtol(setups[0][2].c_str(), nullptr, 0), 8) << "unrestricted digital information";
}

}  // namespace
}  // namespace sim::network
