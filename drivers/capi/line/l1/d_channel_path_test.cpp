// The D-channel frame path of layer 1 on a simulated board and line: frames
// the network sends arrive at the users whose address they carry, with the
// status of their reception; frames the users send leave the ISAC's FIFO in
// loads of 32 octets and reach the network intact, repeated whole when the
// chip asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "chips/isac_s.h"
#include "d_channel_receive.h"
#include "d_channel_transmit.h"
#include "l1_state_machine.h"
#include "layer1_line_fixture.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"
#include "testsupport/tshark.h"

namespace l1test {
namespace {

using sim::network::DFrameFault;
using sim::network::DFrameFaultAction;
using sim::network::FaultDirection;

// A UI command of the network on a SAPI no one else uses, to the group TEI,
// with `length` octets in all.
constexpr UCHAR SAPI = 12;
std::vector<UCHAR> NetworkFrame(std::size_t length) {
  std::vector<UCHAR> frame(length);
  std::iota(frame.begin(), frame.end(), UCHAR{0x40});
  frame[0] = SAPI << 2 | 0x02;  // command from the network
  if (length > 1) frame[1] = 127 << 1 | 1;
  if (length > 2) frame[2] = 0x03;
  return frame;
}

// A UI command of the terminal on the same SAPI, split as a link hands it
// over: address and control as the header, the rest as data.
struct TerminalFrame {
  std::vector<UCHAR> header{SAPI << 2, 127 << 1 | 1, 0x03};
  std::vector<UCHAR> data;
  std::vector<UCHAR> Whole() const {
    std::vector<UCHAR> whole = header;
    whole.insert(whole.end(), data.begin(), data.end());
    return whole;
  }
};
TerminalFrame OfLength(std::size_t length) {
  TerminalFrame frame;
  frame.data.resize(length - frame.header.size());
  std::iota(frame.data.begin(), frame.data.end(), UCHAR{0x80});
  return frame;
}

std::vector<std::string> Only(const std::vector<std::string>& writes, std::initializer_list<const char*> kept) {
  std::vector<std::string> out;
  for (const std::string& w : writes)
    if (std::find(kept.begin(), kept.end(), w) != kept.end()) out.push_back(w);
  return out;
}

// An activated layer 1 with a user on SAPI 12, one that takes every frame,
// one on SAPI 0 that takes none of these, and the trace user.
class DChannelPath : public ::testing::Test {
 protected:
  explicit DChannelPath(LineOptions options = {}) : l1(IndexPortBoard(), options) {}
  void SetUp() override {
    sapiUser = l1.AddUser(LinkAddress{0, SAPI, 127});
    anyUser = l1.AddUser(LinkAddress{0, 0xFFFF, 0xFFFF});
    otherUser = l1.AddUser(LinkAddress{0, 0, 0xFFFF});
    trace = l1.AddTraceUser();
    l1.Activate();
    l1.Run(Layer1Line::SETTLE_MS);
    ASSERT_EQ(l1.layer1().state, L1_STATE_ACTIVATED);
    TestLayerUsers::Clear();
    CommandLog::Take();
  }
  void FromNetwork(const std::vector<UCHAR>& frame, std::optional<DFrameFaultAction> fault = std::nullopt) {
    if (fault) l1.port().ArmFault(DFrameFault{FaultDirection::ToTerminal, {}, *fault, 0});
    l1.port().SendFrame(frame);
    l1.Run(500);
  }
  void Send(const TerminalFrame& frame, USHORT priority = 0) {
    l1.Send(sapiUser, frame.header, frame.data, priority);
    l1.Run(500);
  }

