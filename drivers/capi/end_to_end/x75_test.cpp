// X.75 (B2 0) connections end to end: a self-call between two CAPI
// applications through capi2032, LAPB over the HSCX model on both B
// channels, the B-channel frames read back from the capture by tshark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "b3_self_call.h"
#include "end_to_end_support.h"
#include "lapb_capture.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "network/capture_types.h"
#include "network/fault_rules.h"
#include "network/line_port.h"
#include "testsupport/hex.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/tshark.h"

namespace {

using namespace endtoend;
using testsupport::BootedMachine;
using testsupport::CapiMessage;
// The release reason of a link whose peer stopped answering.
constexpr std::uint16_t LINK_LOST = 0x3302;

// The line with its B-channel frames captured as LAPB.
struct X75Case {
  // It becomes the suffix of the test's name through the generator at the end, so it must be
  // unique and made of letters and digits.
  const char* name;
  // 8 or 128. It selects the set-up frame (SABM or SABME), how tshark has to decode the capture,
  // and where N(S) wraps.
  std::uint8_t modulus;
  std::uint8_t window;
};

// The B2 configuration is link address A (0x03), link address B (0x01), modulus, window and an
// empty last structure. Both ends of a self-call get the same one.
CapiBytes X75(const X75Case& c) { return BProtocol(0, 0, 0, {}, {0x03, 0x01, c.modulus, c.window, 0}); }

class X75Connections : public ::testing::TestWithParam<X75Case> {
 protected:
  // Every check on the frames needs tshark to decode the capture. A skip in SetUp keeps the test
  // body from running at all.
  void SetUp() override {
    if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  }
};

// `count` blocks of different lengths from one side, each taken and
// answered by the other as it comes, each confirmed in order.
std::vector<std::vector<std::uint8_t>> SendBlocks(testsupport::CapiCaller& from, std::uint32_t fromNcci,
                                                  testsupport::CapiCaller& to, std::uint32_t toNcci, LowBuffer& buffer,
                                                  std::uint16_t count, std::uint8_t seed) {
  // Returned even when the exchange breaks off early, so the caller compares the capture with all
  // that was put, not only with what arrived.
  std::vector<std::vector<std::uint8_t>> sent;
  std::uint32_t offset = 0;
  for (std::uint16_t n = 0; n < count; ++n) {
    // The remainder is taken before the 1 is added, so no block is empty: the lengths run 1, 98,
    // 195, 292, 89, 186, 283 for seven blocks. That is 1144 octets in all, which must fit in
    // `buffer`.
    const auto length = static_cast<std::uint16_t>(1 + n * 97 % 300);
    std::vector<std::uint8_t> block(length);
    // The seed tells the two directions apart and n * 31 tells neighbouring blocks apart, so a
    // block that is swapped, repeated or looped back does not compare equal.
    for (std::uint16_t i = 0; i < length; ++i) block[i] = static_cast<std::uint8_t>(seed + n * 31 + i * 7);
    // Each block has its own place in the buffer because all of them are outstanding at once. None
    // may be overwritten before its confirmation.
    std::copy(block.begin(), block.end(), buffer.data() + offset);
    CapiBytes request = DataB3Req(fromNcci, buffer, length, static_cast<std::uint16_t>(n + 1));
    const std::uint32_t address = buffer.Address() + offset;
    // DataB3Req was given the start of the buffer, so the data pointer is replaced by this block's
    // own address, low octet first: 0x00123456 is stored as 56 34 12 00.
    for (int b = 0; b < 4; ++b) request[CAPI_DATA_B3_DATA + b] = static_cast<std::uint8_t>(address >> (8 * b));
    // All the requests go in before any indication or confirmation is taken. With a window of 2
    // and seven blocks, most of them must be accepted while the link cannot send them yet.
    EXPECT_EQ(from.PutAnswer(request), 0u) << "block " << n;
    offset += length;
    sent.push_back(block);
  }
  for (std::uint16_t n = 0; n < count; ++n) {
    std::optional<CapiBytes> indication = to.Next(CAPI_DATA_B3_IND, 5 * SECOND);
    if (!indication) return sent;
    EXPECT_EQ(DataOf(*indication), sent[n]) << "block " << n;
    // The response returns the data handle found at offset 18 of the indication. The receiver
    // counts a block as waiting until this comes, and goes busy when too many wait.
    to.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(toNcci).Word(CapiWord(*indication, 18)));
  }
  for (std::uint16_t n = 0; n < count; ++n) {
    std::optional<CapiBytes> conf = from.Next(CAPI_DATA_B3_CONF, 5 * SECOND);
    if (!conf) return sent;
    // Offset 12 holds the handle given in the request, n + 1, and offset 14 the result. Comparing
    // handles in turn proves the order as well as the number.
    EXPECT_EQ(CapiWord(*conf, 12), n + 1) << "confirmed in order";
    EXPECT_EQ(CapiWord(*conf, 14), 0) << "block " << n;
  }
  return sent;
}

