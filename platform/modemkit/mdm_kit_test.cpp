// Two kits joined through a G.711 sample pipe, as two B channels would join
// them: the line's time is the count of samples it carried, 8,000 a second.
#include "modemkit/mdm_kit.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "kit_memory_test_support.h"
#include "modem/g711_samples.h"
#include "testsupport/row_name.h"

namespace {

// One side's modem adapter and B channel.
struct Side {
  MdmKit* kit = nullptr;
  std::deque<std::pair<UCHAR*, USHORT>> line;  // blocks sent, not yet on the line
  std::vector<UCHAR> toSend;
  // How much of toSend the kit has taken so far; the next write goes on from here.
  std::size_t sent = 0;
  std::vector<UCHAR> received;
  int connected = 0;
  int resumes = 0;
  int queueAnswer = 0;    // what MdmQueueReceivedBlock answers
  bool refuseQueue = false;

  static Side& Of(PVOID context) { return *static_cast<Side*>(context); }
  static void Connected(PVOID context) { ++Of(context).connected; }
  static void Resume(PVOID context) { ++Of(context).resumes; }
  // Keeps the kit's pointer, not a copy, because mdm_TransmitDone recognises a block by its
  // address.
  static USHORT SendBlock(PVOID context, UCHAR* data, USHORT length) {
    Of(context).line.emplace_back(data, length);
    return 0;
  }
  // A refusal must leave received untouched, as the kit will offer the same bytes again.
  static int Queue(PVOID context, const UCHAR* data, ULONG length) {
    Side& side = Of(context);
    if (side.refuseQueue) return -1;
    side.received.insert(side.received.end(), data, data + length);
    return side.queueAnswer;
  }
};

constexpr MdmKitHooks HOOKS{KitMemory::Alloc, KitMemory::Free, Side::Connected, Side::Resume, Side::SendBlock,
                            Side::Queue};

// The shifted term keeps the pattern from repeating every 256 bytes, so a lost or doubled stretch
// shows up. With seed 1, byte 0 is 29 and byte 256 is 31.
std::vector<UCHAR> Pattern(std::size_t n, unsigned seed) {
  std::vector<UCHAR> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<UCHAR>((i * 11 + seed * 29 + (i >> 7)) & 0xFF);
  return bytes;
}

class KitPair : public ::testing::Test {
 protected:
  // The flag is static and would otherwise carry over from a test that set it.
  void SetUp() override { KitMemory::refuse = false; }
  // Both kits must be closed before the check, since an open one still owns its block. A side that
  // was never opened has a null kit.
  void TearDown() override {
    for (Side* side : {&caller, &answerer})
      if (side->kit != nullptr) mdm_Close(side->kit);
    EXPECT_TRUE(KitMemory::blocks.empty()) << "the kits kept memory after close";
  }

  void Open(Side& side, std::initializer_list<std::pair<USHORT, ULONG>> parameters) {
    ASSERT_EQ(mdm_Open(&side.kit, &HOOKS, &side, 1), MDM_OK);
    for (auto [parameter, value] : parameters) ASSERT_EQ(mdm_SetParameter(side.kit, parameter, value), MDM_OK);
  }
  void Start() {
    ASSERT_EQ(mdm_Start(caller.kit, FALSE), MDM_OK);
    ASSERT_EQ(mdm_Start(answerer.kit, TRUE), MDM_OK);
  }