  Layer1Line l1;
  USHORT sapiUser = 0, anyUser = 0, otherUser = 0, trace = 0;
};

struct ReceiveCase {
  const char* name;
  std::size_t length;
  std::optional<DFrameFaultAction> fault;
  USHORT status;
  std::size_t delivered;  // octets the users get
};
void PrintTo(const ReceiveCase& row, std::ostream* out) { *out << row.name; }

const ReceiveCase kReceiveCases[] = {
    {"ThreeOctets", 3, std::nullopt, 0, 3},
    {"OneFifoBlock", 32, std::nullopt, 0, 32},
    {"OneBlockAndAnOctet", 33, std::nullopt, 0, 33},
    {"TheLongestWholeFrame", 259, std::nullopt, 0, 259},
    // Cut at the blocks read so far; the receiver drops the rest.
    {"OneOctetTooLong", 260, std::nullopt, D_RX_TOO_LONG, 256},
    {"FarTooLong", 400, std::nullopt, D_RX_TOO_LONG, 256},
    {"BadFcs", 20, DFrameFaultAction::BadFcs, D_RX_CRC_ERROR, 20},
    {"DataOverflow", 20, DFrameFaultAction::DataOverflow, D_RX_OVERFLOW, 20},
    // An abort leaves no valid count: only the full blocks were read.
    {"AbortedAfterABlock", 40, DFrameFaultAction::Abort, D_RX_ABORTED | D_RX_CRC_ERROR, 32},
};

class DChannelReceive : public DChannelPath, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(DChannelReceive, ReachesTheMatchingUsersWithItsStatus) {
  const ReceiveCase& c = GetParam();
  const std::vector<UCHAR> frame = NetworkFrame(c.length);
  FromNetwork(frame, c.fault);
  const std::vector<UCHAR> expected(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(c.delivered));
  for (USHORT user : {sapiUser, anyUser}) {
    const std::vector<Heard> heard = TestLayerUsers::Of(user, L1_FRAME_IND);
    ASSERT_EQ(heard.size(), 1u) << "user " << user;
    EXPECT_EQ(heard[0].status, c.status) << "user " << user;
    EXPECT_EQ(testsupport::Hex(heard[0].octets), testsupport::Hex(expected)) << "user " << user;
    EXPECT_EQ(heard[0].data, l1.layer1Id) << "the copy's source";
  }
  EXPECT_TRUE(TestLayerUsers::Of(otherUser, L1_FRAME_IND).empty()) << "a frame of SAPI 12 reached the SAPI 0 user";
  const std::vector<Heard> traced = TestLayerUsers::Of(trace, L1_TRACE_IND);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].traceKind, L1_TRACE_FRAME);
  EXPECT_EQ(traced[0].traceFlags, L1_TRACE_RECEIVED);
  EXPECT_EQ(testsupport::Hex(traced[0].octets), testsupport::Hex(expected));
  EXPECT_EQ(l1.Shutdown(), 0u) << "stack-pool blocks left at unload";
}

INSTANTIATE_TEST_SUITE_P(Frames, DChannelReceive, ::testing::ValuesIn(kReceiveCases), testsupport::RowName());

TEST_F(DChannelPath, AFrameLostToAReceiveFifoOverflowCostsThatFrameOnly) {
  FromNetwork(NetworkFrame(20), DFrameFaultAction::FrameOverflow);
  EXPECT_TRUE(TestLayerUsers::Of(sapiUser, L1_FRAME_IND).empty());
  const std::vector<UCHAR> next = NetworkFrame(40);
  FromNetwork(next);
  const std::vector<Heard> heard = TestLayerUsers::Of(sapiUser, L1_FRAME_IND);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].status, 0);
  EXPECT_EQ(testsupport::Hex(heard[0].octets), testsupport::Hex(next));
  EXPECT_EQ(l1.Shutdown(), 0u);
}

struct TransmitCase {
  const char* name;
  std::size_t headerLength;
  std::size_t dataLength;
  std::vector<std::string> loads;  // the transmit commands, in order
};
void PrintTo(const TransmitCase& row, std::ostream* out) { *out << row.name; }

const TransmitCase kTransmitCases[] = {
    {"HeaderOnly", 3, 0, {"C0A"}},
    {"OneLoad", 3, 29, {"C0A"}},
    {"SixtyFourOctets", 3, 61, {"C08", "C0A"}},
    // The first data share the first load with the header.
    {"FourAndSixty", 4, 60, {"C08", "C0A"}},
    {"ThreeLoads", 4, 90, {"C08", "C08", "C0A"}},
    {"DataOnly", 0, 40, {"C08", "C0A"}},
};

class DChannelTransmit : public DChannelPath, public ::testing::WithParamInterface<TransmitCase> {};

