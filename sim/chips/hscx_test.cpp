/*
 * Drives the HSCX model through its registers as a driver would, with a manual clock and a
 * scripted line in place of the S0 side. Frames are checked against a separate HDLC encoder and
 * decoder, so a framing mistake in the chip's code cannot cancel itself out. Most tests call
 * SetMode first, then queue line octets or write the FIFO, and let WaitFor or Run move time on,
 * since slots are exchanged only as the clock advances. Reading ISTA clears what it shows, so the
 * order of reads is part of what is tested.
 */
#include "hscx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <string>
#include <vector>

#include "isac_s.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace sim {
namespace {

// ISTA and MASK share offset 0x20, and STAR and CMDR share 0x21: a read reaches the first of each
// pair, a write the second.
constexpr UCHAR ISTA = 0x20, MASK = 0x20, STAR = 0x21, CMDR = 0x21, MODE = 0x22, EXIR = 0x24,
                RBCL = 0x25, RSTA = 0x27, CCR2 = 0x2C, VSTR = 0x2E, CCR1 = 0x2F;
// ORed into an offset to address channel B; a bare offset means channel A.
constexpr UCHAR B = Hscx::kChannelB;

// The step of 13 is odd, so no value repeats within 256 octets and a lost, doubled or swapped
// octet shows in a comparison.
std::vector<UCHAR> Pattern(std::size_t n, UCHAR seed) {
  std::vector<UCHAR> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<UCHAR>(seed + i * 13);
  return v;
}

// Reference HDLC framing after ISO/IEC 13239, bit by bit and independent of
// the chip's code: bits least significant first, a zero after five ones,
// FCS with generator 0x1021 (reflected 0x8408), preset ones, sent complemented.
std::uint16_t ReferenceFcs(const std::vector<UCHAR>& octets) {
  std::uint16_t fcs = 0xFFFF;
  for (UCHAR octet : octets) {
    for (int i = 0; i < 8; ++i) {
      bool feedback = ((fcs ^ (octet >> i)) & 1) != 0;
      fcs >>= 1;
      if (feedback) fcs ^= 0x8408;
    }
  }
  return static_cast<std::uint16_t>(~fcs);
}

// Packs bits into octets, least significant bit first. Starting with `used` at 8 makes the first
// Bit open an octet, so an unused writer holds none.
struct BitWriter {
  std::vector<UCHAR> octets;
  int used = 8;
  int ones = 0;
  void Bit(int bit) {
    if (used == 8) {
      octets.push_back(0);
      used = 0;
    }
    octets.back() |= static_cast<UCHAR>(bit << used++);
  }
  // For flags: no zero is inserted, and the run of ones starts afresh for the data that follows.
  void Raw(UCHAR octet) {
    for (int i = 0; i < 8; ++i) Bit((octet >> i) & 1);
    ones = 0;
  }
  // The run of ones carries over from one octet to the next. After a zero, 0xFF goes out as 11111
  // 0 111, nine bits, and leaves `ones` at 3.
  void Stuffed(UCHAR octet) {
    for (int i = 0; i < 8; ++i) {
      int bit = (octet >> i) & 1;
      Bit(bit);
      ones = bit ? ones + 1 : 0;
      if (ones == 5) {
        Bit(0);
        ones = 0;
      }
    }
  }
  // Fills the last octet with ones; a zero here could complete a false pattern after the closing
  // flag.
  void Pad() {
    while (used != 8) Bit(1);
  }
};

std::vector<UCHAR> ReferenceEncode(const std::vector<UCHAR>& frame, bool goodFcs = true) {
  BitWriter w;
  w.Raw(0x7E);
  for (UCHAR o : frame) w.Stuffed(o);
  std::uint16_t fcs = ReferenceFcs(frame);
  // Flipping one FCS bit leaves the flags and the octet count intact, so only the CRC check can
  // fail.
  if (!goodFcs) fcs ^= 0x0001;
  w.Stuffed(static_cast<UCHAR>(fcs & 0xFF));
  w.Stuffed(static_cast<UCHAR>(fcs >> 8));
  w.Raw(0x7E);
  w.Pad();
  return w.octets;
}

// Returns the frames with a good FCS in a line stream; counts the others.
std::vector<std::vector<UCHAR>> ReferenceDecode(const std::vector<UCHAR>& stream, int* bad) {
  std::vector<std::vector<UCHAR>> frames;
  std::vector<int> bits;
  bool synced = false;
  int ones = 0;
  auto finish = [&] {
    if (bits.empty()) return;
    // At least two octets of data and two of FCS, in whole octets; other leftovers between two
    // flags count as bad.
    if (bits.size() % 8 != 0 || bits.size() < 32) {
      ++*bad;
      return;
    }
    std::vector<UCHAR> octets(bits.size() / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) octets[i / 8] |= static_cast<UCHAR>(bits[i] << (i % 8));
    std::vector<UCHAR> body(octets.begin(), octets.end() - 2);
    std::uint16_t fcs = static_cast<std::uint16_t>(octets[octets.size() - 2] | (octets.back() << 8));
    if (ReferenceFcs(body) == fcs) {
      frames.push_back(body);
    } else {
      ++*bad;
    }
  };
  for (UCHAR octet : stream) {
    for (int i = 0; i < 8; ++i) {
      int bit = (octet >> i) & 1;
      if (bit) {
        ++ones;
        // Seven ones are an abort. `ones` goes on counting, so a longer run stays in this branch
        // and the frame is counted once.
        if (ones >= 7) {
          if (synced && !bits.empty()) ++*bad;
          synced = false;
          bits.clear();
          continue;
        }
        bits.push_back(1);
        continue;
      }
      if (ones == 6) {
        // A flag: its first zero and six ones went into `bits`.
        for (int k = 0; k < 7 && !bits.empty(); ++k) bits.pop_back();
        if (synced) finish();
        synced = true;
        bits.clear();
      } else if (ones != 5) {
        bits.push_back(0);
      }
      ones = 0;
    }
  }
  return frames;
}

// Plays queued octets to the chip, then repeats `idle` for ever, and records what the chip sends.
// Each call is one slot, so the size of `sent` also counts the slots a channel used.
struct ScriptedLine : HscxLine {
  UCHAR ExchangeOctet(HscxChannelId channel, SimTime, UCHAR sent) override {
    int c = static_cast<int>(channel);
    this->sent[c].push_back(sent);
    if (toChip[c].empty()) return idle[c];
    UCHAR octet = toChip[c].front();
    toChip[c].pop_front();
    return octet;
  }
  std::vector<UCHAR> sent[2];
  std::deque<UCHAR> toChip[2];
  UCHAR idle[2] = {0x7E, 0x7E};
};

// Brings the chip to the state the driver leaves it in after initialisation; neither channel is
// powered up until a test calls SetMode.
class HscxTest : public ::testing::Test {
 protected:
  HscxTest() : hscx(clock) {
    hscx.AttachLine(&line);
    hscx.ConnectInterrupt([this](bool level) { irq = level; });
    // The driver's chip initialisation.
    hscx.Write(MASK, 0xFF);
    // 0xF9 leaves only bits 0x06 open, through which channel A's events still show in ISTA B.
    hscx.Write(B | MASK, 0xF9);
    hscx.Write(MODE, 0x00);
    hscx.Write(B | MODE, 0x00);
    hscx.Write(CMDR, 0xC1);
    hscx.Write(B | CMDR, 0xC1);
    // Discards what the resets above raised, so that a test does not take it for its own event.
    hscx.Read(B | ISTA);
  }

