// X.25 over X.75 (B3 2) against a DTE the test plays: the far end of a
// self-call runs B3 transparent over X.75, so every packet the layer sends
// reaches the test as one DATA_B3_IND and every packet the test writes goes
// out as one I frame. The far end brings layer 2 up; the layer then waits
// for its restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "b3_self_call.h"
#include "end_to_end_support.h"

namespace endtoend {
namespace {

using Packet = std::vector<std::uint8_t>;

constexpr std::uint8_t GFI = 0x10;  // modulus 8
constexpr std::uint8_t D_BIT = 0x40;
constexpr std::uint8_t Q_BIT = 0x80;
constexpr std::uint8_t LCN = 1;  // the first two-way channel of the default range 1 to 4
constexpr std::uint8_t PVC_LCN = 3;

const Packet RESTART_REQUEST{GFI, 0, 0xFB, 0, 0};
const Packet RESTART_CONFIRMATION{GFI, 0, 0xFF};
// For an empty NCPI: no addresses, no facilities.
const Packet CALL_REQUEST{GFI, LCN, 0x0B, 0, 0};
const Packet CALL_CONNECTED{GFI, LCN, 0x0F};
const Packet CLEAR_REQUEST{GFI, LCN, 0x13, 0, 0};
const Packet CLEAR_CONFIRMATION{GFI, LCN, 0x17};
const Packet RESET_REQUEST{GFI, LCN, 0x1B, 0, 0};
const Packet RESET_CONFIRMATION{GFI, LCN, 0x1F};

// A data packet on LCN 1 with P(R) and P(S) of modulus 8.
Packet Data(std::uint8_t pr, std::uint8_t ps, std::uint8_t gfiBits, const std::string& text) {
  Packet packet(3 + text.size());
  packet[0] = static_cast<std::uint8_t>(GFI | gfiBits);
  packet[1] = LCN;
  packet[2] = static_cast<std::uint8_t>(pr << 5 | ps << 1);
  std::copy(text.begin(), text.end(), packet.begin() + 3);
  return packet;
}

Packet Supervisory(std::uint8_t type, std::uint8_t pr) { return {GFI, LCN, static_cast<std::uint8_t>(pr << 5 | type)}; }
constexpr std::uint8_t RR = 0x01;
constexpr std::uint8_t RNR = 0x05;

bool IsFlowControl(const Packet& packet) {
  return packet.size() == 3 && ((packet[2] & 0x1F) == RR || (packet[2] & 0x1F) == RNR);
}

class PlayedDte : public EndToEndCalls {
 protected:
  PlayedDte()
      : machine_(LapbCaptured()), x25_(std::make_unique<Caller>("x25")), dte_(std::make_unique<Caller>("dte")) {}

  // Layer 2 up from the DTE's side, the DTE's restart confirmed.
  bool Restarted() {
    dteNcci_ = CallerB3Up(*dte_, *x25_, 0, 2);
    if (dteNcci_ == 0) return false;
    x25Plci_ = x25_->plci;
    Send(RESTART_REQUEST);
    return Next() == RESTART_CONFIRMATION;
  }

  // CONNECT_B3_REQ with `ncpi`, confirmed with info 0; the NCCI.
  std::uint32_t RequestCall(const CapiBytes& ncpi) {
    x25_->Put(CapiMessage(CAPI_CONNECT_B3_REQ).Dword(x25Plci_).Struct(ncpi));
    const std::optional<CapiBytes> conf = x25_->Next(CAPI_CONNECT_B3_CONF, 5 * SECOND);
    if (!conf) return 0;
    EXPECT_EQ(CapiWord(*conf, 12), 0);
    return CapiDword(*conf, 8);
  }

  // A virtual call on LCN 1 from the layer, connected by the DTE.
  bool Connected() {
    if (!Restarted() || (x25Ncci_ = RequestCall({})) == 0) return false;
    if (Next() != CALL_REQUEST) return false;
    Send(CALL_CONNECTED);
    if (!x25_->Until(CAPI_CONNECT_B3_ACTIVE_IND, 5 * SECOND)) return false;
    x25_->Put(CapiMessage(CAPI_CONNECT_B3_ACTIVE_RESP).Dword(x25Ncci_));
    return true;
  }