TEST_P(DChannelTransmit, GoesOutInLoadsOf32AndReachesTheNetworkWhole) {
  const TransmitCase& c = GetParam();
  std::vector<UCHAR> whole(c.headerLength + c.dataLength);
  std::iota(whole.begin(), whole.end(), UCHAR{0x10});
  whole[0] = SAPI << 2;
  TerminalFrame frame;
  frame.header.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.headerLength));
  frame.data.assign(whole.begin() + static_cast<std::ptrdiff_t>(c.headerLength), whole.end());
  Send(frame);
  const std::vector<std::string> writes = CommandLog::Take();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), "I23") << "AR8 before a frame of priority class 1";
  EXPECT_EQ(Only(writes, {"C08", "C0A"}), c.loads);
  ASSERT_EQ(l1.watch.received.size(), 1u);
  EXPECT_EQ(testsupport::Hex(l1.watch.received[0]), testsupport::Hex(whole));
  const std::vector<Heard> traced = TestLayerUsers::Of(trace, L1_TRACE_IND);
  ASSERT_EQ(traced.size(), 1u) << "traced once its last load was confirmed";
  EXPECT_EQ(traced[0].traceFlags, L1_TRACE_SENT);
  EXPECT_EQ(testsupport::Hex(traced[0].octets), testsupport::Hex(whole));
  for (USHORT user : {sapiUser, anyUser, otherUser}) {
    EXPECT_EQ(TestLayerUsers::Of(user, L1_QUEUE_EMPTY_IND).size(), 1u) << "user " << user;
  }
  EXPECT_EQ(l1.layer1().queueHead, nullptr);
  EXPECT_EQ(l1.Shutdown(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Frames, DChannelTransmit, ::testing::ValuesIn(kTransmitCases), testsupport::RowName());

TEST_F(DChannelPath, APriorityClass2FrameIsPrecededByAr10) {
  Send(OfLength(10), 1);
  const std::vector<std::string> writes = CommandLog::Take();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), "I27");
  EXPECT_EQ(l1.watch.received.size(), 1u);
}

TEST_F(DChannelPath, FramesGoOutInTheOrderTheyWereQueued) {
  const TerminalFrame first = OfLength(70), second = OfLength(5), third = OfLength(33);
  for (const TerminalFrame* frame : {&first, &second, &third}) l1.Send(sapiUser, frame->header, frame->data);
  l1.Run(500);
  ASSERT_EQ(l1.watch.received.size(), 3u);
  EXPECT_EQ(l1.watch.received[0], first.Whole());
  EXPECT_EQ(l1.watch.received[1], second.Whole());
  EXPECT_EQ(l1.watch.received[2], third.Whole());
  EXPECT_EQ(l1.Shutdown(), 0u);
}

// The chip's repeat request (a collision at the frame's end) and its
// underrun both send the frame again from its first octet.
enum class ChipFault { Collision, Underrun };
struct RepeatCase {
  const char* name;
  ChipFault fault;
  std::vector<std::string> commands;
};
void PrintTo(const RepeatCase& row, std::ostream* out) { *out << row.name; }

const RepeatCase kRepeatCases[] = {
    {"Collision", ChipFault::Collision, {"I23", "C08", "C0A", "I23", "C08", "C0A"}},
    {"Underrun", ChipFault::Underrun, {"I23", "C08", "C0A", "C01", "I23", "C08", "C0A"}},
};

