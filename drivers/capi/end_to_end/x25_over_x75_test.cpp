// X.25 over X.75 (B2 0, B3 2) end to end: a self-call between two CAPI
// applications, both sides DTEs of the packet layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "b3_self_call.h"
#include "end_to_end_support.h"

namespace endtoend {
namespace {

constexpr std::uint16_t PACKET_SIZE = 128;

// The line with its B-channel frames captured as LAPB with X.25 above it.
// Every I frame of the capture carries a packet tshark decodes as X.25.
void ExpectEveryFrameAnX25Packet(const BootedMachine& machine, std::size_t atLeast) {
  const auto rows = machine.Capture().Fields({"x25.type", "_ws.malformed"}, "lapb.control.ftype == 0");
  EXPECT_GE(rows.size(), atLeast);
  for (const Row& row : rows) {
    EXPECT_FALSE(row[0].empty()) << "an I frame without an X.25 packet";
    EXPECT_EQ(row[1], "");
  }
}

void Answer(Caller& app, std::uint32_t ncci, const CapiBytes& indication) {
  app.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(ncci).Word(CapiWord(indication, CAPI_DATA_B3_DATA_HANDLE)));
}

TEST_F(EndToEndCalls, X25OverX75CarriesQualifiedDataAndSplitsALongBlockWithTheMoreBit) {
  BootedMachine machine(LapbCaptured());
  {
    SelfCall call(0, 0, 2);
    ASSERT_TRUE(call.up);
    LowBuffer buffer(BLOCK);
    for (std::uint16_t k = 0; k < BLOCK; ++k) buffer.data()[k] = static_cast<std::uint8_t>(k);

    EXPECT_EQ(call.caller.PutAnswer(DataB3Req(call.callerNcci, buffer, 5, 1, Q_FLAG)), 0u);
    std::optional<CapiBytes> qualified = call.callee.Until(CAPI_DATA_B3_IND, 5 * SECOND);
    ASSERT_TRUE(qualified);
    EXPECT_EQ(CapiWord(*qualified, CAPI_DATA_B3_FLAGS), Q_FLAG);
    EXPECT_EQ(DataOf(*qualified), std::vector<std::uint8_t>(buffer.data(), buffer.data() + 5));
    Answer(call.callee, call.calleeNcci, *qualified);
    EXPECT_TRUE(call.caller.Until(CAPI_DATA_B3_CONF, 5 * SECOND));

    EXPECT_EQ(call.caller.PutAnswer(DataB3Req(call.callerNcci, buffer, BLOCK, 2)), 0u);
    std::vector<std::uint8_t> arrived;
    for (int k = 0; k < BLOCK / PACKET_SIZE; ++k) {
      std::optional<CapiBytes> part = call.callee.Until(CAPI_DATA_B3_IND, 5 * SECOND);
      ASSERT_TRUE(part) << "packet " << k;
      const bool last = k == BLOCK / PACKET_SIZE - 1;
      EXPECT_EQ(CapiWord(*part, CAPI_DATA_B3_FLAGS), last ? 0 : M_FLAG) << "packet " << k;
      const std::vector<std::uint8_t> data = DataOf(*part);
      EXPECT_EQ(data.size(), PACKET_SIZE);
      arrived.insert(arrived.end(), data.begin(), data.end());
      Answer(call.callee, call.calleeNcci, *part);
    }
    EXPECT_EQ(arrived, std::vector<std::uint8_t>(buffer.data(), buffer.data() + BLOCK));
    EXPECT_TRUE(call.caller.Until(CAPI_DATA_B3_CONF, 5 * SECOND));

    call.caller.Put(CapiMessage(CAPI_DISCONNECT_B3_REQ).Dword(call.callerNcci).Empty(1));
    EXPECT_TRUE(call.callee.Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND));
    EXPECT_TRUE(call.caller.Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND));
  }
  ExpectSoundCapture(machine);
  ExpectEveryFrameAnX25Packet(machine, 2 * BLOCK / PACKET_SIZE);
  // Both ends are DTEs: only the one that brought layer 2 up restarts; the
  // other waits for that restart and confirms it. Each packet is seen on
  // either B channel of the self-call.
  EXPECT_EQ(Frames(machine, "x25.type == 0xfb"), 2U) << "RESTART REQUEST";
  EXPECT_EQ(Frames(machine, "x25.type == 0xff"), 2U) << "RESTART CONFIRMATION";
  const auto first = machine.Capture().Fields({"x25.type"}, "x25.type == 0xfb || x25.type == 0xff || x25.type == 0x0b");
  ASSERT_EQ(first.size(), 6U);
  EXPECT_EQ(first[0][0], "0xfb");
  EXPECT_EQ(first.back()[0], "0x0b") << "the call placed after the restart";
}