  // One block time (20 ms) of line each way.
  void Step() {
    for (auto [from, to] : {std::pair{&caller, &answerer}, std::pair{&answerer, &caller}}) {
      // Writes only once connected, and goes on from what the kit took last time. The 4096 limit
      // also keeps the length within a USHORT.
      if (from->connected > 0 && from->sent < from->toSend.size())
        from->sent += mdm_Write(from->kit, from->toSend.data() + from->sent,
                                static_cast<USHORT>(std::min<std::size_t>(from->toSend.size() - from->sent, 4096)));
      // With no block waiting, the line carries silence in the law under test, so the receiving
      // kit still gets its 160 samples for this step.
      std::vector<UCHAR> octets(MDM_SAMPLE_BLOCK, sim::modem::G711Silence(law));
      if (!from->line.empty()) {
        auto [data, length] = from->line.front();
        from->line.pop_front();
        // Copied before the confirmation, after which the kit may fill that block again.
        octets.assign(data, data + length);
        ASSERT_EQ(mdm_TransmitDone(from->kit, data, length), MDM_OK);
      }
      ASSERT_EQ(mdm_ReceiveSamples(to->kit, octets.data(), static_cast<USHORT>(octets.size())), MDM_OK);
    }
    ++steps;
  }
  template <typename Done>
  void RunUntil(int seconds, Done done) {
    // A step is 160 samples, 20 ms at 8,000 a second, so 50 steps make a second and a limit of 30
    // seconds is 1,500 steps. Running out of time is no failure here; the checks after the call
    // must notice it.
    for (int limit = steps + seconds * 50; steps < limit && !done();) Step();
  }
  // Counts only, and accepts too many bytes, so that the comparison of contents afterwards reports
  // any surplus.
  bool AllDelivered() const {
    return answerer.received.size() >= caller.toSend.size() && caller.received.size() >= answerer.toSend.size();
  }

