// A B channel at the network side: its tap reads what the terminal sent
// (octets and HDLC frames) and injects towards the terminal without a call;
// faults on octets and frames act in either direction, are counted, and
// reach the observers with the frames they met.
#include "b_channel_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hdlc_framer.h"
#include "test_terminal.h"
#include "testsupport/hex.h"

namespace sim::network {
namespace {

using testsupport::Hex;
using Octets = std::vector<std::uint8_t>;

// The far side of the port: records what it hears.
struct Far : OctetEndpoint {
  // Appends, so octets arriving in several deliveries read as one run.
  void Deliver(std::span<const std::uint8_t> octets) override { heard.insert(heard.end(), octets.begin(), octets.end()); }
  Octets heard;
};

// Owns its strings, because an ObservedBFrame refers to a fault text that may be gone once
// BFrameSeen returns.
struct SeenFrame {
  bool fromNetwork;
  std::string octets;
  bool fcsGood;
  std::string fault;
  bool operator==(const SeenFrame&) const = default;
};

void PrintTo(const SeenFrame& frame, std::ostream* out) {
  *out << (frame.fromNetwork ? "NT->TE " : "TE->NT ") << frame.octets << (frame.fcsGood ? "" : " bad FCS") << " ["
       << frame.fault << "]";
}

struct Recorder : FrameObserver {
  void DFrameSeen(const ObservedDFrame&) override {}
  void BFrameSeen(const ObservedBFrame& frame) override {
    frames.push_back({frame.fromNetwork, {frame.octets.begin(), frame.octets.end()}, frame.fcsGood, std::string(frame.fault)});
  }
  std::vector<SeenFrame> frames;
};

Octets TextOctets(const std::string& text) { return {text.begin(), text.end()}; }

// The port keeps references to clock, line and observers, so these members are declared before it
// and outlive it.
class BChannelPortTest : public ::testing::Test {
 protected:
  BChannelPortTest() {
    line.name = "A";
    Join(port, far);
  }
  // What waits for the terminal, all of it.
  Octets ToTerminal() {
    // The buffer is larger than anything these tests queue, so a single call empties the port;
    // resize then cuts it to the count returned.
    Octets out(4096);
    out.resize(port.ToTerminal(out));
    return out;
  }
  // The terminal sends `octets` one per frame time, as the bus does.
  void FromTerminal(const Octets& octets) {
    // At 8000 octets a second each octet takes 125 microseconds, so the clock moves on by that
    // much after each one.
    for (std::uint8_t octet : octets) {
      port.FromTerminal(Octets{octet});
      clock.AdvanceBy(kSecond / 8000);
    }
  }
  // Uses a new deframer on each call, so a frame split between two calls would not be found.
  static std::vector<HdlcFrame> Frames(const Octets& line) {
    HdlcDeframer deframer;
    std::vector<HdlcFrame> frames;
    deframer.Push(line, frames);
    return frames;
  }

  ManualScheduler clock;
  LineConfig line;
  Recorder recorder;
  std::vector<FrameObserver*> observers{&recorder};
  BChannelPort port{clock, line, 1, observers};
  Far far;
};

TEST_F(BChannelPortTest, TheTapReadsWhatTheTerminalSentAndInjectsWithoutACall) {
  // Undoes the join made by the fixture, which leaves the tap as the only receiver of the octets.
  port.Unjoin();
  port.OpenTap();
  // Two octets of all ones come before the frame: the octet record must keep them, while the
  // deframer must find just the one frame after them.
  Octets sent{0xFF, 0xFF};
  Octets frame = HdlcEncode(TextOctets("\x01\x3F"));
  sent.insert(sent.end(), frame.begin(), frame.end());
  FromTerminal(sent);
  EXPECT_EQ(Hex(port.TakeReceivedOctets()), Hex(sent));
  std::vector<HdlcFrame> frames = port.TakeReceivedFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (HdlcFrame{TextOctets("\x01\x3F"), true}));
  // Taking the octets empties the record, so a second take finds nothing.
  EXPECT_TRUE(port.TakeReceivedOctets().empty()) << "taken twice";

  port.InjectFrame(TextOctets("\x03\x73"));
  // A lone octet after the frame shows that injected octets are queued as they are, in order and
  // without framing.
  port.InjectOctets(Octets{0x42});
  Octets waiting = ToTerminal();
  Octets expected = HdlcEncode(TextOctets("\x03\x73"));
  expected.push_back(0x42);
  EXPECT_EQ(Hex(waiting), Hex(expected));