  // The driver's mode programming of one channel.
  void SetMode(UCHAR base, UCHAR mode, UCHAR ccr1) {
    // CCR1 goes in without its top bit here and with it near the end, so the channel starts using
    // its time slot only once the other registers are set.
    hscx.Write(base | CCR1, 0x05);
    hscx.Write(base | 0x30, 0x2F);
    hscx.Write(base | 0x31, 0x2F);
    hscx.Write(base | CCR2, 0x30);
    hscx.Write(base | 0x32, 0x07);
    hscx.Write(base | 0x33, 0x07);
    hscx.Write(base | MODE, mode);
    hscx.Write(base | 0x24, 0xFF);
    hscx.Write(base | 0x25, 0xFF);
    hscx.Write(base | 0x27, 0xFF);
    hscx.Write(base | MASK, 0x00);
    hscx.Write(base | CMDR, 0xC1);
    hscx.Write(base | CCR1, ccr1);
    // The 0x01 in command 0xC1 raises XPR; reading it away keeps a later WaitFor from returning at
    // once. Channel A's events also show in ISTA B, hence the second read.
    hscx.Read(base | ISTA);
    if (base == 0) hscx.Read(B | ISTA);
  }

  void Run(SimTime t) { clock.AdvanceBy(t); }

  // Steps octet time by octet time until ISTA of `base` shows one of `bits`.
  UCHAR WaitFor(UCHAR base, UCHAR bits, int octetTimes = 20000) {
    for (int i = 0; i < octetTimes; ++i) {
      UCHAR ista = hscx.Read(base | ISTA);
      if (ista & bits) return ista;
      Run(Hscx::kOctetTime);
    }
    ADD_FAILURE() << "no ISTA bit of " << int(bits) << " at channel base " << int(base);
    return 0;
  }