  // Must match the kits' coding law parameter, as it decides which octet stands for silence.
  sim::modem::CodingLaw law = sim::modem::CodingLaw::ALaw;
  Side caller, answerer;
  int steps = 0;
};

struct Case {
  std::string name;
  ULONG callerRateCode;
  ULONG answererRateCode;
  ULONG errorCorrection;
  ULONG codingLaw;
  // What both sides must report once connected, not what was asked for.
  ULONG rate;
  ULONG link;
  std::size_t callerBytes, answererBytes;
};

class KitProtocols : public KitPair, public ::testing::WithParamInterface<Case> {};

TEST_P(KitProtocols, ConnectReportRateAndLinkAndCarryBytesBothWaysUnchanged) {
  const Case& c = GetParam();
  law = c.codingLaw == 1 ? sim::modem::CodingLaw::MuLaw : sim::modem::CodingLaw::ALaw;
  Open(caller, {{MDM_PARAM_MAX_RATE, c.callerRateCode}, {MDM_PARAM_ERROR_CORRECTION, c.errorCorrection},
                {MDM_PARAM_CODING_LAW, c.codingLaw}});
  Open(answerer, {{MDM_PARAM_MAX_RATE, c.answererRateCode}, {MDM_PARAM_ERROR_CORRECTION, c.errorCorrection},
                  {MDM_PARAM_CODING_LAW, c.codingLaw}});
  caller.toSend = Pattern(c.callerBytes, 1);
  answerer.toSend = Pattern(c.answererBytes, 2);
  Start();
  // The limit leaves room for the slowest case: 600 bytes at 300 bit/s, ten bits a character, take
  // 20 seconds plus the connection. In the V.23 case 4,096 bytes take about 34 seconds at 1200
  // bit/s but would need 546 at 75, so they must travel in the fast direction.
  RunUntil(120, [&] { return AllDelivered(); });

  EXPECT_EQ(caller.connected, 1);
  EXPECT_EQ(answerer.connected, 1);
  for (Side* side : {&caller, &answerer}) {
    EXPECT_EQ(mdm_GetParameter(side->kit, MDM_PARAM_RATE), c.rate);
    EXPECT_EQ(mdm_GetParameter(side->kit, MDM_PARAM_LINK), c.link);
  }
  EXPECT_EQ(answerer.received, caller.toSend) << "caller to answerer";
  EXPECT_EQ(caller.received, answerer.toSend) << "answerer to caller";
}

// Rate codes: 1 is 300 bit/s, 3 1200, 4 the 1201 that asks for V.23, 5 2400, 25 33600.
INSTANTIATE_TEST_SUITE_P(
    Rates, KitProtocols,
    ::testing::Values(
        Case{"V21 at 300", 1, 1, 0, 0, 300, MDM_LINK_PLAIN, 600, 600},
        Case{"V22 at 1200 with V42", 3, 3, 1, 1, 1200, MDM_LINK_V42, 3000, 3000},
        Case{"V23 1200 forward 75 back", 4, 4, 0, 0, 1200, MDM_LINK_PLAIN, 64, 4096},
        Case{"V22bis at 2400", 5, 5, 0, 1, 2400, MDM_LINK_PLAIN, 6000, 6000},
        Case{"V22bis at 2400 with V42", 5, 5, 1, 0, 2400, MDM_LINK_V42, 6000, 6000},
        Case{"33600 asked negotiates down to V22bis", 25, 25, 1, 0, 2400, MDM_LINK_V42, 1000, 1000},
        Case{"V22bis caller meets a V22 answerer at 1200", 5, 3, 0, 0, 1200, MDM_LINK_PLAIN, 1000, 1000}),
    testsupport::RowName());

class KitHold : public KitPair, public ::testing::WithParamInterface<ULONG> {};

// With V.42 the other modem is held back too; with plain characters the
// kit keeps what arrives meanwhile.
TEST_P(KitHold, HoldsBackReceivedDataUntilTheFlushStepAndLosesNothing) {
  ULONG errorCorrection = GetParam();
  Open(caller, {{MDM_PARAM_MAX_RATE, 5}, {MDM_PARAM_ERROR_CORRECTION, errorCorrection}});
  Open(answerer, {{MDM_PARAM_MAX_RATE, 5}, {MDM_PARAM_ERROR_CORRECTION, errorCorrection}});
  caller.toSend = Pattern(6000, 3);
  Start();
  // Set before any byte can arrive, so the very first piece is taken and starts the hold.
  answerer.queueAnswer = 1;
  RunUntil(30, [&] { return !answerer.received.empty(); });
  std::size_t atHold = answerer.received.size();
  // Lets the line run for five more seconds; the sender goes on writing whenever its kit has room.
  RunUntil(5, [] { return false; });
  EXPECT_EQ(answerer.received.size(), atHold) << "the kit offered data while asked to hold back";
  // Plain characters keep arriving and pile up in the kit. With V.42 the sender has been stopped,
  // so nothing is left waiting.
  EXPECT_EQ(mdm_ReceivedDataWaiting(answerer.kit), errorCorrection == 0);

  answerer.queueAnswer = 0;
  answerer.refuseQueue = true;  // no room yet: the kit keeps what it has
  // Lifts the hold, but the offer is refused with -1. That sets no new hold, so the kit offers
  // again with each later block of samples and needs no second flush.
  mdm_V42ReceiveFlush(answerer.kit);
  RunUntil(2, [] { return false; });
  answerer.refuseQueue = false;
  RunUntil(120, [&] { return answerer.received.size() >= caller.toSend.size(); });
  EXPECT_EQ(answerer.received, caller.toSend);
  // A resume comes only after a write that was not taken whole, so this also shows that the
  // sender's queue had filled.
  EXPECT_GT(caller.resumes, 0) << "the writer was never told to go on";
}

INSTANTIATE_TEST_SUITE_P(Links, KitHold, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<ULONG>& info) {
                           return std::string(info.param == 0 ? "Plain" : "V42");
                         });

TEST_F(KitPair, ReportsCarrierLossToTheOtherSideAndNoConnectWhenNoneCame) {
  Open(caller, {{MDM_PARAM_MAX_RATE, 5}});
  Open(answerer, {{MDM_PARAM_MAX_RATE, 5}});
  EXPECT_EQ(mdm_GetParameter(caller.kit, MDM_PARAM_REASON), MDM_REASON_NO_CONNECT);
  Start();
  RunUntil(30, [&] { return caller.connected > 0 && answerer.connected > 0; });
  mdm_Disconnect(caller.kit);
  // Ends at once if the connection never came, because the reason is then still
  // MDM_REASON_NO_CONNECT, and the next check fails.
  RunUntil(5, [&] { return mdm_GetParameter(answerer.kit, MDM_PARAM_REASON) != MDM_REASON_NORMAL; });
  EXPECT_EQ(mdm_GetParameter(answerer.kit, MDM_PARAM_REASON), MDM_REASON_CARRIER_LOST);
  // The side that hung up keeps the normal reason.
  EXPECT_EQ(mdm_GetParameter(caller.kit, MDM_PARAM_REASON), MDM_REASON_NORMAL);
}