  port.CloseTap();
  FromTerminal(frame);
  EXPECT_TRUE(port.TakeReceivedOctets().empty()) << "a closed tap records";
  // The closed tap stops recording, but the channel's capture goes on listening: the observers
  // also get the frame sent after CloseTap, and the injected one counts as coming from the
  // network.
  EXPECT_EQ(recorder.frames, (std::vector<SeenFrame>{{false, "\x01\x3F", true, ""}, {true, "\x03\x73", true, ""}, {false, "\x01\x3F", true, ""}}));
}

TEST_F(BChannelPortTest, OctetFaultsActOnTheNextOctetsOfTheirDirection) {
  // The fields are channel, direction, action and count: two octets to drop one way and one to
  // corrupt the other way.
  port.ArmFault({1, FaultDirection::ToTerminal, BChannelFaultAction::DropOctets, 2});
  port.ArmFault({1, FaultDirection::ToNetwork, BChannelFaultAction::CorruptOctets, 1});
  far.Send(Octets{1, 2, 3, 4});
  FromTerminal(Octets{0x0F, 0x10});
  EXPECT_EQ(Hex(ToTerminal()), Hex(Octets{3, 4}));
  // Corrupting inverts all bits, so 0x0F arrives as 0xF0, and 0x10 passes untouched because the
  // count is used up.
  EXPECT_EQ(Hex(far.heard), Hex(Octets{0xF0, 0x10}));
  EXPECT_EQ(port.Fired(FaultDirection::ToTerminal, BChannelFaultAction::DropOctets), 2);
  EXPECT_EQ(port.Fired(FaultDirection::ToNetwork, BChannelFaultAction::CorruptOctets), 1);
}

TEST_F(BChannelPortTest, HeldOctetsGoOnOnceTheirTimeIsOver) {
  port.ArmFault({1, FaultDirection::ToNetwork, BChannelFaultAction::HoldOctets, 1, 20 * kMillisecond});
  // Three octets take 375 microseconds, well inside the 20 ms hold, so none may have arrived yet.
  FromTerminal(Octets{1, 2, 3});
  EXPECT_TRUE(far.heard.empty());
  // The hold runs from the moment it was armed, so this step passes its end and releases the three
  // octets in order.
  clock.AdvanceBy(20 * kMillisecond);
  EXPECT_EQ(Hex(far.heard), Hex(Octets{1, 2, 3}));
  FromTerminal(Octets{4});
  EXPECT_EQ(Hex(far.heard), Hex(Octets{1, 2, 3, 4})) << "octets after the hold are held";
}

TEST_F(BChannelPortTest, FrameFaultsMeetTheirFrameAndShowInTheObservers) {
  const struct {
    BChannelFaultAction action;
    const char* fault;
    // For the dropped and the held frame "two" is missing here; a held frame does not stop "three"
    // from overtaking it.
    std::vector<HdlcFrame> arriving;  // at once
  } cases[] = {
      {BChannelFaultAction::DropFrame, "fault: dropped", {{TextOctets("one"), true}, {TextOctets("three"), true}}},
      {BChannelFaultAction::CorruptFrame, "fault: sent on with a bad FCS",
       {{TextOctets("one"), true}, {TextOctets("two"), false}, {TextOctets("three"), true}}},
      {BChannelFaultAction::HoldFrame, "fault: held back 30 ms",
       {{TextOctets("one"), true}, {TextOctets("three"), true}}},
  };
  for (FaultDirection direction : {FaultDirection::ToTerminal, FaultDirection::ToNetwork}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.fault) + (direction == FaultDirection::ToTerminal ? " to the terminal" : " to the network"));
      // A new channel for each case keeps armed faults, fired counts and the switch to frame
      // relaying from reaching the next case.
      BChannelPort channel{clock, line, 2, observers};
      Far other;
      Join(channel, other);
      recorder.frames.clear();
      // For frame faults the count picks the frame to meet, so 2 means the second one, "two"; the
      // duration matters to HoldFrame only.
      channel.ArmFault({2, direction, c.action, 2, 30 * kMillisecond});
      Octets line;
      for (const char* text : {"one", "two", "three"}) {
        Octets frame = HdlcEncode(TextOctets(text));
        // All three frames are joined into one run of octets, so the stream has to separate them
        // within a single Pass.
        line.insert(line.end(), frame.begin(), frame.end());
      }
      bool toTerminal = direction == FaultDirection::ToTerminal;
      if (toTerminal) {
        other.Send(line);
      } else {
        channel.FromTerminal(line);
      }
      // Reading also takes the octets away, so the second call sees only what came after the
      // first.
      auto arrived = [&] {
        if (!toTerminal) return Frames(std::exchange(other.heard, {}));
        Octets out(4096);
        out.resize(channel.ToTerminal(out));
        return Frames(out);
      };
      EXPECT_EQ(arrived(), c.arriving);
      clock.AdvanceBy(30 * kMillisecond);
      std::vector<HdlcFrame> late = arrived();
      if (c.action == BChannelFaultAction::HoldFrame) {
        EXPECT_EQ(late, (std::vector<HdlcFrame>{{TextOctets("two"), true}}));
      } else {
        EXPECT_TRUE(late.empty());
      }
      EXPECT_EQ(channel.Fired(direction, c.action), 1);
      // The observers hear of all three frames in each case, the dropped one included.
      ASSERT_EQ(recorder.frames.size(), 3u);
      EXPECT_EQ(recorder.frames[1].octets, "two");
      EXPECT_EQ(recorder.frames[1].fault, c.fault);
      EXPECT_EQ(recorder.frames[1].fromNetwork, toTerminal);
      EXPECT_EQ(recorder.frames[2].fault, "") << "the fault met one frame only";
    }
  }
}

TEST_F(BChannelPortTest, NothingIsLookedForWhereNobodyTakesFrames) {
  LineConfig transparent;
  transparent.bCapture = {BChannelCapture::None, BChannelCapture::None};
  // With capture none and the tap closed neither direction listens, so the frames pass without
  // being looked for.
  BChannelPort channel{clock, transparent, 1, observers};
  channel.FromTerminal(HdlcEncode(TextOctets("\x01\x3F")));
  channel.InjectFrame(TextOctets("\x01\x3F"));
  EXPECT_TRUE(recorder.frames.empty()) << "a channel captured as none reached the observers";
}

}  // namespace
}  // namespace sim::network