// The I frames one side sent, each new N(S) once (retransmissions left out).
std::vector<std::vector<std::uint8_t>> FirstCopies(const std::vector<LapbFrame>& frames, const std::string& channel,
                                                   int modulus) {
  std::vector<std::vector<std::uint8_t>> payloads;
  int next = 0;
  for (const LapbFrame& frame : frames) {
    // Only the expected N(S) is taken. From 0 1 2 3 2 3 4 the second 2 and 3 are passed over,
    // since 4 is expected by then. This holds while the window is smaller than the modulus, so
    // that a repeat never carries the next new number.
    if (frame.channel != channel || frame.type != "I" || frame.ns != next) continue;
    payloads.push_back(frame.payload);
    next = (next + 1) % modulus;
  }
  return payloads;
}

// No side ever has more than k I frames out beyond the last N(R) it got.
void ExpectWindowKept(const std::vector<LapbFrame>& frames, int modulus, int window) {
  int lastNr[2] = {0, 0};  // [sender of the I frame]: N(R) received from the other side
  for (const LapbFrame& frame : frames) {
    const int side = frame.channel == "B1" ? 0 : 1;
    if (frame.nr >= 0) lastNr[1 - side] = frame.nr;
    // A set-up frame from either side restarts the numbering in both directions.
    if (frame.type == "SABM" || frame.type == "SABME") lastNr[0] = lastNr[1] = 0;
    if (frame.type == "I") {
      // The distance is taken round the modulus. With modulus 8, window 2 and a last N(R) of 7,
      // N(S) 0 gives (0 - 7 + 8) % 8 = 1 and passes, while N(S) 1 gives 2 and fails.
      EXPECT_LT((frame.ns - lastNr[side] + modulus) % modulus, window)
          << frame.channel << " I frame N(S) " << frame.ns << " beyond the window from N(R) " << lastNr[side];
    }
  }
}

// Seven blocks go each way, one direction after the other. That exactly fills a window of 7, and
// needs several rounds of acknowledgement with a window of 2.
TEST_P(X75Connections, DataBothWaysByteExactWithinTheWindow) {
  const X75Case c = GetParam();
  std::vector<LapbFrame> frames;
  std::vector<std::vector<std::uint8_t>> up, down;
  {
    // The frames are read out while the machine still exists and are checked after it has gone.
    BootedMachine machine(LapbCaptured());
    {
      // This inner scope ends the buffer and both applications before the machine is shut down.
      SelfCall call(X75(c));
      ASSERT_TRUE(call.up);
      LowBuffer buffer(8 * 1024);
      up = SendBlocks(call.caller, call.callerNcci, call.callee, call.calleeNcci, buffer, 7, 0x10);
      // This batch starts at the beginning of the buffer again. It may, because the first batch
      // returns only after its confirmations have been collected.
      down = SendBlocks(call.callee, call.calleeNcci, call.caller, call.callerNcci, buffer, 7, 0x80);
      // Only the B3 connection is released here, so that the link's own release is on the line and
      // in the capture before the call goes.
      call.caller.Put(CapiMessage(CAPI_DISCONNECT_B3_REQ).Dword(call.callerNcci).Empty(1));
      call.caller.Expect(CAPI_DISCONNECT_B3_CONF, 0);
      ASSERT_TRUE(call.caller.Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND));
      // Waiting for the indication on both sides lets the release finish before the shutdown ends
      // the capture.
      ASSERT_TRUE(call.callee.Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND));
    }
    machine.Shutdown();
    frames = TerminalFrames(machine, c.modulus);
  }
  // SABM sets up modulo 8 operation and SABME modulo 128, so the first frame shows whether the
  // configured modulus reached the link.
  const std::string setUp = c.modulus == 8 ? "SABM" : "SABME";
  const std::vector<std::string> callerTypes = Types(frames, "B1");
  ASSERT_FALSE(callerTypes.empty());
  EXPECT_EQ(callerTypes.front(), setUp);
  EXPECT_EQ(Types(frames, "B2").front(), "UA");
  EXPECT_EQ(FirstCopies(frames, "B1", c.modulus), up);
  EXPECT_EQ(FirstCopies(frames, "B2", c.modulus), down);
  ExpectWindowKept(frames, c.modulus, c.window);
  // The listing is added only when an earlier check has failed, to show the whole exchange beside
  // the failure.
  if (HasFailure()) ADD_FAILURE() << Listing(frames);
  // Either trace of an orderly release will do: the caller's DISC as its last frame, or the far
  // side's UA as its last.
  EXPECT_EQ(callerTypes.back() == "DISC" || Types(frames, "B2").back() == "UA", true);
}

