// The network's capture read back by tshark, the independent reader: every
// D-channel frame on the interface of its line with its direction and time,
// decoded as the network's own codecs built it, and the B channels' HDLC
// frames decoded by the payload their kind names.
#include "network_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "hdlc_framer.h"
#include "lapd_frame.h"
#include "q931_elements.h"
#include "q931_message.h"
#include "tei_management.h"
#include "testsupport/capture_check.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using Row = std::vector<std::string>;

std::string Number(long value) { return std::to_string(value); }

// What tshark should show of a frame, worked out from the bytes by the
// network's own codecs; empty where a field does not apply.
Row Expected(const std::string& interface, bool fromNetwork, std::span<const std::uint8_t> bytes) {
  // Twelve columns stand against the thirteen fields asked of tshark, since TEI management's
  // message type and Ai are joined in the last one.
  Row row(12);
  row[0] = interface;
  // The direction values of the pcapng packet flags: 1 is inbound and 2 is outbound, seen from the
  // network.
  row[1] = fromNetwork ? "2" : "1";
  LapdDecoded decoded = DecodeLapdFrame(bytes);
  // A frame the codec rejects is still expected in the file, but with its interface and direction
  // only.
  if (!decoded.frame) return row;
  const LapdFrame& frame = *decoded.frame;
  row[2] = Number(frame.sapi);
  row[3] = Number(frame.tei);
  row[4] = frame.cr ? "1" : "0";
  if (frame.type == FrameType::I) row[5] = Number(frame.ns);
  if (frame.type == FrameType::I || frame.type == FrameType::RR || frame.type == FrameType::RNR ||
      frame.type == FrameType::REJ)
    row[6] = Number(frame.nr);
  if (frame.sapi == SAPI_SIGNALLING) {
    Q931Decoded q931 = DecodeQ931(frame.info);
    if (q931.message) {
      row[7] = Number(q931.message->type);
      row[8] = q931.message->crFlag ? "1" : "0";
      if (const InformationElement* e = q931.message->Find(IE_CAUSE)) row[9] = Number(DecodeCause(e->contents)->value);
      if (const InformationElement* e = q931.message->Find(IE_CALLED_PARTY_NUMBER))
        row[10] = DecodePartyNumber(e->contents)->digits;
    }
  }
  if (frame.sapi == SAPI_TEI_MANAGEMENT) {
    auto message = DecodeTeiManagement(frame.info);
    if (message) row[11] = Number(static_cast<long>(message->type)) + "/" + Number(message->ai.front());
  }
  return row;
}

// tshark's row in the shape of Expected: numbers in decimal.
Row Normalised(const Row& fields) {
  // Base 0 takes tshark's hexadecimal and decimal output alike, so "0x05" becomes "5". Empty text
  // stays empty, which keeps an absent field distinct from a zero.
  auto decimal = [](const std::string& text) { return text.empty() ? text : Number(std::strtol(text.c_str(), nullptr, 0)); };
  Row row(12);
  row[0] = fields[0];
  row[1] = decimal(fields[1]);
  for (std::size_t i = 2; i < 10; ++i) row[i] = decimal(fields[i]);
  // The called digits stay text, because a conversion to a number would drop leading zeros.
  row[10] = fields[10];
  if (!fields[11].empty()) row[11] = decimal(fields[11]) + "/" + decimal(fields[12]);
  return row;
}

// Brackets keep empty columns visible, so a value in the wrong column shows up in a failed
// comparison.
std::string Show(const Row& row) {
  std::string out;
  for (const auto& field : row) out += "[" + field + "]";
  return out;
}

// Observes the exchange twice over: the capture writes each frame to the file while the fixture
// stores the row expected for it. Both are told of the same frames, so row i of tshark's output
// can be compared with frames[i].
class CapturedExchange : public ExchangeFixture, public FrameObserver {
 protected:
  void SetUp() override {
    // Both observers are attached before the base set-up runs, so frames sent during that set-up
    // are not missed by either.
    exchange.AddObserver(&capture);
    exchange.AddObserver(this);
    ExchangeFixture::SetUp();
  }
  void DFrameSeen(const ObservedDFrame& frame) override {
    frames.push_back(Expected(NetworkCapture::DChannelName(frame.line), frame.fromNetwork, frame.octets));
  }

  // Must stay declared before capture, which is built from its path and is destroyed before it.
  testsupport::CaptureFile file;
  NetworkCapture capture{file.Path()};
  std::vector<Row> frames;
};