  // The next packet the layer sent other than RR and RNR; empty when none came.
  Packet Next(std::int64_t within = 5 * SECOND) {
    for (;;) {
      const std::optional<CapiBytes> indication = dte_->Until(CAPI_DATA_B3_IND, within);
      if (!indication) return {};
      const Packet packet = DataOf(*indication);
      dte_->Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(dteNcci_).Word(CapiWord(*indication, CAPI_DATA_B3_DATA_HANDLE)));
      if (!IsFlowControl(packet)) return packet;
    }
  }

  // No packet but RR or RNR from the layer while virtual time moves on by `during`.
  void ExpectNoPacket(std::int64_t during) {
    machine_.Run(during);
    while (const std::optional<CapiBytes> message = dte_->NextAny(0)) {
      if (CapiWord(*message, CAPI_MSG_COMMAND) != CAPI_DATA_B3_IND) continue;
      const Packet packet = DataOf(*message);
      dte_->Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(dteNcci_).Word(CapiWord(*message, CAPI_DATA_B3_DATA_HANDLE)));
      EXPECT_TRUE(IsFlowControl(packet)) << "packet type " << int{packet.size() > 2 ? packet[2] : 0};
    }
  }

  void Send(const Packet& packet) { dte_->Put(Block(dteNcci_, packet, 0)); }
  void SendFromX25(const std::string& text, std::uint16_t flags = 0) {
    x25_->Put(Block(x25Ncci_, Packet(text.begin(), text.end()), flags));
  }

  // The applications gone, the machine shut down: its capture sound, every
  // I frame an X.25 packet.
  void ExpectSoundEnd() {
    x25_.reset();
    dte_.reset();
    ExpectSoundCapture(machine_);
    for (const Row& row : machine_.Capture().Fields({"x25.type", "_ws.malformed"}, "lapb.control.ftype == 0")) {
      EXPECT_FALSE(row[0].empty()) << "an I frame without an X.25 packet";
      EXPECT_EQ(row[1], "");
    }
  }

  BootedMachine machine_;
  std::unique_ptr<Caller> x25_;
  std::unique_ptr<Caller> dte_;
  std::uint32_t x25Plci_ = 0;
  std::uint32_t x25Ncci_ = 0;
  std::uint32_t dteNcci_ = 0;

 private:
  // DATA_B3_REQ of `bytes` from a buffer that lives as long as the test.
  CapiMessage Block(std::uint32_t ncci, const Packet& bytes, std::uint16_t flags) {
    buffers_.push_back(std::make_unique<LowBuffer>(std::max<std::size_t>(bytes.size(), 1)));
    std::copy(bytes.begin(), bytes.end(), buffers_.back()->data());
    return CapiMessage(CAPI_DATA_B3_REQ)
        .Dword(ncci)
        .Dword(buffers_.back()->Address())
        .Word(static_cast<std::uint16_t>(bytes.size()))
        .Word(static_cast<std::uint16_t>(buffers_.size()))
        .Word(flags);
  }

  std::vector<std::unique_ptr<LowBuffer>> buffers_;
};

struct CallCase {
  const char* name;
  CapiBytes ncpi;
  Packet callRequest;
};

// The CALL REQUEST of an empty NCPI, and of one without addresses and
// facilities whose flags ask for the D bit.
const CallCase CALL_CASES[] = {
    {"EmptyNcpi", {}, {GFI, LCN, 0x0B, 0x00, 0x00}},
    {"DBitAsked", {0x01, 0, 0, 0x00, 0x00}, {GFI | D_BIT, LCN, 0x0B, 0x00, 0x00}},
};

class PlayedDteCalls : public PlayedDte, public ::testing::WithParamInterface<CallCase> {};

TEST_P(PlayedDteCalls, TheLayerCallsOnceThePeersRestartIsConfirmed) {
  ASSERT_TRUE(Restarted());
  x25Ncci_ = RequestCall(GetParam().ncpi);
  ASSERT_NE(x25Ncci_, 0u);
  EXPECT_EQ(Next(), GetParam().callRequest);
  Send(CALL_CONNECTED);
  ASSERT_TRUE(x25_->Until(CAPI_CONNECT_B3_ACTIVE_IND, 5 * SECOND));
  x25_->Put(CapiMessage(CAPI_CONNECT_B3_ACTIVE_RESP).Dword(x25Ncci_));
  ExpectSoundEnd();
  EXPECT_EQ(Frames(machine_, "x25.type == 0xfb"), 2u) << "the DTE's RESTART REQUEST, on either B channel";
  EXPECT_EQ(Frames(machine_, "x25.type == 0xff"), 2u) << "the layer's RESTART CONFIRMATION";
}