// A modulus-8 X.75 self-call on a machine whose B channels are captured as
// LAPB.
class X75Recovery : public ::testing::Test {
 protected:
  // The members below are built before SetUp runs, so the machine and the call already exist when
  // a test is skipped.
  void SetUp() override {
    if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  }
  static constexpr X75Case MODULUS_8{"Modulus8Window7", 8, 7};
  // Declared first because the self-call and the buffer need a running machine. Members are
  // destroyed in reverse order, so it also goes last.
  BootedMachine machine{LapbCaptured()};
  // Held in an optional so that Frames() can end the call before the fixture is destroyed.
  std::optional<SelfCall> self{std::in_place, X75(MODULUS_8)};
  // Refers into the optional above and dangles once Frames() has run, as does `buffer`. Tests must
  // finish with both before they ask for the frames.
  SelfCall& call = *self;
  std::optional<LowBuffer> data{std::in_place, 8 * 1024};
  LowBuffer& buffer = *data;

  // Channel 1 carries the caller's terminal and channel 2 the answering one. The unit of `count`
  // depends on the action: which frame for DropFrame, how many octets for DropOctets.
  void Arm(std::uint8_t channel, sim::network::FaultDirection direction, sim::network::BChannelFaultAction action,
           std::uint32_t count) {
    machine.InSimulation([&] { machine.Line(1).ArmFault(sim::network::BChannelFault{channel, direction, action, count, 0}); });
  }
  // The applications go first: the machine shuts down with no file open.
  std::vector<LapbFrame> Frames() {
    self.reset();
    data.reset();
    machine.Shutdown();
    // The modulus must match MODULUS_8, since the width of the LAPB control field depends on it.
    return TerminalFrames(machine, 8);
  }
};

// A negative `ns` counts frames of the type whatever their number. With `ns` given,
// retransmissions count too, which is what the recovery tests look for.
int Count(const std::vector<LapbFrame>& frames, const std::string& channel, const std::string& type, int ns = -1) {
  int count = 0;
  for (const LapbFrame& frame : frames)
    if (frame.channel == channel && frame.type == type && (ns < 0 || frame.ns == ns)) ++count;
  return count;
}

// Losing N(S) 2 leaves a gap that the receiver notices when N(S) 3 arrives. Six blocks keep N(S)
// within 0 to 5, so a second N(S) 2 can only be a repeat and not a wrapped number.
TEST_F(X75Recovery, AFrameTheNetworkDropsIsRejectedAndSentAgain) {
  ASSERT_TRUE(call.up);
  // The third frame from the caller's terminal from now on: I frame N(S) 2.
  Arm(1, sim::network::FaultDirection::ToNetwork, sim::network::BChannelFaultAction::DropFrame, 3);
  const auto sent = SendBlocks(call.caller, call.callerNcci, call.callee, call.calleeNcci, buffer, 6, 0x21);
  const std::vector<LapbFrame> frames = Frames();
  EXPECT_GE(Count(frames, "B2", "REJ"), 1) << "the receiver rejects the frame after the gap";
  // The capture shows the dropped copy as well, so the lost frame and its repeat make two.
  EXPECT_GE(Count(frames, "B1", "I", 2), 2) << "N(S) 2 is sent again";
  EXPECT_EQ(FirstCopies(frames, "B1", 8), sent);
}