  void WriteFifo(UCHAR base, const UCHAR* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) hscx.Write(base, data[i]);
  }
  std::vector<UCHAR> ReadFifo(UCHAR base, std::size_t n) {
    std::vector<UCHAR> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(hscx.Read(base));
    return out;
  }

  // Sends blocks of up to 32 octets and waits for XPR between them: 100 octets go as 32, 32, 32
  // and 4. Command 0x08 hands over a block, and 0x0A also ends the frame. It returns right after
  // the last command, with that block still on its way to the line.
  void SendFrame(UCHAR base, const std::vector<UCHAR>& frame) {
    std::size_t sent = 0;
    while (true) {
      std::size_t chunk = std::min<std::size_t>(32, frame.size() - sent);
      WriteFifo(base, frame.data() + sent, chunk);
      sent += chunk;
      bool last = sent == frame.size();
      hscx.Write(base | CMDR, last ? 0x0A : 0x08);
      if (last) return;
      // A failed ASSERT leaves only this helper; the calling test goes on.
      ASSERT_TRUE(WaitFor(base, HscxChannel::XPR) & HscxChannel::XPR);
    }
  }

  // As the driver: RPF blocks of 32, at RME count - 1 octets and the status octet.
  std::vector<UCHAR> ReceiveFrame(UCHAR base, UCHAR* status, UCHAR* rsta) {
    std::vector<UCHAR> frame;
    while (true) {
      UCHAR ista = WaitFor(base, HscxChannel::RPF | HscxChannel::RME);
      if (ista & HscxChannel::RPF) {
        auto block = ReadFifo(base, 32);
        frame.insert(frame.end(), block.begin(), block.end());
        // Command 0x80 gives the block back, so that the FIFO can offer the next one.
        hscx.Write(base | CMDR, 0x80);
        continue;
      }
      if (!(ista & HscxChannel::RME)) return frame;
      *rsta = hscx.Read(base | RSTA);
      std::size_t count = hscx.Read(base | RBCL) & 0x1F;
      // The five count bits cannot hold 32, so a full last block reads as 0.
      if (count == 0) count = 32;
      auto block = ReadFifo(base, count);
      frame.insert(frame.end(), block.begin(), block.end());
      *status = frame.back();
      frame.pop_back();
      hscx.Write(base | CMDR, 0x80);
      return frame;
    }
  }

  // Members are destroyed in reverse order, so the chip goes before the clock and the line it was
  // given.
  ManualScheduler clock;
  ScriptedLine line;
  Hscx hscx;
  bool irq = false;
};

// Reset values, read-back, probe ------------------------------------------

struct RegisterCase {
  const char* name;
  UCHAR reg;
  UCHAR expected;
};
void PrintTo(const RegisterCase& row, std::ostream* out) { *out << row.name; }