class DChannelRepeat : public DChannelPath, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(DChannelRepeat, SendsTheWholeFrameAgain) {
  l1.WithIsac([&](sim::IsacS& isac) {
    if (GetParam().fault == ChipFault::Collision) isac.InjectCollision();
    else isac.InjectTransmitUnderrun();
  });
  const TerminalFrame frame = OfLength(64);
  Send(frame);
  EXPECT_EQ(Only(CommandLog::Take(), {"I23", "C08", "C0A", "C01"}), GetParam().commands);
  ASSERT_EQ(l1.watch.received.size(), 1u) << "the network got the frame more or less than once";
  EXPECT_EQ(testsupport::Hex(l1.watch.received[0]), testsupport::Hex(frame.Whole()));
  EXPECT_EQ(TestLayerUsers::Of(trace, L1_TRACE_IND).size(), 1u) << "traced once, when it went out";
  EXPECT_EQ(l1.Shutdown(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ChipFaults, DChannelRepeat, ::testing::ValuesIn(kRepeatCases), testsupport::RowName());

// A chip reset of the activation machine resets the transmitter too: the
// frame half in the chip is gone, and it starts again from its first octet
// rather than send its rest as a frame of its own.
TEST_F(DChannelPath, AChipResetInTheMiddleOfAFrameStartsItAgain) {
  const TerminalFrame frame = OfLength(200);
  l1.Send(sapiUser, frame.header, frame.data);
  l1.Run(30);
  ASSERT_GT(l1.layer1().dataSent, 0) << "the frame had not started";
  ASSERT_NE(l1.layer1().current, nullptr) << "the frame was already out";
  l1.Post(L1_CHIP_EVENT, L1_EVENT_AR);
  ASSERT_EQ(l1.layer1().state, L1_STATE_NETWORK_REQUEST);
  l1.Run(500);
  ASSERT_EQ(l1.watch.received.size(), 1u) << "a part of the frame went out on its own";
  EXPECT_EQ(testsupport::Hex(l1.watch.received[0]), testsupport::Hex(frame.Whole()));
  EXPECT_EQ(l1.Shutdown(), 0u);
}

TEST_F(DChannelPath, DiscardingALinkDropsItsFramesAndTellsEveryUser) {
  const USHORT otherLink = otherUser;
  // Three frames in the queue: the first is being sent.
  l1.Send(sapiUser, OfLength(200).header, OfLength(200).data);
  l1.Send(otherLink, OfLength(10).header, OfLength(10).data);
  l1.Send(sapiUser, OfLength(20).header, OfLength(20).data);
  l1.Run(20);
  TestLayerUsers::Clear();
  l1.Post(L1_DISCARD_LINK, sapiUser);
  l1.Run(500);
  ASSERT_EQ(l1.watch.received.size(), 1u);
  EXPECT_EQ(l1.watch.received[0], OfLength(10).Whole()) << "the other link's frame went out next";
  // Both discarded frames are traced as sent, then the other link's.
  EXPECT_EQ(TestLayerUsers::Of(trace, L1_TRACE_IND).size(), 3u);
  for (USHORT user : {sapiUser, anyUser, otherUser}) {
    EXPECT_EQ(TestLayerUsers::Of(user, L1_QUEUE_EMPTY_IND).size(), 2u) << "user " << user;
  }
  EXPECT_EQ(l1.Shutdown(), 0u);
}

TEST(DChannelQueue, FramesWaitWhileLayer1IsDownAndAreFreedAtUnload) {
  Layer1Line l1(IndexPortBoard());
  const USHORT user = l1.AddUser();
  l1.Send(user, OfLength(40).header, OfLength(40).data);
  l1.Send(user, OfLength(3).header, {});
  l1.Run(Layer1Line::SETTLE_MS);
  EXPECT_NE(l1.layer1().queueHead, nullptr);
  EXPECT_EQ(l1.layer1().current, nullptr);
  EXPECT_TRUE(l1.watch.received.empty());
  EXPECT_EQ(l1.Shutdown(), 0u) << "the queued frames stayed in the stack pool";
}

class CapturedPath : public DChannelPath {
 protected:
  CapturedPath() : DChannelPath(LineOptions{.capture = true}) {}
};

TEST_F(CapturedPath, TheRunsCaptureDecodesWithoutAMalformedFrame) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  for (std::size_t length : {3, 32, 33, 259}) FromNetwork(NetworkFrame(length));
  FromNetwork(NetworkFrame(20), DFrameFaultAction::BadFcs);
  for (std::size_t length : {3, 64, 120}) Send(OfLength(length));
  l1.WithIsac([](sim::IsacS& isac) { isac.InjectCollision(); });
  Send(OfLength(64));
  EXPECT_EQ(l1.Shutdown(), 0u);
  EXPECT_TRUE(l1.captureFile().Problems().empty()) << l1.captureFile().Problems().front();
  const auto rows = l1.captureFile().Fields({"frame.len", "lapd.sapi"});
  ASSERT_EQ(rows.size(), 9u);
  for (const auto& row : rows) EXPECT_EQ(row[1], "12");
}

// One code path for all boards: each wiring activates, sends and receives.
class EveryBoard : public ::testing::TestWithParam<hwtest::BoardCase> {};

TEST_P(EveryBoard, ActivatesSendsAndReceives) {
  Layer1Line l1(GetParam());
  const USHORT user = l1.AddUser(LinkAddress{0, SAPI, 127});
  l1.Activate();
  l1.Run(Layer1Line::SETTLE_MS);
  ASSERT_EQ(l1.layer1().state, L1_STATE_ACTIVATED);
  const TerminalFrame sent = OfLength(64);
  l1.Send(user, sent.header, sent.data);
  const std::vector<UCHAR> frame = NetworkFrame(70);
  l1.port().SendFrame(frame);
  l1.Run(500);
  ASSERT_EQ(l1.watch.received.size(), 1u);
  EXPECT_EQ(testsupport::Hex(l1.watch.received[0]), testsupport::Hex(sent.Whole()));
  const std::vector<Heard> heard = TestLayerUsers::Of(user, L1_FRAME_IND);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].status, 0);
  EXPECT_EQ(testsupport::Hex(heard[0].octets), testsupport::Hex(frame));
  EXPECT_EQ(l1.Shutdown(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Boards, EveryBoard, ::testing::ValuesIn(hwtest::kBoards), testsupport::RowName());

}  // namespace
}  // namespace l1test