// SendBlocks answers each block as it comes, so this test puts its blocks by hand and holds the
// responses back.
TEST_F(X75Recovery, AReceiverThatDoesNotAnswerIsBusyUntilItDoes) {
  ASSERT_TRUE(call.up);
  std::vector<std::vector<std::uint8_t>> sent;
  for (std::uint16_t n = 0; n < 7; ++n) {
    // One letter per block lets the order of arrival be checked as a plain string.
    buffer.data()[n] = static_cast<std::uint8_t>('a' + n);
    CapiBytes request = DataB3Req(call.callerNcci, buffer, 1, static_cast<std::uint16_t>(n + 1));
    const std::uint32_t address = buffer.Address() + n;
    for (int b = 0; b < 4; ++b) request[CAPI_DATA_B3_DATA + b] = static_cast<std::uint8_t>(address >> (8 * b));
    ASSERT_EQ(call.caller.PutAnswer(request), 0u);
  }
  // The blocks come up and stay unanswered: with six waiting the receiver
  // is busy (a seventh may have been taken before it knew).
  std::vector<std::uint16_t> unanswered;
  std::vector<std::uint8_t> received;
  // The loop ends when nothing has come for three seconds, which is taken as the receiver holding
  // the sender off.
  while (std::optional<CapiBytes> indication = call.callee.NextIfAny(CAPI_DATA_B3_IND, 3 * SECOND)) {
    received.push_back(DataOf(*indication).at(0));
    unanswered.push_back(CapiWord(*indication, 18));
  }
  EXPECT_GE(received.size(), 6u);
  for (std::uint16_t handle : unanswered) {
    call.callee.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(call.calleeNcci).Word(handle));
  }
  // If only six blocks came up before, the seventh can arrive only now that the responses have
  // freed the receiver.
  if (received.size() < 7) {
    std::optional<CapiBytes> last = call.callee.Next(CAPI_DATA_B3_IND, 5 * SECOND);
    ASSERT_TRUE(last);
    received.push_back(DataOf(*last).at(0));
    call.callee.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(call.calleeNcci).Word(CapiWord(*last, 18)));
  }
  EXPECT_EQ(std::string(received.begin(), received.end()), "abcdefg");
  for (std::uint16_t handle = 1; handle <= 7; ++handle) call.caller.Expect(CAPI_DATA_B3_CONF, handle, 5 * SECOND);
  const std::vector<LapbFrame> frames = Frames();
  const std::vector<std::string> callee = Types(frames, "B2");
  const auto rnr = std::find(callee.begin(), callee.end(), "RNR");
  ASSERT_NE(rnr, callee.end()) << "no RNR from the busy receiver";
  // The search starts at the RNR, because an RR from before the busy state would prove nothing.
  EXPECT_NE(std::find(rnr, callee.end(), "RR"), callee.end()) << "no RR once it answered";
}

