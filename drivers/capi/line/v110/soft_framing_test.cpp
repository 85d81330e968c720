// The software V.110 framing against a far end written from ITU-T V.110:
// what the driver sends is read back by the reference, what the reference
// sends at 64, 32 and 16 kbit/s is decoded by the driver, whose rate mode
// follows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "soft_framing_decode.h"
#include "soft_framing_entity.h"
#include "soft_framing_state.h"
#include "soft_framing_transmit.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"
#include "testsupport/v110_reference.h"

namespace {

using testsupport::Hex;

// Octets in one transmit load and, unless a test says otherwise, in one receive load.
constexpr USHORT kFifo = 32;
// 54 characters, which fill 14 frames at four characters a frame.
const std::string kText = "The quick brown fox jumps over the lazy dog 0123456789";

// A line rate with the rate mode that belongs to it; also the parameter of the tests run once for
// each rate.
struct Rate {
  const char* name;
  int kbit;
  USHORT mode;
};
const Rate kRates[] = {{"64k", 64, V110_MODE_64K}, {"32k", 32, V110_MODE_32K}, {"16k", 16, V110_MODE_16K}};

// The far end's octets: idle frames, the text, idle frames.
std::vector<std::uint8_t> Frames(v110ref::Framer& far, const std::string& text, int idleBefore, int idleAfter) {
  std::vector<std::uint8_t> raw;
  auto append = [&](const std::vector<std::uint8_t>& octets) { raw.insert(raw.end(), octets.begin(), octets.end()); };
  // Octets before the decoder has locked are not read, so it needs frames to find rate and
  // alignment in before the first character.
  for (int i = 0; i < idleBefore; ++i) append(far.Octets());
  far.Send(text);
  while (!far.Empty()) append(far.Octets());
  // A frame's characters are delivered only when the octet after the frame arrives, so something
  // must follow the text.
  for (int i = 0; i < idleAfter; ++i) append(far.Octets());
  return raw;
}

class SoftFraming : public ::testing::Test {
 protected:
  void SetUp() override { SoftFramingInit(state, 256, kFifo); }

  // What the transmit FIFO gets: frames of the data, then idle frames, in
  // FIFO loads, `loads` of them.
  std::vector<std::uint8_t> Transmit(const std::string& data, int loads) {
    const auto* bytes = reinterpret_cast<const UCHAR*>(data.data());
    USHORT offset = 0;
    // Empty data counts as used up from the start, so that idle frames alone fill the ring.
    bool used = data.empty();
    std::vector<std::uint8_t> line;
    for (int load = 0; load < loads; ++load) {
      // A full load is taken below, so the ring is first filled to at least that much: with data
      // while there is some, then with idle frames.
      while (state.ringFill < kFifo) {
        if (!used) {
          used = SoftFramingFrameData(state, bytes, static_cast<USHORT>(data.size()), offset);
        } else {
          SoftFramingIdle(state);
        }
      }
      UCHAR fifo[kFifo];
      SoftFramingTake(state, fifo, kFifo);
      line.insert(line.end(), fifo, fifo + kFifo);
    }
    return line;
  }

  // The driver's decoding of raw octets handed over in FIFO loads.
  std::string Decode(const std::vector<std::uint8_t>& raw, USHORT load = kFifo) {
    std::string text;
    for (std::size_t at = 0; at < raw.size(); at += load) {
      const auto count = static_cast<USHORT>(std::min<std::size_t>(load, raw.size() - at));
      // Characters held back from the load before come out ahead of the new ones, hence the extra
      // room.
      std::vector<UCHAR> out(count + SOFT_FRAMING_PENDING);
      const USHORT n = SoftFramingDecode(raw.data() + at, out.data(), count, state);
      text.append(reinterpret_cast<const char*>(out.data()), n);
    }
    return text;
  }