// Builds its own chip instead of using HscxTest, whose initialisation would change the registers
// under test.
class HscxResetValues : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(HscxResetValues, ReadsResetValueAfterResetPulse) {
  ManualScheduler clock;
  Hscx hscx(clock);
  // Registers and an XPR are first moved away from their reset values, so the pulse has something
  // to undo.
  hscx.Write(MODE, 0x88);
  hscx.Write(CCR1, 0x85);
  hscx.Write(B | MODE, 0xE0);
  hscx.Write(B | CCR1, 0x85);
  hscx.Write(CMDR, 0x01);
  clock.AdvanceBy(kMillisecond);
  hscx.SetReset(true);
  hscx.SetReset(false);
  EXPECT_EQ(hscx.Read(GetParam().reg), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Registers, HscxResetValues,
    ::testing::Values(RegisterCase{"ISTA_A", ISTA, 0x00}, RegisterCase{"EXIR_A", EXIR, 0x00},
                      RegisterCase{"STAR_A", STAR, 0x48}, RegisterCase{"MODE_A", MODE, 0x00},
                      RegisterCase{"ISTA_B", B | ISTA, 0x00}, RegisterCase{"STAR_B", B | STAR, 0x48},
                      RegisterCase{"MODE_B", B | MODE, 0x00}, RegisterCase{"CCR1_A", CCR1, 0x00},
                      RegisterCase{"VSTR_V2_1", VSTR, 0x05}),
    testsupport::RowName());

// The values end with 0x00, so each register is also seen to lose the bits set before.
TEST(HscxRegisters, ReadsBackModeAndClockRegisters) {
  ManualScheduler clock;
  Hscx hscx(clock);
  for (UCHAR reg : {MODE, CCR1, CCR2, UCHAR(B | MODE), UCHAR(B | CCR2)}) {
    for (UCHAR value : {UCHAR{0x01}, UCHAR{0x88}, UCHAR{0x00}}) {
      hscx.Write(reg, value);
      EXPECT_EQ(hscx.Read(reg), value) << "register " << std::hex << int(reg);
    }
  }
}

TEST(HscxRegisters, ProbeSumOfIsacCir0AndHscxStarIsC4) {
  ManualScheduler clock;
  IsacS isac(clock);
  Hscx hscx(clock);
  isac.SetReset(true);
  isac.SetReset(false);
  hscx.SetReset(true);
  hscx.SetReset(false);
  // STAR gives 0x48 after reset, so the ISAC has to contribute 0x7C. The sum is formed as an int
  // and does not wrap.
  EXPECT_EQ(isac.Read(0x31) + hscx.Read(STAR), 0xC4);
}

TEST(HscxRegisters, ChipThatDoesNotAnswerLooksLikeAPulledCard) {
  ManualScheduler clock;
  Hscx hscx(clock);
  hscx.SetAnswering(false);
  EXPECT_EQ(hscx.Read(B | ISTA), 0xFF);
  EXPECT_EQ(hscx.Read(B | ISTA) & 0x08, 0x08);
  EXPECT_EQ(hscx.Read(STAR), 0xFF);
  // Although the reads return all ones, no interrupt may be signalled.
  EXPECT_FALSE(hscx.InterruptAsserted());
}

// Interrupt routing and read-to-clear ---------------------------------------

TEST_F(HscxTest, ChannelAEventsReachIstaBAsIcaAndExa) {
  // In these tests MODE 0x88 with CCR1 0x8D sets up HDLC, and 0xE0 with 0x85 transparent mode.
  SetMode(0x00, 0x88, 0x8D);
  hscx.Write(CMDR, 0x01);  // XRES: XPR on channel A
  ASSERT_TRUE(irq);
  EXPECT_TRUE(hscx.ChannelPending(HscxChannelId::A));
  EXPECT_FALSE(hscx.ChannelPending(HscxChannelId::B));
  // ISTA B only mirrors channel A here: reading it leaves A's XPR in place for the next line, and
  // reading ISTA A is what removes both.
  EXPECT_EQ(hscx.Read(B | ISTA), Hscx::ICA) << "ISTA B is read-only for channel A's bits";
  EXPECT_EQ(hscx.Read(ISTA), HscxChannel::XPR);
  EXPECT_EQ(hscx.Read(B | ISTA), 0x00) << "ICA stays after ISTA A was read";
  EXPECT_FALSE(irq);

  // Armed before the frame is written. The transmitter sends the opening flag and then the abort,
  // so ten octet times are ample.
  hscx.InjectTransmitUnderrun(HscxChannelId::A);
  SendFrame(0x00, Pattern(10, 1));
  Run(10 * Hscx::kOctetTime);
  EXPECT_EQ(hscx.Read(B | ISTA), Hscx::EXA);
  EXPECT_EQ(hscx.Read(EXIR), HscxChannel::XDU);
  EXPECT_EQ(hscx.Read(B | ISTA), 0x00) << "EXA stays after EXIR A was read";
}

TEST_F(HscxTest, IdleMaskHidesChannelBItsOwnEventsButLetsChannelAThrough) {
  hscx.Write(B | CMDR, 0x01);  // XPR on channel B, masked by 0xF9
  EXPECT_FALSE(irq);
  EXPECT_EQ(hscx.Read(B | ISTA), 0x00);
  // Only channel A's own mask opens; channel B keeps 0xF9, so ICA has to pass through that one.
  hscx.Write(MASK, 0x00);
  hscx.Write(CMDR, 0x01);
  EXPECT_TRUE(irq);
  EXPECT_EQ(hscx.Read(B | ISTA), Hscx::ICA);
}

TEST_F(HscxTest, XresRaisesXprWithTheFifoWritable) {
  SetMode(B, 0x88, 0x8D);
  hscx.Write(B | CMDR, 0x01);
  EXPECT_EQ(hscx.Read(B | ISTA), HscxChannel::XPR);
  // Bit 0x40 of STAR tells the driver that it may write the transmit FIFO.
  EXPECT_EQ(hscx.Read(B | STAR) & 0x40, 0x40);
}

// HDLC ----------------------------------------------------------------------

TEST_F(HscxTest, HdlcFrameOnTheLinePassesAReferenceDecoder) {
  SetMode(B, 0x88, 0x8D);
  // Ones and 0x7E octets inside the frame exercise zero insertion.
  std::vector<UCHAR> frame = Pattern(100, 0x41);
  frame[3] = 0x7E;
  frame[4] = 0xFF;
  // The run crosses an octet boundary: 0xFF leaves three ones after its inserted zero, so two ones
  // of 0x1F complete five and the next zero is inserted in the middle of this octet.
  frame[5] = 0x1F;
  SendFrame(B, frame);
  ASSERT_TRUE(WaitFor(B, HscxChannel::XPR) & HscxChannel::XPR);
  Run(10 * Hscx::kOctetTime);
  int bad = 0;
  auto frames = ReferenceDecode(line.sent[1], &bad);
  EXPECT_EQ(bad, 0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(testsupport::Hex(frames[0]), testsupport::Hex(frame));
  // SetMode was called for channel B only, so channel A should never have called the line.
  EXPECT_TRUE(line.sent[0].empty()) << "the powered-down channel used its slot";
}

TEST_F(HscxTest, HdlcFrameFromTheLineArrivesWithTheStatusOctet) {
  SetMode(0x00, 0x88, 0x8D);
  std::vector<UCHAR> frame = Pattern(70, 0x3E);
  frame[10] = 0xFF;
  auto stream = ReferenceEncode(frame);
  line.toChip[0].assign(stream.begin(), stream.end());
  UCHAR status = 0, rsta = 0;
  std::vector<UCHAR> got = ReceiveFrame(0x00, &status, &rsta);
  EXPECT_EQ(testsupport::Hex(got), testsupport::Hex(frame));
  // 0x80 for whole octets plus 0x20 for a good FCS; RSTA must give the same value as the octet in
  // the FIFO.
  EXPECT_EQ(status, 0xA0);
  EXPECT_EQ(rsta, 0xA0);
  EXPECT_EQ(hscx.Read(STAR) & 0x08, 0) << "RLI after flags were received";
}

TEST_F(HscxTest, FramesBetweenFlagFillAtEveryBitOffsetArriveWhole) {
  SetMode(0x00, 0x88, 0x8D);
  for (int offset = 0; offset < 8; ++offset) {
    // Flag fill shifted by the offset repeats one octet that is no flag.
    BitWriter w;
    // Leading ones shift all that follows. With offset 1 the line octets are 0xFD and then 0xFC
    // over and over, which the receiver must still read as flags.
    for (int i = 0; i < offset; ++i) w.Bit(1);
    // Twelve flags make the fill long enough for the receiver to start skipping unchanged slots;
    // it has to stop doing so when the frame begins.
    for (int i = 0; i < 12; ++i) w.Raw(0x7E);
    // A run of one octet inside a frame is data all the same.
    std::vector<UCHAR> first = Pattern(9, static_cast<UCHAR>(offset));
    std::fill(first.begin() + 2, first.begin() + 7, 0x00);
    std::vector<UCHAR> second = Pattern(5, static_cast<UCHAR>(0x40 + offset));
    for (const auto* frame : {&first, &second}) {
      for (UCHAR o : *frame) w.Stuffed(o);
      const std::uint16_t fcs = ReferenceFcs(*frame);
      w.Stuffed(static_cast<UCHAR>(fcs & 0xFF));
      w.Stuffed(static_cast<UCHAR>(fcs >> 8));
      for (int i = 0; i < 12; ++i) w.Raw(0x7E);
    }
    w.Pad();
    // Replaces whatever fill the last round left unread, possibly in the middle of a flag; the new
    // flags bring the receiver back in step before the first frame.
    line.toChip[0].assign(w.octets.begin(), w.octets.end());
    for (const auto* frame : {&first, &second}) {
      UCHAR status = 0, rsta = 0;
      EXPECT_EQ(testsupport::Hex(ReceiveFrame(0x00, &status, &rsta)), testsupport::Hex(*frame)) << "offset " << offset;
      EXPECT_EQ(status, 0xA0) << "offset " << offset;
    }
  }
}

// 31 octets and the status make exactly 32. The block must be announced by RME and not RPF, with
// the count wrapped to 0, the case ReceiveFrame turns back into 32.
TEST_F(HscxTest, FrameOf31OctetsFillsTheBlockWithItsStatus) {
  SetMode(0x00, 0x88, 0x8D);
  auto stream = ReferenceEncode(Pattern(31, 2));
  line.toChip[0].assign(stream.begin(), stream.end());
  UCHAR ista = WaitFor(0x00, HscxChannel::RPF | HscxChannel::RME);
  EXPECT_EQ(ista & (HscxChannel::RPF | HscxChannel::RME), HscxChannel::RME);
  EXPECT_EQ(hscx.Read(RBCL) & 0x1F, 0);
}

TEST_F(HscxTest, FrameWithWrongFcsHasTheCrcBitClear) {
  SetMode(0x00, 0x88, 0x8D);
  auto stream = ReferenceEncode(Pattern(20, 2), false);
  line.toChip[0].assign(stream.begin(), stream.end());
  UCHAR status = 0, rsta = 0;
  ReceiveFrame(0x00, &status, &rsta);
  // The frame still ends on an octet boundary, so 0x80 stays and only 0x20 is gone.
  EXPECT_EQ(rsta, 0x80);
}

struct FaultCase {
  const char* name;
  ReceiveFault fault;
  UCHAR rsta;
};
void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

class HscxReceiveFaults : public HscxTest, public ::testing::WithParamInterface<FaultCase> {};

// An intact frame would give 0xA0. BadFcs takes 0x20 away and leaves 0x80, DataOverflow adds 0x40
// for 0xE0, and Abort replaces the whole status with 0x10.
TEST_P(HscxReceiveFaults, FaultShowsInRstaAndStatusOctet) {
  SetMode(0x00, 0x88, 0x8D);
  hscx.InjectReceiveFault(HscxChannelId::A, GetParam().fault);
  auto stream = ReferenceEncode(Pattern(40, 2));
  line.toChip[0].assign(stream.begin(), stream.end());
  UCHAR status = 0, rsta = 0;
  ReceiveFrame(0x00, &status, &rsta);
  EXPECT_EQ(rsta, GetParam().rsta) << GetParam().name;
  EXPECT_EQ(status, GetParam().rsta) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HscxReceiveFaults,
    ::testing::Values(FaultCase{"BadFcs", ReceiveFault::BadFcs, 0x80},
                      FaultCase{"Abort", ReceiveFault::Abort, 0x10},
                      FaultCase{"DataOverflow", ReceiveFault::DataOverflow, 0xE0}),
    testsupport::RowName());

TEST_F(HscxTest, FrameOverflowLosesTheFrameWithRfo) {
  SetMode(0x00, 0x88, 0x8D);
  hscx.InjectReceiveFault(HscxChannelId::A, ReceiveFault::FrameOverflow);
  auto first = ReferenceEncode(Pattern(40, 2));
  std::vector<UCHAR> secondFrame = Pattern(8, 9);
  auto second = ReferenceEncode(secondFrame);
  line.toChip[0].assign(first.begin(), first.end());
  line.toChip[0].insert(line.toChip[0].end(), second.begin(), second.end());
  // The first frame needs at least 44 octet times (40 data, 2 FCS, 2 flags) and the second 12
  // more. After 50 the first is over and the second incomplete, so EXA must stand alone, without
  // an RME for the lost frame.
  Run(50 * Hscx::kOctetTime);
  EXPECT_EQ(hscx.Read(B | ISTA), Hscx::EXA);
  EXPECT_EQ(hscx.Read(EXIR), HscxChannel::RFO);
  UCHAR status = 0, rsta = 0;
  EXPECT_EQ(testsupport::Hex(ReceiveFrame(0x00, &status, &rsta)), testsupport::Hex(secondFrame));
}

TEST_F(HscxTest, AbortOnTheLineEndsTheFrameWithRab) {
  SetMode(0x00, 0x88, 0x8D);
  auto stream = ReferenceEncode(Pattern(40, 2));
  // Cuts the stream inside the data, before the FCS and the closing flag.
  stream.resize(20);
  line.toChip[0].assign(stream.begin(), stream.end());
  // The default fill of flags would close the cut frame; ones make the receiver see seven in a row
  // and abort it.
  line.idle[0] = 0xFF;
  UCHAR status = 0, rsta = 0;
  ReceiveFrame(0x00, &status, &rsta);
  EXPECT_EQ(rsta, 0x10);
}

TEST_F(HscxTest, CollisionAbortsTheFrameAndXprFollowsXmrLater) {
  SetMode(B, 0x88, 0x8D);
  // The armed collision strikes where the FCS would go, after all the data has been sent.
  hscx.InjectCollision(HscxChannelId::B);
  SendFrame(B, Pattern(20, 1));
  UCHAR ista = WaitFor(B, Hscx::EXB);
  EXPECT_EQ(ista & HscxChannel::XPR, 0) << "XPR together with XMR would be lost by the driver";
  EXPECT_EQ(hscx.Read(B | EXIR), HscxChannel::XMR);
  // Two looks are enough: the first comes at the same time as XMR, the second one octet time
  // later, when the delayed XPR is due.
  EXPECT_EQ(WaitFor(B, HscxChannel::XPR, 2) & HscxChannel::XPR, HscxChannel::XPR);
  int bad = 0;
  EXPECT_TRUE(ReferenceDecode(line.sent[1], &bad).empty());
  EXPECT_EQ(bad, 1) << "the collided frame should show as aborted";
}

TEST_F(HscxTest, UnderrunLocksTheTransmitterUntilXres) {
  SetMode(B, 0x88, 0x8D);
  std::vector<UCHAR> chunk = Pattern(32, 1);
  WriteFifo(B, chunk.data(), 32);
  // 0x08 without the end-of-frame bit promises more data. None follows, so the FIFO runs empty
  // inside the frame.
  hscx.Write(B | CMDR, 0x08);
  UCHAR ista = WaitFor(B, Hscx::EXB, 100);
  EXPECT_EQ(ista & Hscx::EXB, Hscx::EXB);
  EXPECT_EQ(hscx.Read(B | EXIR), HscxChannel::XDU);
  // The FIFO stays closed after the underrun; only the XRES below opens it again and raises XPR.
  EXPECT_EQ(hscx.Read(B | STAR) & 0x40, 0);
  hscx.Write(B | CMDR, 0x01);
  EXPECT_EQ(hscx.Read(B | STAR) & 0x40, 0x40);
  EXPECT_EQ(hscx.Read(B | ISTA) & HscxChannel::XPR, HscxChannel::XPR);
}

// Transparent ---------------------------------------------------------------

TEST_F(HscxTest, TransparentReceiveGivesRpfEveryFifoLoadAtLineSpeed) {
  // The octets count upwards, so the value read from the FIFO tells which slot it came from.
  for (int i = 0; i < 200; ++i) line.toChip[1].push_back(static_cast<UCHAR>(i));
  SetMode(B, 0xE0, 0x85);
  Run(31 * Hscx::kOctetTime);
  EXPECT_EQ(hscx.Read(B | ISTA), 0x00) << "RPF before 32 octets at 8,000 per second";
  Run(Hscx::kOctetTime);
  EXPECT_EQ(hscx.Read(B | ISTA), HscxChannel::RPF);
  std::vector<UCHAR> expect;
  for (int i = 0; i < 32; ++i) expect.push_back(static_cast<UCHAR>(i));
  EXPECT_EQ(testsupport::Hex(ReadFifo(B, 32)), testsupport::Hex(expect));
  hscx.Write(B | CMDR, 0x80);
  Run(31 * Hscx::kOctetTime);
  EXPECT_EQ(hscx.Read(B | ISTA), 0x00);
  Run(Hscx::kOctetTime);
  EXPECT_EQ(hscx.Read(B | ISTA), HscxChannel::RPF);
  // 32 follows directly on the first block's 0 to 31, so nothing was lost while that block was
  // being read.
  EXPECT_EQ(hscx.Read(B), 32);
}

TEST_F(HscxTest, TransparentLoadsFormOneStreamThenIdleFill) {
  SetMode(B, 0xE0, 0x85);
  std::vector<UCHAR> data = Pattern(128, 5);
  std::size_t written = 0;
  while (written < data.size()) {
    // The first load goes in at once, as the driver's first block does.
    if (written > 0) {
      ASSERT_TRUE(WaitFor(B, HscxChannel::XPR, 100) & HscxChannel::XPR) << "at " << written;
    }
    WriteFifo(B, data.data() + written, 32);
    // No load ends a frame, as the stream has none; when the FIFO runs dry the transmitter sends
    // 0xFF.
    hscx.Write(B | CMDR, 0x08);
    written += 32;
  }
  Run(200 * Hscx::kOctetTime);
  const auto& sent = line.sent[1];
  // Skips the idle octets sent before the first load. The value 5 is neither idle fill nor
  // repeated in the data, so this finds the true start.
  auto first = std::find(sent.begin(), sent.end(), data[0]);
  ASSERT_NE(first, sent.end());
  // 128 data octets and two more, to see the fill begin right after the last one.
  std::vector<UCHAR> stream(first, std::min(sent.end(), first + 130));
  std::vector<UCHAR> expect = data;
  expect.push_back(0xFF);
  expect.push_back(0xFF);
  EXPECT_EQ(testsupport::Hex(stream), testsupport::Hex(expect));
}

TEST_F(HscxTest, PoweredChannelUsesEightThousandSlotsPerSecond) {
  SetMode(0x00, 0xE0, 0x85);
  SetMode(B, 0xE0, 0x85);
  Run(kSecond);
  // An exact count: one slot too many or too few in a simulated second would let the channel drift
  // against the line.
  EXPECT_EQ(line.sent[0].size(), 8000u);
  EXPECT_EQ(line.sent[1].size(), 8000u);
}

TEST_F(HscxTest, DataInversionInvertsBothDirections) {
  SetMode(B, 0xE0, 0x85);
  // SetMode wrote 0x30; the added bit 0x01 turns inversion on.
  hscx.Write(B | CCR2, 0x31);
  // 32 octets fill one block, so the FIFO has something to offer when it is read below.
  line.toChip[1].assign(32, 0x0F);
  Run(32 * Hscx::kOctetTime);
  EXPECT_EQ(line.sent[1].back(), 0x00) << "idle 0xFF not inverted";
  hscx.Read(B | ISTA);
  EXPECT_EQ(hscx.Read(B), 0xF0);
}

}  // namespace
}  // namespace sim