TEST_F(X75Recovery, AFarSideFallenSilentReleasesTheLinkAfterT1RunsOut) {
  ASSERT_TRUE(call.up);
  // The far side still hears the caller, but nothing it sends gets through. A B channel carries
  // 8000 octets a second, so this count lasts 12,500 seconds, far beyond the 20 waited for below.
  Arm(2, sim::network::FaultDirection::ToNetwork, sim::network::BChannelFaultAction::DropOctets, 100000000);
  buffer.data()[0] = 'x';
  ASSERT_EQ(call.caller.PutAnswer(DataB3Req(call.callerNcci, buffer, 1, 1)), 0u);
  std::vector<CapiBytes> taken = call.caller.Collect(CAPI_DISCONNECT_B3_IND, 20 * SECOND);
  ASSERT_FALSE(taken.empty());
  // The last message collected need not be the indication if the time ran out, so its command is
  // checked before its reason is read.
  EXPECT_EQ(CapiWord(taken.back(), CAPI_MSG_COMMAND), CAPI_DISCONNECT_B3_IND);
  EXPECT_EQ(CapiWord(taken.back(), 12), LINK_LOST);
  int confirmations = 0;
  for (const CapiBytes& message : taken) {
    if (CapiWord(message, CAPI_MSG_COMMAND) != CAPI_DATA_B3_CONF) continue;
    ++confirmations;
    EXPECT_NE(CapiWord(message, 14), 0) << "an unacknowledged block is reported as not delivered";
  }
  // The block may be confirmed with an error or not at all before the connection goes, but never
  // twice.
  EXPECT_LE(confirmations, 1);
  call.caller.Put(CapiMessage(CAPI_DISCONNECT_B3_RESP).Dword(call.callerNcci));
  const std::vector<LapbFrame> frames = Frames();
  // The frame, the first poll when T1 runs out and N2 = 7 more polls.
  EXPECT_EQ(Count(frames, "B1", "I", 0), 1) << Listing(frames);
  EXPECT_EQ(Count(frames, "B1", "RR"), 8) << Listing(frames);
}

TEST_F(X75Recovery, AFrameRejectFromThePeerResetsTheLinkAndDataFlowsAgain) {
  ASSERT_TRUE(call.up);
  // A response to the caller, who set the link up: address B.
  const std::vector<std::uint8_t> frmr{0x01, 0x87, 0x00, 0x00, 0x01};
  // The frame is put on the caller's channel only. The far side never sent it and learns of the
  // trouble from the new SABM.
  machine.InSimulation([&] { machine.Line(1).BChannel(1).InjectFrame(frmr); });
  // The reset is indicated; the application's answer sets the link up again.
  ASSERT_TRUE(call.caller.Next(CAPI_RESET_B3_IND, 2 * SECOND));
  call.caller.Put(CapiMessage(CAPI_RESET_B3_RESP).Dword(call.callerNcci));
  ASSERT_TRUE(call.callee.Next(CAPI_RESET_B3_IND, 2 * SECOND)) << "the peer sees the link set up again";
  call.callee.Put(CapiMessage(CAPI_RESET_B3_RESP).Dword(call.calleeNcci));
  // The data goes once the link is up again.
  machine.Run(2 * SECOND);
  const auto sent = SendBlocks(call.caller, call.callerNcci, call.callee, call.calleeNcci, buffer, 3, 0x41);
  const std::vector<LapbFrame> frames = Frames();
  // One SABM from the first set-up and one after the FRMR.
  EXPECT_EQ(Count(frames, "B1", "SABM"), 2) << "set up again after the FRMR\n" << Listing(frames);
  const std::vector<std::vector<std::uint8_t>> again = FirstCopies(frames, "B1", 8);
  EXPECT_EQ(again, sent) << Listing(frames);
}