  SoftFramingState state;
};

// The character is spread over two octets, lowest bit first. Bits 1 to 6 of 05 are 0 1 0 0 0 0,
// the start bit and five data bits; those of 75 are 0 1 0 1 1 1, the last three data bits and then
// ones. The data bits 1 0 0 0 0 0 1 0 make 0x41.
TEST_F(SoftFraming, OneCharacterAt64kGivesTheFrameWordsOfTheStandardLayout) {
  const std::vector<std::uint8_t> line = Transmit("\x41", 1);
  // Words 0x0500, 0x7F75, 0xFD7F, 0x7F7F, 0x7F7F, little-endian.
  EXPECT_EQ(Hex({line.data(), 10}), "00 05 75 7F 7F FD 7F 7F 7F 7F");
}

TEST_F(SoftFraming, IdleLineIsFilledWithIdleFramesAtEachRate) {
  // Indexed by rate mode. It is the same frame each time, split with the lower bits first: 7F goes
  // out as FF F7 in nibbles and as FF FF FF FD in bit pairs.
  const char* expected[] = {
      "00 7F 7F 7F 7F FD 7F 7F 7F 7F 00 7F 7F 7F 7F FD 7F 7F 7F 7F",
      "F0 F0 FF F7 FF F7 FF F7 FF F7 FD FF FF F7 FF F7 FF F7 FF F7",
      "FC FC FC FC FF FF FF FD FF FF FF FD FF FF FF FD FF FF FF FD FD FF FF FF FF FF FF FD"};
  for (const Rate& rate : kRates) {
    // Empties the ring between rates. It clears the rate mode too, so the mode has to be set
    // afterwards.
    SoftFramingInit(state, 256, kFifo);
    state.rateMode = rate.mode;
    const std::vector<std::uint8_t> line = Transmit("", 8);
    const std::string hex = Hex(line);
    EXPECT_EQ(hex.substr(0, std::string(expected[rate.mode]).size()), expected[rate.mode]) << rate.name;
    EXPECT_EQ(v110ref::Receive(line, rate.kbit), std::string{}) << rate.name << ": idle frames carry nothing";
  }
}

class SoftFramingRate : public SoftFraming, public ::testing::WithParamInterface<Rate> {};

TEST_P(SoftFramingRate, SentCharactersAreReadBackByTheReference) {
  // Nothing is received in this test, so the mode is set by hand.
  state.rateMode = GetParam().mode;
  // Enough for the slowest rate: 14 frames of 40 octets at 16 kbit/s are 560 of the 1920 octets
  // taken.
  const std::vector<std::uint8_t> line = Transmit(kText, 60);
  EXPECT_EQ(v110ref::Receive(line, GetParam().kbit), kText);
}

TEST_P(SoftFramingRate, ReferenceCharactersAreDecodedAndTheRateModeFollows) {
  v110ref::Framer far(GetParam().kbit, 1);
  // Four idle frames leave time to follow the rate. At 32 kbit/s the first is cut short, the
  // second shows the F0 pair and changes the mode at its end, and the third gives the lock.
  std::vector<std::uint8_t> raw = Frames(far, kText, 4, 2);
  // The stream is joined in the middle of a frame.
  raw.erase(raw.begin(), raw.begin() + 3);
  EXPECT_EQ(Decode(raw), kText) << "characters cross frames: one stop bit each";
  EXPECT_EQ(state.rateMode, GetParam().mode);
}

TEST_P(SoftFramingRate, FrameWithBadEBitIsDropped) {
  // Three stop bits make a character 12 bits long, so the 48 data bits hold exactly four and no
  // character crosses a frame.
  v110ref::Framer far(GetParam().kbit, 3);  // four characters a frame
  std::vector<std::uint8_t> raw;
  for (int i = 0; i < 4; ++i) {
    const auto idle = far.Octets();
    raw.insert(raw.end(), idle.begin(), idle.end());
  }
  far.Send("abcdEFGHijkl");
  for (int frame = 0; frame < 3; ++frame) {
    // The frame with EFGH gets the bad E bit. Sync is lost at its octet 5 and found again at the
    // zero octet of the next frame, whose octets 1 to 4 with ij are skipped while octets 6 to 9
    // give kl.
    const auto octets = far.Octets(frame == 1);
    raw.insert(raw.end(), octets.begin(), octets.end());
  }
  for (int i = 0; i < 4; ++i) {
    const auto idle = far.Octets();
    raw.insert(raw.end(), idle.begin(), idle.end());
  }
  // The frame with the bad E bit loses its characters; the next one is found
  // again at its own E octet, so only its second half is read.
  EXPECT_EQ(Decode(raw, 7), "abcdkl");
}

INSTANTIATE_TEST_SUITE_P(Rates, SoftFramingRate, ::testing::ValuesIn(kRates), testsupport::RowName{});

// Uses blocks of 64 characters and checks both reasons for a block to go up: it is full, or the
// line is idle.
TEST_F(SoftFraming, ShortBurstOnAnIdleLineGoesUpAtOnceAndABusyLineFillsBlocks) {
  SoftFramingInit(state, 64, kFifo);
  UCHAR storage[256];
  BufferDescriptor descriptor{};
  descriptor.buffer = storage;
  descriptor.capacity = sizeof storage;
  // Plays the part of the decoder. Collecting changes the descriptor's length, so the descriptor
  // is set up again for each delivery.
  auto deliver = [&](const std::string& characters, USHORT raw) {
    std::copy(characters.begin(), characters.end(), storage);
    descriptor.current = storage;
    descriptor.length = static_cast<USHORT>(characters.size());
    // Must come before the collecting, which reads the idle flag to decide whether a short block
    // may go up.
    SoftFramingSetIdle(state, raw, descriptor.length);
    return SoftFramingCollect(state, descriptor);
  };
  ASSERT_TRUE(deliver("hi", 256)) << "two characters in 256 octets: the line is idle";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(descriptor.current), descriptor.length), "hi");
  const std::string busy(40, 'x');
  EXPECT_FALSE(deliver(busy, 100)) << "a busy line waits for a full block";
  // Now 80 characters are gathered: 64 go up and 16 stay behind.
  ASSERT_TRUE(deliver(busy, 100));
  EXPECT_EQ(descriptor.length, 64);
  EXPECT_EQ(state.accumulated, 16);
  // No new characters arrive; the idle flag alone releases the 16 left over.
  ASSERT_TRUE(deliver("", 256)) << "the rest goes up when the line falls idle";
  EXPECT_EQ(descriptor.length, 16);
  EXPECT_EQ(state.accumulated, 0);
}

}  // namespace

