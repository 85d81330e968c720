// B3 data through the default machine's echo far end: a long HDLC stream out
// and back at the line's pace with the B channel's frames read back from the
// network's capture, chip faults in the middle of a transfer, and two
// connections of one application numbering their blocks alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capi/capi_message.h"
#include "chips/hscx.h"
#include "end_to_end_support.h"
#include "machine/simulated_world.h"
#include "ntctl/clock.h"
#include "testsupport/hex.h"
#include "testsupport/machine/b3_stream.h"
#include "testsupport/sanitizer_build.h"

namespace endtoend {
namespace {

using testsupport::B3Stream;
using testsupport::BProtocol;
using testsupport::ConnectB3;

constexpr const char* ECHO_NUMBER = "100";
const testsupport::CapiBytes HDLC = BProtocol(0, 1, 0);
// The network's frames of a B channel with HDLC captured.
constexpr const char* B_CHANNEL_FRAMES = "frame.interface_name contains \" hdlc\"";

// Bytes without a pattern that repeats, so a block out of its place shows.
std::vector<std::uint8_t> StreamBytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = seed;
  for (std::uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

// The B channel the line's one running call holds, as the HSCX channel that carries it.
sim::HscxChannelId RunningCallsHscxChannel(BootedMachine& machine) {
  const std::uint8_t channel = machine.InSimulation([&]() -> std::uint8_t {
    for (const auto& call : machine.Line(1).Calls().Calls())
      if (!call->Finished()) return call->Channel();
    return 0;
  });
  EXPECT_NE(channel, 0) << "no running call";
  return channel == 2 ? sim::HscxChannelId::A : sim::HscxChannelId::B;
}

template <typename Action>
void WithHscx(BootedMachine& machine, Action action) {
  machine.InSimulation([&] { (*machine::SimulatedBoards())[0].WithChips([&](sim::IsacS&, sim::Hscx& hscx) { action(hscx); }); });
}

// The HDLC frames of the capture's B channels in one direction, as their octets.
struct CapturedFrames {
  std::vector<std::uint8_t> octets;
  std::size_t frames = 0;
  std::size_t badFcs = 0;
};

CapturedFrames Captured(const BootedMachine& machine, const std::string& direction) {
  CapturedFrames captured;
  for (const Row& row : machine.Capture().Fields({"frame.packet_flags_direction", "frame.packet_flags_crc_error",
                                                  "data.data"},
                                                 B_CHANNEL_FRAMES)) {
    if ((row[0] == FROM_NETWORK) != (direction == "in")) continue;
    ++captured.frames;
    if (row[1] != "0") ++captured.badFcs;
    const std::vector<std::uint8_t> octets = testsupport::BytesOfHex(row[2]);
    captured.octets.insert(captured.octets.end(), octets.begin(), octets.end());
  }
  return captured;
}

class EndToEndEcho : public EndToEndCalls {};

TEST_F(EndToEndEcho, AMegabyteEachWayGoesThroughHdlcWholeAndInOrderAtTheLinesPace) {
  BootedMachine machine;
  // The sanitizer build runs a few times slower: a quarter of the megabyte
  // takes the same paths within the tests' time limit.
  const std::vector<std::uint8_t> bytes = StreamBytes(testsupport::kSanitizerBuild ? 1 << 18 : 1 << 20, 1);
  {
    Caller caller("echo");
    const std::uint32_t ncci = ConnectB3(caller, ECHO_NUMBER, HDLC);
    ASSERT_NE(ncci, 0u);
    B3Stream stream(ncci, bytes, BLOCK);
    const std::int64_t start = ntctl::InterruptTime();
    ASSERT_TRUE(PumpB3(
        caller, {&stream}, [&] { return stream.AllConfirmed() && stream.ReceivedOctets() >= bytes.size(); },
        300 * SECOND));
    const double seconds = static_cast<double>(ntctl::InterruptTime() - start) / SECOND;
    EXPECT_EQ(stream.Received().size(), bytes.size() / BLOCK) << "one indication per frame";
    EXPECT_TRUE(stream.ReceivedBytes() == bytes) << "the echoed bytes differ from those sent";
    // A megabyte at 64 kbit/s takes 131 s; flags, FCS and zero insertion add a little.
    const double line = static_cast<double>(bytes.size()) * 8 / 64000;
    EXPECT_GE(seconds, line);
    EXPECT_LE(seconds, line * 1.05) << "the window of seven did not keep the line busy";
  }
  machine.Shutdown();
  for (const char* direction : {"out", "in"}) {
    const CapturedFrames captured = Captured(machine, direction);
    EXPECT_EQ(captured.frames, bytes.size() / BLOCK) << direction;
    EXPECT_EQ(captured.badFcs, 0u) << direction;
    EXPECT_TRUE(captured.octets == bytes) << direction << ": the captured frames do not carry the bytes sent";
  }
  EXPECT_EQ(machine.Capture().Problems(), std::vector<std::string>{});
}

TEST_F(EndToEndEcho, AnUnderrunAndAReceiveFaultMidTransferLoseOnlyTheFaultyReceivedFrame) {
  BootedMachine machine;
  constexpr std::size_t BLOCKS = 32;
  const std::vector<std::uint8_t> bytes = StreamBytes(BLOCKS * BLOCK, 2);
  {
    Caller caller("faults");
    const std::uint32_t ncci = ConnectB3(caller, ECHO_NUMBER, HDLC);
    ASSERT_NE(ncci, 0u);
    const sim::HscxChannelId channel = RunningCallsHscxChannel(machine);
    B3Stream stream(ncci, bytes, BLOCK);
    const auto pumpUntil = [&](const std::function<bool()>& done) {
      return PumpB3(caller, {&stream}, done, 60 * SECOND);
    };
    // A frame takes a quarter of a second on the line; the fault meets the
    // one after the fourth confirmed halfway.
    ASSERT_TRUE(pumpUntil([&] { return stream.Confirmed() >= 4; }));
    machine.Run(100 * MS);
    WithHscx(machine, [&](sim::Hscx& hscx) { hscx.InjectTransmitUnderrun(channel); });
    ASSERT_TRUE(pumpUntil([&] { return stream.Received().size() >= 12; }));
    WithHscx(machine, [&](sim::Hscx& hscx) { hscx.InjectReceiveFault(channel, sim::ReceiveFault::BadFcs); });
    ASSERT_TRUE(pumpUntil([&] { return stream.AllConfirmed() && stream.Received().size() >= BLOCKS - 1; }));
    caller.ExpectSilence(2 * SECOND);

    // Every block confirmed once and in turn (the stream checks the turn);
    // every block echoed but the one the receiver found bad.
    EXPECT_EQ(stream.Confirmed(), BLOCKS);
    ASSERT_EQ(stream.Received().size(), BLOCKS - 1);
    std::size_t missing = BLOCKS;
    for (std::size_t got = 0, block = 0; got < stream.Received().size(); ++got, ++block) {
      if (stream.Received()[got] != stream.Block(block)) {
        ASSERT_EQ(missing, BLOCKS) << "a second block missing or out of place at " << got;
        missing = block++;
        ASSERT_TRUE(stream.Received()[got] == stream.Block(block)) << "block " << got << " is not whole";
      }
    }
    EXPECT_GE(missing, 12u) << "the frame dropped is not the one met by the receive fault";
  }
  machine.Shutdown();
  // The underrun's frame went out again whole: the line carried every block once.
  const CapturedFrames sent = Captured(machine, "out");
  EXPECT_EQ(sent.frames, BLOCKS);
  EXPECT_TRUE(sent.octets == bytes) << "the line did not carry every block once, in order";
}

TEST_F(EndToEndEcho, TwoConnectionsConfirmingTheSameDataHandlesKeepTheirOwnData) {
  BootedMachine machine({.capture = false});
  Caller caller("two");
  const std::uint32_t first = ConnectB3(caller, ECHO_NUMBER, HDLC);
  const std::uint32_t second = ConnectB3(caller, ECHO_NUMBER, HDLC);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  // Both number their blocks from 1, so every handle in flight is in flight twice.
  const std::vector<std::uint8_t> firstBytes = StreamBytes(48 * BLOCK, 3);
  const std::vector<std::uint8_t> secondBytes = StreamBytes(48 * BLOCK, 4);
  B3Stream one(first, firstBytes, BLOCK);
  B3Stream two(second, secondBytes, BLOCK);
  ASSERT_TRUE(PumpB3(
      caller, {&one, &two},
      [&] {
        return one.AllConfirmed() && two.AllConfirmed() && one.ReceivedOctets() >= firstBytes.size() &&
               two.ReceivedOctets() >= secondBytes.size();
      },
      60 * SECOND));
  EXPECT_TRUE(one.ReceivedBytes() == firstBytes) << "the first connection's data came back changed";
  EXPECT_TRUE(two.ReceivedBytes() == secondBytes) << "the second connection's data came back changed";
}

}  // namespace
}  // namespace endtoend