// The data is put between the reset indication and its response, while the link is down. It must
// wait for the new link, and must be neither lost nor sent once for each set-up attempt.
TEST_F(X75Recovery, DataPutWhileTheLinkSetsItselfUpAfterAFrameRejectGoesOnceAndIsConfirmedOnce) {
  ASSERT_TRUE(call.up);
  const std::vector<std::uint8_t> frmr{0x01, 0x87, 0x00, 0x00, 0x01};
  machine.InSimulation([&] { machine.Line(1).BChannel(1).InjectFrame(frmr); });
  ASSERT_TRUE(call.caller.Next(CAPI_RESET_B3_IND, 2 * SECOND));
  std::vector<std::vector<std::uint8_t>> sent;
  for (std::uint16_t n = 0; n < 3; ++n) {
    // The blocks are 20, 21 and 22 octets of 0x51, 0x52 and 0x53. They differ in length and
    // content, and each fits its 64-octet slot.
    const std::vector<std::uint8_t> block(static_cast<std::size_t>(20 + n), static_cast<std::uint8_t>(0x51 + n));
    std::copy(block.begin(), block.end(), buffer.data() + 64 * n);
    CapiBytes request = DataB3Req(call.callerNcci, buffer, static_cast<std::uint16_t>(block.size()),
                                  static_cast<std::uint16_t>(n + 1));
    const std::uint32_t address = buffer.Address() + 64 * n;
    for (int b = 0; b < 4; ++b) request[CAPI_DATA_B3_DATA + b] = static_cast<std::uint8_t>(address >> (8 * b));
    ASSERT_EQ(call.caller.PutAnswer(request), 0u);
    sent.push_back(block);
  }
  // The response comes only after the three requests, since it is what lets the link be set up
  // again.
  call.caller.Put(CapiMessage(CAPI_RESET_B3_RESP).Dword(call.callerNcci));
  ASSERT_TRUE(call.callee.Next(CAPI_RESET_B3_IND, 2 * SECOND));
  call.callee.Put(CapiMessage(CAPI_RESET_B3_RESP).Dword(call.calleeNcci));
  std::vector<std::vector<std::uint8_t>> received;
  while (std::optional<CapiBytes> indication = call.callee.NextIfAny(CAPI_DATA_B3_IND, 2 * SECOND)) {
    received.push_back(DataOf(*indication));
    call.callee.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(call.calleeNcci).Word(CapiWord(*indication, 18)));
  }
  EXPECT_EQ(received, sent) << "each block once, in order, once the link is up";
  // Indexed by the handle, 1 to 3, with slot 0 unused. The range check below must stop the test
  // before a stray handle is used as an index.
  int confirmations[4] = {};
  while (std::optional<CapiBytes> conf = call.caller.NextIfAny(CAPI_DATA_B3_CONF, 2 * SECOND)) {
    const std::uint16_t handle = CapiWord(*conf, 12);
    ASSERT_TRUE(handle >= 1 && handle <= 3) << handle;
    ++confirmations[handle];
    EXPECT_EQ(CapiWord(*conf, 14), 0) << "block " << handle << " was delivered";
  }
  EXPECT_EQ(std::vector<int>(confirmations + 1, confirmations + 4), std::vector<int>(3, 1)) << "each confirmed once";
  // A second batch shows that the numbering carries on properly after the held blocks. Its handles
  // 1 to 3 are free again because the first batch has been confirmed.
  const auto more = SendBlocks(call.caller, call.callerNcci, call.callee, call.calleeNcci, buffer, 3, 0x71);
  const std::vector<LapbFrame> frames = Frames();
  EXPECT_EQ(Count(frames, "B1", "SABM"), 2) << Listing(frames);
  // Starting one past the beginning steps over the SABM that opened the capture, so this finds the
  // one that followed the FRMR.
  const auto again = std::find_if(frames.begin() + 1, frames.end(),
                                  [](const LapbFrame& f) { return f.channel == "B1" && f.type == "SABM"; });
  std::vector<std::vector<std::uint8_t>> expected = sent;
  expected.insert(expected.end(), more.begin(), more.end());
  // The frames are cut at the second SABM, where N(S) starts from 0 again, as FirstCopies expects.
  EXPECT_EQ(FirstCopies(std::vector<LapbFrame>(again, frames.end()), "B1", 8), expected) << Listing(frames);
  int iFrames = 0;
  for (auto f = again; f != frames.end(); ++f) iFrames += f->channel == "B1" && f->type == "I" ? 1 : 0;
  EXPECT_EQ(iFrames, 6) << "nothing sent twice\n" << Listing(frames);
}

// Both moduli are run with a window that forces waiting (2) and with one that lets all seven
// blocks out at once (7).
INSTANTIATE_TEST_SUITE_P(Links, X75Connections,
                         ::testing::Values(X75Case{"Modulus8Window2", 8, 2}, X75Case{"Modulus8Window7", 8, 7},
                                           X75Case{"Modulus128Window2", 128, 2},
                                           X75Case{"Modulus128Window7", 128, 7}),
                         [](const ::testing::TestParamInfo<X75Case>& info) { return std::string(info.param.name); });

}  // namespace