namespace {

// Send blocks queued on the channel, as the transmit interrupt meets them.
struct Queue {
  std::vector<std::string> blocks;
  std::vector<std::string> confirmed;
  // Only looks at the front block. The pointer leads into the queue's own string, so it holds
  // until Used removes that block.
  static bool Head(void* owner, const UCHAR** data, USHORT* length) {
    auto& q = *static_cast<Queue*>(owner);
    if (q.blocks.empty()) return false;
    *data = reinterpret_cast<const UCHAR*>(q.blocks.front().data());
    *length = static_cast<USHORT>(q.blocks.front().size());
    return true;
  }
  // Records the block before erasing it, so the test can check which blocks were confirmed and in
  // what order.
  static void Used(void* owner) {
    auto& q = *static_cast<Queue*>(owner);
    q.confirmed.push_back(q.blocks.front());
    q.blocks.erase(q.blocks.begin());
  }
};

TEST_F(SoftFraming, TransmitInterruptFramesQueuedBlocksInTurnAndConfirmsEachWhenUsedUp) {
  state.rateMode = V110_MODE_32K;
  const std::string second(60, 's');  // 15 frames: more than the ring holds
  Queue queue{{"first block ", second}, {}};
  const SoftFramingSource source{&queue, Queue::Head, Queue::Used};
  std::vector<std::uint8_t> line;
  // At 32 kbit/s a frame takes 20 octets, so the two blocks need 3 + 15 frames, or 360 octets.
  // Four loads take 128 and the ring holds at most 160 more, so the second block cannot be framed
  // whole yet.
  for (int load = 0; load < 4; ++load) {
    UCHAR fifo[kFifo];
    SoftFramingTxFill(state, source, fifo, kFifo);
    line.insert(line.end(), fifo, fifo + kFifo);
  }
  EXPECT_EQ(queue.confirmed, std::vector<std::string>{"first block "}) << "the second is not yet framed whole";
  // Far more than the octets still to come, so the second block is used up and idle frames follow
  // it.
  for (int load = 0; load < 40; ++load) {
    UCHAR fifo[kFifo];
    SoftFramingTxFill(state, source, fifo, kFifo);
    line.insert(line.end(), fifo, fifo + kFifo);
  }
  EXPECT_EQ(queue.confirmed, (std::vector<std::string>{"first block ", second}));
  EXPECT_EQ(v110ref::Receive(line, 32), "first block " + second);
}

TEST_F(SoftFraming, ReceiveDescriptorOfRawOctetsBecomesOneOfCharacters) {
  v110ref::Framer far(64, 1);
  const std::vector<std::uint8_t> raw = Frames(far, "ok", 2, 2);
  // A copy that can be written to, because the characters replace the raw octets in the same
  // buffer.
  std::vector<UCHAR> storage(raw.begin(), raw.end());
  BufferDescriptor descriptor{};
  descriptor.buffer = storage.data();
  descriptor.current = storage.data();
  descriptor.capacity = static_cast<USHORT>(storage.size());
  descriptor.length = static_cast<USHORT>(storage.size());
  SoftFramingDecodeDescriptor(state, descriptor);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(descriptor.current), descriptor.length), "ok");
  EXPECT_EQ(state.idle, 1) << "two characters in 50 octets";
}

}  // namespace

namespace {

TEST_F(SoftFraming, FarEndGoingFrom32kTo64kIsFollowedBack) {
  v110ref::Framer at32(32, 1);
  v110ref::Framer at64(64, 1);
  std::vector<std::uint8_t> raw = Frames(at32, "slow", 4, 2);
  // In 32K mode the decoder must first fail 80 hunting steps of two raw octets each, about 160
  // octets, before it returns to 64K. Forty idle frames are 400 octets, so the lock is there
  // before the text starts.
  const std::vector<std::uint8_t> fast = Frames(at64, "fast", 40, 2);
  raw.insert(raw.end(), fast.begin(), fast.end());
  EXPECT_EQ(Decode(raw), "slowfast");
  EXPECT_EQ(state.rateMode, V110_MODE_64K);
}

TEST_F(SoftFraming, NibblesJoinedOffByOneOctetAreRealignedByTheHunt) {
  v110ref::Framer far(32, 1);
  state.rateMode = V110_MODE_32K;
  // The wrong pairing is given up after 24 frame octets, or 48 raw ones. Eight idle frames are 160
  // raw octets and leave time to lock again before the text.
  std::vector<std::uint8_t> raw = Frames(far, "aligned", 8, 2);
  // Every pair now joins the second nibble of one frame octet with the first of the next, so no
  // zero octet appears until the hunt drops one raw octet.
  raw.erase(raw.begin());
  EXPECT_EQ(Decode(raw), "aligned");
  // The lock came before the 80th hunting step, so the mode was not given up.
  EXPECT_EQ(state.rateMode, V110_MODE_32K);
}

}  // namespace