INSTANTIATE_TEST_SUITE_P(X25, PlayedDteCalls, ::testing::ValuesIn(CALL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// An unexpected RESTART CONFIRMATION makes the layer restart; the DTE's own
// RESTART REQUEST crossing it completes both restarts, and neither side
// confirms the other's.
TEST_F(PlayedDte, ARestartCollisionCompletesTheRestartWithoutConfirmation) {
  ASSERT_TRUE(Restarted());
  Send(RESTART_CONFIRMATION);
  EXPECT_EQ(Next(), RESTART_REQUEST);
  Send(RESTART_REQUEST);
  x25Ncci_ = RequestCall({});
  ASSERT_NE(x25Ncci_, 0u);
  EXPECT_EQ(Next(), CALL_REQUEST) << "the colliding restart confirmed";
  ExpectSoundEnd();
  // Each packet is seen on either B channel of the self-call.
  EXPECT_EQ(Frames(machine_, "x25.type == 0xfb"), 6u) << "the DTE's two RESTART REQUESTs and the layer's";
  EXPECT_EQ(Frames(machine_, "x25.type == 0xff"), 4u) << "the layer's confirmation of the first and the DTE's";
}

TEST_F(PlayedDte, TheDBitGoesBothWaysWithTheQBit) {
  ASSERT_TRUE(Connected());
  SendFromX25("to", D_FLAG);
  EXPECT_EQ(Next(), Data(0, 0, D_BIT, "to"));
  Send(Data(1, 0, Q_BIT | D_BIT, "from"));
  const std::optional<CapiBytes> indication = x25_->Until(CAPI_DATA_B3_IND, 5 * SECOND);
  ASSERT_TRUE(indication);
  EXPECT_EQ(CapiWord(*indication, CAPI_DATA_B3_FLAGS), Q_FLAG | D_FLAG);
  EXPECT_EQ(DataOf(*indication), (Packet{'f', 'r', 'o', 'm'}));
  x25_->Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(x25Ncci_).Word(CapiWord(*indication, CAPI_DATA_B3_DATA_HANDLE)));
  ExpectSoundEnd();
  EXPECT_EQ(Frames(machine_, "x25.d == 1 && x25.q == 0"), 2u) << "the layer's data packet with D";
  EXPECT_EQ(Frames(machine_, "x25.d == 1 && x25.q == 1"), 2u) << "the DTE's data packet with Q and D";
}

// Window 2: a third block waits for the DTE's acknowledgement, and RNR holds
// it back even when the acknowledgement opens the window; RR lets it go.
TEST_F(PlayedDte, TheSendWindowOfTwoWaitsForRrAndStopsOnRnr) {
  ASSERT_TRUE(Connected());
  for (const char* text : {"a", "b", "c"}) SendFromX25(text);
  EXPECT_EQ(Next(), Data(0, 0, 0, "a"));
  EXPECT_EQ(Next(), Data(0, 1, 0, "b"));
  ExpectNoPacket(2 * SECOND);
  Send(Supervisory(RNR, 1));
  ExpectNoPacket(2 * SECOND);
  Send(Supervisory(RR, 2));
  EXPECT_EQ(Next(), Data(0, 2, 0, "c"));
  ExpectSoundEnd();
}

// The last call cleared: the layer releases layer 2 (the DTE's B3
// connection ends with it) and the application hears DISCONNECT_B3_IND.
TEST_F(PlayedDte, TheLastClearReleasesLayerTwo) {
  ASSERT_TRUE(Connected());
  x25_->Put(CapiMessage(CAPI_DISCONNECT_B3_REQ).Dword(x25Ncci_).Empty(1));
  x25_->Expect(CAPI_DISCONNECT_B3_CONF, 0);
  EXPECT_EQ(Next(), CLEAR_REQUEST);
  Send(CLEAR_CONFIRMATION);
  const std::optional<CapiBytes> end = x25_->Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND);
  ASSERT_TRUE(end);
  // NCPI: cause 0 with bit 7 set, diagnostic 0.
  EXPECT_EQ(CapiBytes(end->begin() + 14, end->end()), (CapiBytes{5, 0, 0, 0, 0x80, 0}));
  EXPECT_TRUE(dte_->Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND)) << "layer 2 not released";
  ExpectSoundEnd();
  EXPECT_GE(Frames(machine_, "lapb.control.u_modifier_cmd == 0x10"), 1u) << "no DISC";
}

