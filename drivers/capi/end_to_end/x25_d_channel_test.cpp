// X.25 on the D channel (B2 3, B3 2): CONNECT_REQ opens the connection
// without a call, and its virtual calls go through the exchange's packet
// handler on SAPI 16 to a DTE that echoes what it gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "b3_self_call.h"
#include "end_to_end_support.h"
#include "network/scripted_dte.h"
#include "testsupport/regedit4_text.h"

namespace endtoend {
namespace {

constexpr const char* ECHO_DTE = "900";
// Called address 900, no calling address, no facilities.
const CapiBytes CALL_TO_ECHO{0, 0, 0, 0x03, 0x90, 0x00, 0x00};
constexpr std::uint16_t B2_X25_ON_D_CHANNEL = 3;
constexpr std::uint16_t B3_X25 = 2;
constexpr std::uint16_t X25_ON_D_CHANNEL_TAKEN = 0x2006;

const std::string PACKET_FRAMES = "lapd.sapi == 16 && lapd.control.ftype == 0";

CapiMessage ConnectOnDChannel(std::uint8_t addressA) {
  return CapiMessage(CAPI_CONNECT_REQ)
      .Dword(1)
      .Word(0)
      .Empty(4)
      .Struct(BProtocol(0, B2_X25_ON_D_CHANNEL, B3_X25, {}, {addressA, 0, 128, 1, 0}))
      .Empty(4);
}

// The line's packet handler on, TEI 5 the line's fixed TEI.
testsupport::MachineOptions PacketLine() {
  const std::string values =
      "\"PacketHandler\"=dword:00000001\r\n\"FixedTEIs\"=" + testsupport::MultiSzValue({"5"}) + "\r\n";
  return {.overrides = testsupport::LineEntries(1, {OWN_NUMBER}, values)};
}

// A connection on the D channel with one virtual call to the echoing DTE.
struct EchoCall {
  EchoCall(BootedMachine& machine, std::uint8_t addressA, std::uint32_t receiveBuffers = 7)
      : app("x25", 3072, receiveBuffers) {
    machine.InSimulation([&] { machine.Exchange().AddScriptedDte(ECHO_DTE, {}); });
    app.Put(ConnectOnDChannel(addressA));
    const std::optional<CapiBytes> conf = app.Next(CAPI_CONNECT_CONF);
    if (!conf) return;
    EXPECT_EQ(CapiWord(*conf, 12), 0);
    plci = CapiDword(*conf, 8);
    if (!app.Next(CAPI_CONNECT_ACTIVE_IND)) return;
    app.Put(CapiMessage(CAPI_CONNECT_B3_REQ).Dword(plci).Struct(CALL_TO_ECHO));
    const std::optional<CapiBytes> b3Conf = app.Next(CAPI_CONNECT_B3_CONF, 10 * SECOND);
    if (!b3Conf) return;
    EXPECT_EQ(CapiWord(*b3Conf, 12), 0);
    ncci = CapiDword(*b3Conf, 8);
    if (!app.Next(CAPI_CONNECT_B3_ACTIVE_IND, 10 * SECOND)) return;
    app.Put(CapiMessage(CAPI_CONNECT_B3_ACTIVE_RESP).Dword(ncci));
    up = true;
  }

  // The next DATA_B3_IND, the confirmations before it taken.
  std::optional<CapiBytes> NextData() { return app.Until(CAPI_DATA_B3_IND, 5 * SECOND); }
  void Answer(const CapiBytes& indication) {
    app.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(ncci).Word(CapiWord(indication, CAPI_DATA_B3_DATA_HANDLE)));
  }
  // The virtual call cleared, then the connection.
  void Release() {
    app.Put(CapiMessage(CAPI_DISCONNECT_B3_REQ).Dword(ncci).Empty(1));
    app.Expect(CAPI_DISCONNECT_B3_CONF, 0);
    EXPECT_TRUE(app.Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND));
    app.Put(CapiMessage(CAPI_DISCONNECT_B3_RESP).Dword(ncci));
    app.Put(CapiMessage(CAPI_DISCONNECT_REQ).Dword(plci).Empty(1));
    // Released at once: confirmed, then DISCONNECT_IND.
    app.Expect(CAPI_DISCONNECT_CONF, 0);
    app.Expect(CAPI_DISCONNECT_IND, 0);
  }

  Caller app;
  std::uint32_t plci = 0;
  std::uint32_t ncci = 0;
  bool up = false;
};

// Every I frame on SAPI 16 is an X.25 packet to tshark, and none is malformed.
void ExpectPacketsDecoded(const BootedMachine& machine) {
  const auto rows = machine.Capture().Fields({"x25.type", "_ws.malformed"}, PACKET_FRAMES);
  EXPECT_FALSE(rows.empty()) << "no packet on SAPI 16";
  for (const Row& row : rows) {
    EXPECT_FALSE(row[0].empty()) << "an I frame on SAPI 16 is no X.25 packet";
    EXPECT_EQ(row[1], "");
  }
}

// Each user-side supervisory frame on SAPI 16 in order: "RR", "RNR" or "REJ".
std::vector<std::string> SupervisoryFramesSent(const BootedMachine& machine) {
  static const char* const NAMES[] = {"RR", "RNR", "REJ"};
  std::vector<std::string> names;
  for (const Row& row : machine.Capture().Fields({"frame.packet_flags_direction", "lapd.control.s_ftype"},
                                                 "lapd.sapi == 16 && lapd.control.ftype == 1")) {
    if (row[0] == FROM_NETWORK) continue;
    const int type = std::stoi(row[1], nullptr, 16);
    names.push_back(type >= 0 && type < 3 ? NAMES[type] : row[1]);
  }
  return names;
}