TEST_F(EndToEndCalls, X25OverX75CarriesAnInterruptAndResetsTheVirtualCall) {
  BootedMachine machine(LapbCaptured());
  {
    SelfCall call(0, 0, 2);
    ASSERT_TRUE(call.up);
    LowBuffer buffer(16);
    buffer.data()[0] = 0x42;
    EXPECT_EQ(call.caller.PutAnswer(DataB3Req(call.callerNcci, buffer, 1, 1, EXPEDITED)), 0u);
    const std::optional<CapiBytes> urgent = call.callee.Until(CAPI_DATA_B3_IND, 5 * SECOND);
    ASSERT_TRUE(urgent);
    EXPECT_EQ(CapiWord(*urgent, CAPI_DATA_B3_FLAGS), EXPEDITED);
    EXPECT_EQ(DataOf(*urgent), std::vector<std::uint8_t>{0x42});
    Answer(call.callee, call.calleeNcci, *urgent);
    EXPECT_TRUE(call.caller.Until(CAPI_DATA_B3_CONF, 5 * SECOND));

    call.caller.Put(CapiMessage(CAPI_RESET_B3_REQ).Dword(call.callerNcci).Empty(1));
    call.caller.Expect(CAPI_RESET_B3_CONF, 0);
    ASSERT_TRUE(call.callee.Until(CAPI_RESET_B3_IND, 5 * SECOND));
    call.callee.Put(CapiMessage(CAPI_RESET_B3_RESP).Dword(call.calleeNcci));
    ASSERT_TRUE(call.caller.Until(CAPI_RESET_B3_IND, 5 * SECOND)) << "the reset confirmed";
    call.caller.Put(CapiMessage(CAPI_RESET_B3_RESP).Dword(call.callerNcci));

    EXPECT_EQ(call.caller.PutAnswer(DataB3Req(call.callerNcci, buffer, 1, 2)), 0u);
    const std::optional<CapiBytes> after = call.callee.Until(CAPI_DATA_B3_IND, 5 * SECOND);
    ASSERT_TRUE(after) << "data after the reset";
    EXPECT_EQ(CapiWord(*after, CAPI_DATA_B3_FLAGS), 0);
    Answer(call.callee, call.calleeNcci, *after);
  }
  ExpectSoundCapture(machine);
  ExpectEveryFrameAnX25Packet(machine, 1);
  // INTERRUPT, its confirmation, RESET REQUEST and RESET CONFIRMATION, each
  // seen once on either B channel of the self-call.
  for (const char* type : {"0x23", "0x27", "0x1b", "0x1f"}) {
    EXPECT_EQ(Frames(machine, std::string("x25.type == ") + type), 2U) << "packet type " << type;
  }
}

// A T.70NL peer (B3 transparent over X.75, writing the T.70NL header
// itself) calls a T.90NL application (B3 1): its frames arrive as data.
TEST_F(EndToEndCalls, T90TakesAT70PeersFramesAsData) {
  BootedMachine machine(LapbCaptured());
  {
    Caller peer("t70");
    Caller t90("t90");
    const std::uint32_t peerNcci = CallerB3Up(peer, t90, 0, 1);
    ASSERT_NE(peerNcci, 0u);
    // T.70NL header: length 1, then the Q bit; then the data.
    LowBuffer buffer(16);
    const std::vector<std::uint8_t> frame{0x01, 0x40, 'h', 'i'};
    std::copy(frame.begin(), frame.end(), buffer.data());
    EXPECT_EQ(peer.PutAnswer(DataB3Req(peerNcci, buffer, 4, 1)), 0u);
    const std::uint32_t t90Ncci = AcceptB3(t90, 5 * SECOND);
    ASSERT_NE(t90Ncci, 0u);
    const std::optional<CapiBytes> data = t90.Until(CAPI_DATA_B3_IND, 5 * SECOND);
    ASSERT_TRUE(data);
    EXPECT_EQ(DataOf(*data), (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(CapiWord(*data, CAPI_DATA_B3_FLAGS), Q_FLAG);
    Answer(t90, t90Ncci, *data);
  }
  ExpectSoundCapture(machine);
}

// A T.90NL caller (B3 1) sends its first block in T.70NL form to an X.25
// peer (B3 2); the peer's DIAGNOSTIC turns it to X.25, it places the call
// it held and sends the block again as X.25 data.
TEST_F(EndToEndCalls, T90TurnsToX25OnTheDiagnosticAndSendsTheFirstBlockAgain) {
  BootedMachine machine(LapbCaptured());
  {
    Caller t90("t90");
    Caller x25("x25");
    const std::uint32_t t90Ncci = CallerB3Up(t90, x25, 1, 2);
    ASSERT_NE(t90Ncci, 0u);
    LowBuffer buffer(16);
    const std::vector<std::uint8_t> block{'h', 'i'};
    std::copy(block.begin(), block.end(), buffer.data());
    EXPECT_EQ(t90.PutAnswer(DataB3Req(t90Ncci, buffer, 2, 1)), 0u);
    const std::uint32_t x25Ncci = AcceptB3(x25, 10 * SECOND);
    ASSERT_NE(x25Ncci, 0u) << "no call from the caller turned to X.25";
    const std::optional<CapiBytes> data = x25.Until(CAPI_DATA_B3_IND, 5 * SECOND);
    ASSERT_TRUE(data) << "the first block not sent again";
    EXPECT_EQ(DataOf(*data), block);
    Answer(x25, x25Ncci, *data);
  }
  ExpectSoundCapture(machine);
  EXPECT_GE(Frames(machine, "x25.type == 0xf1"), 1U) << "no DIAGNOSTIC";
}

}  // namespace
}  // namespace endtoend