// A PVC connects and ends without a packet and carries data on its LCN.
TEST_F(PlayedDte, APermanentVirtualCircuitCarriesDataWithoutCallSetUp) {
  ASSERT_TRUE(Restarted());
  x25Ncci_ = RequestCall({0, 0, PVC_LCN, 0, 0});
  ASSERT_NE(x25Ncci_, 0u);
  ASSERT_TRUE(x25_->Next(CAPI_CONNECT_B3_ACTIVE_IND, 5 * SECOND));
  x25_->Put(CapiMessage(CAPI_CONNECT_B3_ACTIVE_RESP).Dword(x25Ncci_));
  SendFromX25("pvc");
  EXPECT_EQ(Next(), (Packet{GFI, PVC_LCN, 0x00, 'p', 'v', 'c'}));
  Send({GFI, PVC_LCN, 0x20, 'o', 'k'});
  const std::optional<CapiBytes> indication = x25_->Until(CAPI_DATA_B3_IND, 5 * SECOND);
  ASSERT_TRUE(indication);
  EXPECT_EQ(DataOf(*indication), (Packet{'o', 'k'}));
  x25_->Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(x25Ncci_).Word(CapiWord(*indication, CAPI_DATA_B3_DATA_HANDLE)));
  x25_->Put(CapiMessage(CAPI_DISCONNECT_B3_REQ).Dword(x25Ncci_).Empty(1));
  x25_->Expect(CAPI_DISCONNECT_B3_CONF, 0);
  EXPECT_TRUE(x25_->Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND));
  ExpectNoPacket(2 * SECOND);
  ExpectSoundEnd();
  EXPECT_EQ(Frames(machine_, "x25.type == 0x0b || x25.type == 0x13"), 0u) << "no call set-up or clearing";
}

// T21, T22 and T23 against a DTE that stays silent, in virtual time: the
// packet that started the timer goes again (T22, T23) or the call is cleared
// (T21) when it runs out, not sooner; the DTE's late answer then ends it.
struct TimerCase {
  const char* name;
  std::uint16_t request;  // the CAPI request that starts it on the connected call; 0: the call request
  Packet started;         // the packet that starts it
  std::int64_t period;
  Packet expired;         // what the layer sends when it runs out
  Packet answer;          // the DTE's answer to that
  std::uint16_t outcome;  // what the application hears of the answer
};

const TimerCase TIMER_CASES[] = {
    {"T21ClearsTheUnansweredCall", 0, CALL_REQUEST, 200 * SECOND, CLEAR_REQUEST, CLEAR_CONFIRMATION,
     CAPI_DISCONNECT_B3_IND},
    {"T22RepeatsTheReset", CAPI_RESET_B3_REQ, RESET_REQUEST, 180 * SECOND, RESET_REQUEST, RESET_CONFIRMATION,
     CAPI_RESET_B3_IND},
    {"T23RepeatsTheClear", CAPI_DISCONNECT_B3_REQ, CLEAR_REQUEST, 180 * SECOND, CLEAR_REQUEST, CLEAR_CONFIRMATION,
     CAPI_DISCONNECT_B3_IND},
};

class PlayedDteTimers : public PlayedDte, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(PlayedDteTimers, TheTimerRunsOutAgainstASilentPeer) {
  const TimerCase& timer = GetParam();
  constexpr std::int64_t MARGIN = 2 * SECOND;
  if (timer.request == 0) {
    ASSERT_TRUE(Restarted());
    x25Ncci_ = RequestCall({});
    ASSERT_NE(x25Ncci_, 0u);
  } else {
    ASSERT_TRUE(Connected());
    x25_->Put(CapiMessage(timer.request).Dword(x25Ncci_).Empty(1));
  }
  EXPECT_EQ(Next(), timer.started);
  ExpectNoPacket(timer.period - MARGIN);
  EXPECT_EQ(Next(2 * MARGIN), timer.expired);
  Send(timer.answer);
  EXPECT_TRUE(x25_->Until(timer.outcome, 5 * SECOND));
  ExpectSoundEnd();
}

INSTANTIATE_TEST_SUITE_P(X25, PlayedDteTimers, ::testing::ValuesIn(TIMER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endtoend