constexpr std::uint8_t FIXED_TEI_5 = (5 << 1) | 1;

// An application with two receive buffers: both holding echoed blocks, the
// link answers the exchange with RNR; one answered, with RR. The block the
// exchange echoes meanwhile waits and is not lost.
TEST_F(EndToEndCalls, X25OnTheDChannelHoldsTheExchangeBackWhileTheApplicationHoldsItsBuffers) {
  BootedMachine machine(PacketLine());
  {
    EchoCall call(machine, FIXED_TEI_5, 2);
    ASSERT_TRUE(call.up);
    const std::string blocks = "abc";
    LowBuffer first(16), second(16), third(16);
    LowBuffer* buffers[] = {&first, &second, &third};
    for (std::size_t k = 0; k < blocks.size(); ++k) buffers[k]->data()[0] = static_cast<std::uint8_t>(blocks[k]);
    std::vector<CapiBytes> held;
    for (std::uint16_t k = 0; k < 2; ++k) {
      EXPECT_EQ(call.app.PutAnswer(DataB3Req(call.ncci, *buffers[k], 1, k + 1)), 0u);
      const std::optional<CapiBytes> echo = call.NextData();
      ASSERT_TRUE(echo) << "block " << k;
      EXPECT_EQ(DataOf(*echo), std::vector<std::uint8_t>{static_cast<std::uint8_t>(blocks[k])});
      held.push_back(*echo);
    }
    EXPECT_EQ(call.app.PutAnswer(DataB3Req(call.ncci, *buffers[2], 1, 3)), 0u);
    while (const std::optional<CapiBytes> message = call.app.NextAny(3 * SECOND)) {
      EXPECT_NE(CapiWord(*message, CAPI_MSG_COMMAND), CAPI_DATA_B3_IND) << "delivered while the receiver is busy";
    }
    call.Answer(held[0]);
    const std::optional<CapiBytes> late = call.NextData();
    ASSERT_TRUE(late) << "the held echo never came";
    EXPECT_EQ(DataOf(*late), std::vector<std::uint8_t>{'c'});
    call.Answer(held[1]);
    call.Answer(*late);
    call.Release();
  }
  ExpectSoundCapture(machine);
  ExpectPacketsDecoded(machine);
  const std::vector<std::string> sent = SupervisoryFramesSent(machine);
  const auto busy = std::find(sent.begin(), sent.end(), "RNR");
  ASSERT_NE(busy, sent.end()) << "no RNR";
  EXPECT_NE(std::find(busy, sent.end(), "RR"), sent.end()) << "no RR after the RNR";
}

struct TeiCase {
  const char* name;
  std::uint8_t addressA;  // bit 0: a fixed TEI, given by bits 1 to 7
  int tei;                // 0: assigned by the network
};

const TeiCase TEI_CASES[] = {
    {"FixedTei", FIXED_TEI_5, 5},
    {"AutomaticTei", 0, 0},
};

class X25OnTheDChannel : public EndToEndCalls, public ::testing::WithParamInterface<TeiCase> {};

TEST_P(X25OnTheDChannel, AConnectionWithoutCallCarriesAVirtualCallOnItsTei) {
  BootedMachine machine(PacketLine());
  {
    EchoCall call(machine, GetParam().addressA);
    ASSERT_TRUE(call.up);

    Caller second("second");
    second.Put(ConnectOnDChannel(GetParam().addressA));
    second.Expect(CAPI_CONNECT_CONF, X25_ON_D_CHANNEL_TAKEN);

    LowBuffer buffer(16);
    const std::string hello = "hello";
    std::copy(hello.begin(), hello.end(), buffer.data());
    EXPECT_EQ(call.app.PutAnswer(DataB3Req(call.ncci, buffer, 5, 1)), 0u);
    const std::optional<CapiBytes> echo = call.NextData();
    ASSERT_TRUE(echo);
    EXPECT_EQ(DataOf(*echo), std::vector<std::uint8_t>(hello.begin(), hello.end()));
    call.Answer(*echo);
    call.Release();

    Caller again("again");
    again.Put(ConnectOnDChannel(GetParam().addressA));
    again.Expect(CAPI_CONNECT_CONF, 0);
    EXPECT_TRUE(again.Next(CAPI_CONNECT_ACTIVE_IND));
  }
  ExpectSoundCapture(machine);
  ExpectPacketsDecoded(machine);
  EXPECT_EQ(Frames(machine, "q931"), 0U) << "no call on the D channel's signalling";
  const auto teis = machine.Capture().Fields({"lapd.tei"}, "lapd.sapi == 16");
  ASSERT_FALSE(teis.empty());
  for (const Row& row : teis) {
    const int tei = std::stoi(row[0]);
    if (GetParam().tei != 0) {
      EXPECT_EQ(tei, GetParam().tei);
    } else {
      EXPECT_GE(tei, 64) << "an automatic TEI";
      EXPECT_EQ(row, teis.front());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tei, X25OnTheDChannel, ::testing::ValuesIn(TEI_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endtoend