TEST_F(CapturedExchange, TsharkReadsEveryFrameOnItsLinesInterfaceAsTheNetworkSentIt) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  Dial(a, "222");
  // The network picks the call reference on B's side, so it is taken from the SETUP. B answers
  // with the flag set because it did not originate that call; A clears its own call 1 with the
  // flag clear.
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

  EXPECT_EQ(file.Problems(), std::vector<std::string>{});
  auto rows = file.Fields({"frame.interface_name", "frame.packet_flags_direction", "lapd.sapi", "lapd.tei", "lapd.cr",
                           "lapd.control.n_s", "lapd.control.n_r", "q931.message_type", "q931.call_ref_flag",
                           "q931.cause_value", "q931.called_party_number.digits", "tei.msg", "tei.action"});
  // A fatal check, because the loop below indexes rows by the number of frames.
  ASSERT_EQ(rows.size(), frames.size()) << "tshark read a different number of frames";
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(Show(Normalised(rows[i])), Show(frames[i])) << "frame " << i + 1;
  EXPECT_EQ(frames.front()[0], "A (111 112)");
  // Without this the comparison could pass on line A's frames alone.
  EXPECT_GT(std::count_if(frames.begin(), frames.end(), [](const Row& row) { return row[0] == "B (222)"; }), 0);

  // Message type 0x05 is SETUP and TEI 127 is the broadcast link, so the caller's own SETUP, sent
  // on its assigned TEI, is filtered out.
  auto setups = file.Fields({"q931.calling_party_number.digits", "q931.channel.exclusive",
                             "q931.information_transfer_capability"},
                            "q931.message_type == 0x05 && lapd.tei == 127");
  ASSERT_EQ(setups.size(), 1u) << "one broadcast SETUP";
  EXPECT_EQ(setups[0][0], "111");
  EXPECT_EQ(setups[0][1], "1") << "exclusive channel";
  EXPECT_EQ(std::strtol(setups[0][2].c_str(), nullptr, 0), 8) << "unrestricted digital information";
}

TEST(NetworkCapture, StampsFramesWithPlatformTimeToTheTenthOfAMicrosecond) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  testsupport::CaptureFile file;
  {
    // The inner block ends the capture's life before tshark opens the file.
    NetworkCapture capture{file.Path()};
    LineConfig line;
    line.name = "line 1";
    std::vector<std::uint8_t> ua{0x00, 0x81, 0x73};
    // Time counts in units of 100 ns: 3456789 units after 12 s are 0.3456789 s, which tshark
    // prints with nine decimals as 12.345678900.
    capture.DFrameSeen({line, true, 12 * kSecond + 3456789, ua, ""});
  }
  auto rows = file.Fields({"frame.time_epoch", "frame.interface_name"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "12.345678900");
  EXPECT_EQ(rows[0][1], "line 1");
}

TEST(NetworkCapture, BChannelFramesDecodeAsTheKindOfTheirChannel) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  testsupport::CaptureFile file;
  {
    NetworkCapture capture{file.Path()};
    LineConfig line;
    line.name = "line 2";
    line.numbers = {"4711"};
    // The octets are a SABM and a UA for LAPB address 1, a V.120 UI frame with the one data octet
    // 41, and four octets that need no protocol.
    const std::vector<std::uint8_t> sabm{0x01, 0x3F}, ua{0x01, 0x73}, v120{0x08, 0x01, 0x03, 0x41}, data{1, 2, 3, 4};
    capture.BFrameSeen({line, 1, BChannelCapture::LapbX25, false, kSecond, sabm, true, ""});
    capture.BFrameSeen({line, 1, BChannelCapture::LapbX25, true, 2 * kSecond, ua, false, "fault: sent on with a bad FCS"});
    capture.BFrameSeen({line, 2, BChannelCapture::V120, false, 3 * kSecond, v120, true, ""});
    // The same channel now reports another kind, so this frame must land on an interface of its
    // own and not on the V.120 one.
    capture.BFrameSeen({line, 2, BChannelCapture::Hdlc, true, 4 * kSecond, data, true, ""});
    capture.BFrameSeen({line, 2, BChannelCapture::None, true, 5 * kSecond, data, true, ""});
  }
  auto rows = file.Fields({"frame.interface_name", "frame.protocols", "frame.packet_flags_direction",
                           "frame.packet_flags_crc_error", "frame.comment", "lapb.address"});
  ASSERT_EQ(rows.size(), 4u) << "a channel captured as none was written";
  // These rows are compared as tshark prints them, without Normalised, so the direction appears as
  // 0x00000001 for inbound and 0x00000002 for outbound.
  EXPECT_EQ(rows[0], (Row{"line 2 B1 lapb (4711)", "user_dlt:lapb", "0x00000001", "0", "", "0x01"}));
  EXPECT_EQ(rows[1], (Row{"line 2 B1 lapb (4711)", "user_dlt:lapb", "0x00000002", "1",
                          "fault: sent on with a bad FCS; bad FCS", "0x01"}));
  EXPECT_EQ(rows[2][0], "line 2 B2 v120 (4711)");
  EXPECT_EQ(rows[2][1], "user_dlt:v120");
  EXPECT_EQ(rows[3][0], "line 2 B2 hdlc (4711)");
  EXPECT_EQ(rows[3][1], "user_dlt:data");
}

}  // namespace
}  // namespace sim::network