TEST_F(KitPair, RefusesBadParametersAndSettingsAfterTheStart) {
  Open(caller, {});
  struct Bad {
    USHORT parameter;
    ULONG value;
  };
  // The format 0x04 has four data bits and 0xC8 has parity 3. The rate is read only,
  // MDM_PARAM_COUNT is the first number past the array, and 9 lies inside it but names no
  // parameter.
  for (Bad bad : {Bad{MDM_PARAM_MAX_RATE, 0}, Bad{MDM_PARAM_MAX_RATE, 26}, Bad{MDM_PARAM_CHARACTER_FORMAT, 0x04},
                  Bad{MDM_PARAM_CHARACTER_FORMAT, 0xC8}, Bad{MDM_PARAM_CODING_LAW, 2}, Bad{MDM_PARAM_RATE, 2400},
                  Bad{MDM_PARAM_COUNT, 1}, Bad{9, 1}})
    EXPECT_EQ(mdm_SetParameter(caller.kit, bad.parameter, bad.value), MDM_ERR_PARAMETER)
        << "parameter " << bad.parameter << " value " << bad.value;
  // Eight data bits, odd parity and two stop bits, the accepted counterpart to the formats above.
  EXPECT_EQ(mdm_SetParameter(caller.kit, MDM_PARAM_CHARACTER_FORMAT, 0x68), MDM_OK);
  ASSERT_EQ(mdm_Start(caller.kit, FALSE), MDM_OK);
  EXPECT_EQ(mdm_SetParameter(caller.kit, MDM_PARAM_MAX_RATE, 5), MDM_ERR_STATE);
  EXPECT_EQ(mdm_Start(caller.kit, FALSE), MDM_ERR_STATE);
}

TEST_F(KitPair, RefusesAConfirmationForABlockNotSentNext) {
  Open(caller, {});
  ASSERT_EQ(mdm_Start(caller.kit, FALSE), MDM_OK);
  ASSERT_EQ(caller.line.size(), MDM_BLOCKS_IN_FLIGHT);
  auto [second, length] = caller.line[1];
  // The address is that of a block really on its way, but an earlier one is still unconfirmed.
  EXPECT_EQ(mdm_TransmitDone(caller.kit, second, length), MDM_ERR_SAMPLE_PATH);
  auto [first, firstLength] = caller.line[0];
  EXPECT_EQ(mdm_TransmitDone(caller.kit, first, static_cast<USHORT>(firstLength - 1)), MDM_ERR_SAMPLE_PATH);
  // Succeeds only because the two refusals before it left the order of blocks as it was.
  EXPECT_EQ(mdm_TransmitDone(caller.kit, first, firstLength), MDM_OK);
}

TEST_F(KitPair, OpenFailsCleanlyWithoutMemory) {
  KitMemory::refuse = true;
  // Starts as a non-null value so that the null checked below must have been written by mdm_Open.
  MdmKit* kit = reinterpret_cast<MdmKit*>(1);
  EXPECT_EQ(mdm_Open(&kit, &HOOKS, &caller, 1), MDM_ERR_NO_MEMORY);
  EXPECT_EQ(kit, nullptr);
}

TEST_F(KitPair, TakesAllItsMemoryFromTheDriver) {
  Open(caller, {});
  ASSERT_EQ(mdm_Start(caller.kit, FALSE), MDM_OK);
  // Checked after the start, when the modem has been built, so a second request to KitAlloc would
  // show.
  ASSERT_EQ(KitMemory::blocks.size(), 1u);
  // spandsp's V.22bis and V.42 states alone take several kilobytes.
  EXPECT_GT(KitMemory::blocks.begin()->second, 8000u);
}

}  // namespace
