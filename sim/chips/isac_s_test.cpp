/*
 * Drives an IsacS model through its registers, as a host driver would, and checks what comes back
 * on the registers, the interrupt output and the line. A manual scheduler supplies time, so
 * nothing moves between register accesses until a test advances the clock, usually by octet times.
 * The fixture performs the driver's chip set-up before each test body, and its helpers run the
 * interrupt-driven send and receive loops. Tests of reset values and plain register behaviour
 * build their own chip instead, because they need one that the set-up has not touched.
 */
#include "isac_s.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace sim {
// Apart from the HSCX tests, whose registers and rows have the same names.
namespace isactest {
namespace {

// Pairs with one address are two registers told apart by direction: 0x20 reads ISTA and writes
// MASK, 0x21 reads STAR and writes CMDR, 0x31 reads CIR0 and writes CIX0.
constexpr UCHAR ISTA = 0x20, MASK = 0x20, STAR = 0x21, CMDR = 0x21, MODE = 0x22, EXIR = 0x24,
                RBCL = 0x25, RSTA = 0x27, RBCH = 0x2A, SPCR = 0x30, CIR0 = 0x31, CIX0 = 0x31,
                ADF2 = 0x39;

// Octets step by 7 modulo 256, so neighbours differ and a lost, doubled or swapped octet shows in
// the comparison. Seed 0x02 gives 0x02, 0x09, 0x10. As 7 is odd, values repeat only after 256
// octets.
std::vector<UCHAR> Pattern(std::size_t n, UCHAR seed) {
  std::vector<UCHAR> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<UCHAR>(seed + i * 7);
  return v;
}

struct RecordingLine : IsacLine {
  void OnCommand(UCHAR code) override { commands.push_back(code); }
  void OnFrame(std::span<const UCHAR> frame) override {
    // The octets must be copied here: the span views the chip's transmit buffer, which is cleared
    // as soon as this call returns.
    frames.emplace_back(frame.begin(), frame.end());
  }
  std::vector<UCHAR> commands;
  std::vector<std::vector<UCHAR>> frames;
};

class IsacTest : public ::testing::Test {
 protected:
  explicit IsacTest(IsacSettings settings = {}) : isac(clock, settings) {
    isac.AttachLine(&line);
    isac.ConnectInterrupt([this](bool level) { irqChanges.push_back(level); });
  }

  // The driver's chip set-up, in its order.
  void SetUp() override {
    // With everything masked first, no step of the set-up can raise the interrupt.
    isac.Write(MASK, 0xFF);
    isac.Write(ADF2, 0x80);
    isac.Write(SPCR, 0x00);
    isac.Write(0x3B, 0x0F);
    isac.Write(0x38, 0x00);
    isac.Write(0x37, 0x70);
    // Bit 0x08 of this value switches the receiver on; without it LineFrame discards whatever a
    // test sends.
    isac.Write(MODE, 0xC9);
    isac.Write(0x28, 0xFF);
    isac.Write(0x29, 0xFF);
    // 0xC1 is RMC, RRES and XRES together. XRES leaves XPR pending if the settings ask for it.
    isac.Write(CMDR, 0xC1);
    // This reads 0 because all sources are masked, and a read clears only the bits it shows, so a
    // pending XPR survives until the unmasked read at the end.
    isac.Read(ISTA);
    isac.Read(CIR0);
    isac.Read(EXIR);
    // Code 0 (0x03 >> 2) is a command other than DI, so the chip powers up, CIR0 changes to PU,
    // and the line records its first command.
    isac.Write(CIX0, 0x03);
    isac.Write(MASK, 0x00);
    // What is left pending from the set-up (the C/I change, XPR of XRES).
    isac.Read(ISTA);
    isac.Read(CIR0);
  }

  void Run(SimTime t) { clock.AdvanceBy(t); }

  // Advances octet time by octet time until ISTA shows one of `bits`; bounded.
  UCHAR WaitFor(UCHAR bits, int octetTimes = 2000) {
    // Pending interrupts are checked before time advances, so one already due costs no octet time.
    // Reading ISTA also clears XPR, RPF and RME bits the caller did not ask for, and these are
    // lost to later waits. EXI and CISQ persist until EXIR or CIR0 is read. On timeout the test is
    // marked failed but goes on with 0.
    for (int i = 0; i < octetTimes; ++i) {
      if (isac.InterruptAsserted()) {
        UCHAR ista = isac.Read(ISTA);
        if (ista & bits) return ista;
      }
      Run(IsacS::kOctetTime);
    }
    ADD_FAILURE() << "no ISTA bit of " << int(bits) << " within " << octetTimes << " octet times";
    return 0;
  }

  std::vector<UCHAR> ReadFifo(std::size_t n) {
    std::vector<UCHAR> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(isac.Read(0x00));
    return out;
  }

  void WriteFifo(const UCHAR* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) isac.Write(0x00, data[i]);
  }

  // Sends a frame as the driver does: 32-octet chunks, one per XPR.
  void SendFrame(const std::vector<UCHAR>& frame) {
    // A 90-octet frame goes out as 32, 32 and 26. The function returns right after the last
    // command, without waiting for the XPR that confirms the frame, so the caller must wait for
    // it. A failed assertion leaves only this helper, not the test.
    std::size_t sent = 0;
    while (true) {
      std::size_t chunk = std::min<std::size_t>(32, frame.size() - sent);
      ASSERT_TRUE(isac.Read(STAR) & 0x40) << "XFIFO not writable at octet " << sent;
      WriteFifo(frame.data() + sent, chunk);
      sent += chunk;
      bool last = sent == frame.size();
      // 0x08 hands over a block with the frame still open (XTF); 0x0A adds XME, which marks the
      // frame's end.
      isac.Write(CMDR, last ? 0x0A : 0x08);
      if (last) return;
      ASSERT_TRUE(WaitFor(IsacS::XPR) & IsacS::XPR);
    }
  }

  // Receives one frame as the driver does: RPF blocks of 32, RME with RBCL.
  std::vector<UCHAR> ReceiveFrame(UCHAR* rsta = nullptr) {
    // For 100 octets this takes three RPF blocks and then RME with 100 & 0x1F = 4 left to read. A
    // timeout in WaitFor returns what was collected so far.
    std::vector<UCHAR> frame;
    while (true) {
      UCHAR ista = WaitFor(IsacS::RPF | IsacS::RME);
      if (ista & IsacS::RPF) {
        auto block = ReadFifo(32);
        frame.insert(frame.end(), block.begin(), block.end());
        isac.Write(CMDR, 0x80);
        continue;
      }
      if (!(ista & IsacS::RME)) return frame;
      UCHAR status = isac.Read(RSTA);
      if (rsta) *rsta = status;
      std::size_t count = 0;
      // An aborted frame has this bit clear, so no octets are read for it, but the block is still
      // released below.
      if (status & 0x80) {
        count = isac.Read(RBCL) & 0x1F;
        // The low five bits are 0 when the last block is full, as with 64 octets: one RPF block,
        // then 32 more at RME.
        if (count == 0) count = 32;
      }
      auto block = ReadFifo(count);
      frame.insert(frame.end(), block.begin(), block.end());
      isac.Write(CMDR, 0x80);
      return frame;
    }
  }

  // The clock and line must stay declared before the chip: members are destroyed in reverse order,
  // and the chip's destructor cancels its events on the clock.
  ManualScheduler clock;
  RecordingLine line;
  IsacS isac;
  std::vector<bool> irqChanges;
};

// Reset values and read-back -------------------------------------------------

struct RegisterCase {
  const char* name;
  UCHAR reg;
  // Bits left out of the mask are not compared.
  UCHAR mask;
  UCHAR expected;
};
// GoogleTest finds this overload by argument lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const RegisterCase& row, std::ostream* out) { *out << row.name; }

class IsacResetValues : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(IsacResetValues, ReadsResetValueAfterResetPulse) {
  ManualScheduler clock;
  IsacS isac(clock);
  // Leave the chip busy first so the reset has something to undo.
  isac.Write(MODE, 0xC9);
  isac.Write(SPCR, 0x0F);
  isac.Write(CIX0, 0x03);
  isac.Write(0x00, 0x55);
  isac.Write(CMDR, 0x0A);
  isac.LineFrame(std::vector<UCHAR>{1, 2, 3});
  // One millisecond is two octet times, so the three-octet receive frame and the transmission are
  // both still under way when the reset has to cancel them.
  clock.AdvanceBy(kMillisecond);
  isac.SetReset(true);
  isac.SetReset(false);
  const RegisterCase& c = GetParam();
  EXPECT_EQ(isac.Read(c.reg) & c.mask, c.expected) << c.name;
}

// CIR0 reads 0x7C from BAS (0x40) and DI (0xF << 2 = 0x3C) with no change flagged. STAR reads 0x48
// from XFW and MBR, with bit 1 left out of the comparison.
INSTANTIATE_TEST_SUITE_P(
    Registers, IsacResetValues,
    ::testing::Values(RegisterCase{"ISTA", ISTA, 0xFF, 0x00}, RegisterCase{"EXIR", EXIR, 0xFF, 0x00},
                      RegisterCase{"MODE", MODE, 0xFF, 0x00}, RegisterCase{"SPCR", SPCR, 0xFF, 0x00},
                      RegisterCase{"CIR0 (DI)", CIR0, 0xFF, 0x7C},
                      RegisterCase{"CIR1", 0x33, 0xFF, 0xFF},
                      RegisterCase{"STAR without BVS", STAR, 0xFD, 0x48},
                      RegisterCase{"RBCH version V1.3", RBCH, 0x60, 0x20}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Parameterised test names may hold only letters, digits and underscores, so "CIR0 (DI)"
      // becomes "CIR0__DI_".
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(IsacRegisters, ReadsBackWhatWasWritten) {
  ManualScheduler clock;
  IsacS isac(clock);
  for (UCHAR reg : {MODE, SPCR, ADF2}) {
    for (UCHAR value : {UCHAR{0x01}, UCHAR{0xC9}, UCHAR{0x00}}) {
      isac.Write(reg, value);
      EXPECT_EQ(isac.Read(reg), value) << "register " << std::hex << int(reg);
    }
  }
}

TEST(IsacRegisters, VersionSettingShowsInRbch) {
  ManualScheduler clock;
  IsacS isac(clock, IsacSettings{.xprAfterXres = true, .version = 0x00});
  EXPECT_EQ(isac.Read(RBCH) & 0x60, 0x00);
}

TEST(IsacRegisters, ChipThatDoesNotAnswerReadsFFAndRaisesNothing) {
  ManualScheduler clock;
  IsacS isac(clock);
  std::vector<bool> changes;
  isac.ConnectInterrupt([&](bool level) { changes.push_back(level); });
  isac.Write(CIX0, 0x03);  // C/I change pending
  ASSERT_TRUE(isac.InterruptAsserted());
  isac.SetAnswering(false);
  EXPECT_FALSE(isac.InterruptAsserted());
  // These reads return before touching any state, so the CIR0 read does not consume the pending
  // C/I change. That is why the interrupt rises again once the chip answers, the third entry in
  // the list below.
  for (UCHAR reg : {ISTA, STAR, MODE, EXIR, CIR0, UCHAR{0x00}}) EXPECT_EQ(isac.Read(reg), 0xFF);
  isac.Write(MODE, 0x12);
  isac.SetAnswering(true);
  EXPECT_EQ(isac.Read(MODE), 0x00) << "a write while not answering reached the chip";
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

TEST(IsacRegisters, ResetHeldIgnoresWritesAndDropsInterrupt) {
  ManualScheduler clock;
  IsacS isac(clock);
  isac.Write(CIX0, 0x03);
  ASSERT_TRUE(isac.InterruptAsserted());
  isac.SetReset(true);
  EXPECT_FALSE(isac.InterruptAsserted());
  isac.Write(MODE, 0xC9);
  // Holding reset blocks writes but not reads, so the cleared registers can be inspected while it
  // lasts.
  EXPECT_EQ(isac.Read(MODE), 0x00);
  EXPECT_EQ(isac.Read(CIR0), 0x7C);
}

// C/I -----------------------------------------------------------------------

TEST_F(IsacTest, TimChangesCir0FromDiToPuAndRaisesCisq) {
  // The fixture's chip was powered up by SetUp, so a new one is needed to see the step from DI.
  IsacS fresh(clock);
  bool irq = false;
  fresh.ConnectInterrupt([&](bool level) { irq = level; });
  fresh.Write(MASK, 0xFF);
  fresh.Write(CIX0, 0x03);
  EXPECT_FALSE(irq) << "a masked CISQ raised the interrupt";
  EXPECT_EQ(fresh.Read(ISTA), 0x00) << "masked source shown in ISTA";
  fresh.Write(MASK, 0x00);
  EXPECT_TRUE(irq) << "CISQ kept while masked did not show when unmasked";
  EXPECT_EQ(fresh.Read(ISTA), IsacS::CISQ);
  UCHAR cir0 = fresh.Read(CIR0);
  EXPECT_EQ(cir0 & 0x3C, IsacS::CI_PU << 2) << "CIR0 " << std::hex << int(cir0);
  EXPECT_EQ(fresh.Read(ISTA), 0x00) << "reading CIR0 did not clear CISQ";
  EXPECT_FALSE(irq);
}

TEST_F(IsacTest, LineIndicationsReachCir0WithCisqAndCommandsReachTheLine) {
  struct Step {
    UCHAR indication;
    UCHAR cir0Code;
  };
  // Each code differs from the one before, as an unchanged code would raise no CISQ. The last step
  // shows 0x1C, PU rather than DI, because a powered-up chip reports an idle line as PU.
  for (Step step : {Step{IsacS::CI_RSY, 0x10}, Step{IsacS::CI_AR, 0x20}, Step{IsacS::CI_AI8, 0x30},
                    Step{IsacS::CI_DR, 0x00}, Step{IsacS::CI_DI, 0x1C}}) {
    isac.LineIndication(step.indication);
    ASSERT_TRUE(isac.InterruptAsserted()) << "indication " << int(step.indication);
    EXPECT_EQ(isac.Read(ISTA), IsacS::CISQ);
    EXPECT_EQ(isac.Read(CIR0) & 0x3C, step.cir0Code) << "indication " << int(step.indication);
  }
  isac.Write(CIX0, 0x23);
  isac.Write(CIX0, 0x27);
  // The first entry comes from SetUp; 0x23 >> 2 is 8 and 0x27 >> 2 is 9.
  EXPECT_EQ(line.commands, (std::vector<UCHAR>{IsacS::CI_TIM, IsacS::CI_AR8, IsacS::CI_AR10}));
}

TEST_F(IsacTest, ActivationRequestWhileActivatedLeavesTheLineState) {
  isac.LineIndication(IsacS::CI_AI8);
  isac.Read(ISTA);
  isac.Read(CIR0);
  isac.Write(CIX0, 0x23);
  isac.Write(CIX0, 0x27);
  EXPECT_FALSE(isac.InterruptAsserted());
  // The mask 0x3E takes in the change bit 0x02 as well as the code, so 0x30 means AI8 with no
  // change flagged.
  EXPECT_EQ(isac.Read(CIR0) & 0x3E, 0x30) << "CIR0 changed or shows a change";
}

TEST_F(IsacTest, ReadingIstaClearsXprAndReadingExirClearsExi) {
  isac.Write(CMDR, 0x01);  // XRES raises XPR
  EXPECT_EQ(isac.Read(ISTA), IsacS::XPR);
  EXPECT_EQ(isac.Read(ISTA), 0x00);
  isac.InjectTransmitUnderrun();
  UCHAR one = 0x42;
  WriteFifo(&one, 1);
  isac.Write(CMDR, 0x08);
  Run(10 * IsacS::kOctetTime);
  // Only EXI is compared, since handing over the block may have raised XPR too.
  EXPECT_EQ(isac.Read(ISTA) & IsacS::EXI, IsacS::EXI);
  EXPECT_EQ(isac.Read(EXIR), IsacS::XDU);
  EXPECT_EQ(isac.Read(ISTA) & IsacS::EXI, 0) << "EXI stays after EXIR was read";
  EXPECT_EQ(isac.Read(EXIR), 0x00);
}

// Transmit ------------------------------------------------------------------

TEST_F(IsacTest, FrameWrittenInChunksReachesTheLineWholeAndXprConfirmsIt) {
  std::vector<UCHAR> frame = Pattern(90, 0x02);
  SimTime start = clock.Now();
  SendFrame(frame);
  ASSERT_TRUE(line.frames.empty()) << "frame on the line before it could have been sent";
  UCHAR ista = WaitFor(IsacS::XPR);
  ASSERT_TRUE(ista & IsacS::XPR);
  ASSERT_EQ(line.frames.size(), 1u) << "XPR came before the frame reached the line";
  EXPECT_EQ(testsupport::Hex(line.frames[0]), testsupport::Hex(frame));
  // 90 octets, FCS and flag at 2,000 octets per second.
  EXPECT_GE(clock.Now() - start, 93 * IsacS::kOctetTime);
  // Ninety ticks send the octets, one more finds the frame end, and two run down the trailer, 93
  // in all; the upper bound leaves two octet times of slack.
  EXPECT_LE(clock.Now() - start, 95 * IsacS::kOctetTime);
}

TEST_F(IsacTest, XprFollowsAChunkWhileTheOtherPoolIsFree) {
  std::vector<UCHAR> chunk = Pattern(32, 0);
  WriteFifo(chunk.data(), 32);
  isac.Write(CMDR, 0x08);
  // This read also clears XPR, so the 0 expected after the second block shows that the block
  // raised no new one.
  EXPECT_EQ(isac.Read(ISTA), IsacS::XPR) << "the second pool is free, XPR is due at once";
  WriteFifo(chunk.data(), 32);
  isac.Write(CMDR, 0x08);
  EXPECT_EQ(isac.Read(STAR) & 0x40, 0) << "XFW with both pools taken";
  EXPECT_EQ(isac.Read(ISTA), 0x00);
  EXPECT_EQ(WaitFor(IsacS::XPR, 40), IsacS::XPR) << "no XPR after the first pool went out";
}

TEST_F(IsacTest, HostThatIsLateRunsTheFrameIntoAnUnderrun) {
  std::vector<UCHAR> chunk = Pattern(32, 0);
  WriteFifo(chunk.data(), 32);
  isac.Write(CMDR, 0x08);
  // The block was sent without XME, so the 33rd tick finds the FIFO empty inside an open frame and
  // aborts it; 40 octet times are enough to get there.
  Run(40 * IsacS::kOctetTime);
  EXPECT_EQ(isac.Read(EXIR), IsacS::XDU);
  EXPECT_TRUE(line.frames.empty());
}

class IsacXresTest : public IsacTest, public ::testing::WithParamInterface<bool> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can be used
  // here.
  IsacXresTest() : IsacTest(IsacSettings{.xprAfterXres = GetParam(), .version = 0x20}) {}
};

TEST_P(IsacXresTest, UnderrunLocksTheXfifoUntilXres) {
  isac.InjectTransmitUnderrun();
  SendFrame(Pattern(20, 0));
  Run(5 * IsacS::kOctetTime);
  EXPECT_EQ(isac.Read(ISTA), IsacS::EXI);
  EXPECT_EQ(isac.Read(EXIR), IsacS::XDU);
  EXPECT_EQ(isac.Read(STAR) & 0x40, 0) << "XFIFO writable before XRES";
  isac.Write(CMDR, 0x01);
  EXPECT_EQ(isac.Read(STAR) & 0x40, 0x40) << "XFIFO not writable after XRES";
  // Reading XPR away here matters when XRES raises it: the wait after the next frame would
  // otherwise take it for that frame's confirmation.
  EXPECT_EQ(isac.Read(ISTA) & IsacS::XPR, GetParam() ? IsacS::XPR : 0);
  std::vector<UCHAR> frame = Pattern(20, 9);
  SendFrame(frame);
  WaitFor(IsacS::XPR);
  ASSERT_EQ(line.frames.size(), 1u);
  EXPECT_EQ(testsupport::Hex(line.frames[0]), testsupport::Hex(frame));
}

INSTANTIATE_TEST_SUITE_P(XprAfterXres, IsacXresTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Raised" : "NotRaised"; });

TEST_F(IsacTest, CollisionAsksForARepeatWithTheXfifoFree) {
  // The armed collision takes effect when the frame completes and is used up there, so the repeat
  // below goes through.
  isac.InjectCollision();
  std::vector<UCHAR> frame = Pattern(40, 3);
  SendFrame(frame);
  UCHAR ista = WaitFor(IsacS::EXI);
  EXPECT_EQ(ista & IsacS::XPR, 0) << "XPR with XMR would confirm the lost frame";
  EXPECT_EQ(isac.Read(EXIR), IsacS::XMR);
  EXPECT_TRUE(line.frames.empty());
  EXPECT_EQ(isac.Read(STAR) & 0x40, 0x40);
  SendFrame(frame);
  WaitFor(IsacS::XPR);
  ASSERT_EQ(line.frames.size(), 1u);
  EXPECT_EQ(testsupport::Hex(line.frames[0]), testsupport::Hex(frame));
}

// Receive -------------------------------------------------------------------

TEST_F(IsacTest, FrameArrivesAsRpfBlocksAndRmeWithCountAndStatus) {
  std::vector<UCHAR> frame = Pattern(100, 0x10);
  isac.LineFrame(frame);
  UCHAR rsta = 0;
  std::vector<UCHAR> got = ReceiveFrame(&rsta);
  EXPECT_EQ(testsupport::Hex(got), testsupport::Hex(frame));
  EXPECT_EQ(rsta, IsacS::RSTA_VALID | IsacS::RSTA_CRC_OK);
  // RBCL holds the low octet of the whole frame's length, not just the last block's, and RMC
  // leaves it unchanged.
  EXPECT_EQ(isac.Read(RBCL), 100);
}

TEST_F(IsacTest, FrameOfExactly32OctetsIsOneRmeWithCountZero) {
  isac.LineFrame(Pattern(32, 1));
  UCHAR ista = WaitFor(IsacS::RPF | IsacS::RME);
  EXPECT_EQ(ista & (IsacS::RPF | IsacS::RME), IsacS::RME);
  // 32 & 0x1F is 0, the case ReceiveFrame turns back into 32.
  EXPECT_EQ(isac.Read(RBCL) & 0x1F, 0);
}

TEST_F(IsacTest, NextBlockWaitsForRmc) {
  isac.LineFrame(Pattern(80, 1));
  ASSERT_EQ(WaitFor(IsacS::RPF) & IsacS::RPF, IsacS::RPF);
  Run(200 * IsacS::kOctetTime);
  EXPECT_EQ(isac.Read(ISTA), 0x00) << "a second block shown before RMC";
  isac.Write(CMDR, 0x80);
  // RMC presents the next waiting block within the same write, so no time has to pass.
  EXPECT_EQ(isac.Read(ISTA), IsacS::RPF);
}

TEST_F(IsacTest, OverlongFrameIsCutWithRresAndTheNextFrameArrivesWhole) {
  isac.LineFrame(Pattern(300, 1));
  std::vector<UCHAR> second = Pattern(10, 0x80);
  isac.LineFrame(second);
  // As the driver: blocks until 260 would be reached, then RRES and RMC.
  std::size_t length = 0;
  while (true) {
    UCHAR ista = WaitFor(IsacS::RPF | IsacS::RME);
    ASSERT_EQ(ista & IsacS::RME, 0) << "RME for a frame still too long at " << length;
    // Eight blocks are read, up to 256 octets; the ninth would make 288, so it is cut.
    if (length + 32 >= 260) {
      // RRES empties the FIFO and drops what is still arriving of this frame. Dropping ends when
      // the receiver starts the next queued frame, so the second one is kept.
      isac.Write(CMDR, 0x40);
      isac.Write(CMDR, 0x80);
      break;
    }
    ReadFifo(32);
    length += 32;
    isac.Write(CMDR, 0x80);
  }
  EXPECT_EQ(length, 256u);
  UCHAR rsta = 0;
  EXPECT_EQ(testsupport::Hex(ReceiveFrame(&rsta)), testsupport::Hex(second)) << "rest of the cut frame was not dropped";
  EXPECT_EQ(rsta, 0xA0);
}

TEST_F(IsacTest, ReceiverOffTakesNoFrames) {
  isac.Write(MODE, 0x00);
  isac.LineFrame(Pattern(10, 1));
  Run(100 * IsacS::kOctetTime);
  EXPECT_FALSE(isac.InterruptAsserted());
}

struct FaultCase {
  const char* name;
  ReceiveFault fault;
  UCHAR rsta;
};
void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

class IsacReceiveFaults : public IsacTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(IsacReceiveFaults, FaultShowsInRsta) {
  isac.LineFrame(Pattern(40, 1), GetParam().fault);
  // No row expects 0xFF, so a status that was never read cannot pass.
  UCHAR rsta = 0xFF;
  ReceiveFrame(&rsta);
  EXPECT_EQ(rsta, GetParam().rsta) << GetParam().name;
}

// 0xA0 is VALID with CRC_OK. BadFcs takes CRC_OK away, DataOverflow adds RDO (0x40), and Abort
// reports RAB alone, without VALID.
INSTANTIATE_TEST_SUITE_P(
    Faults, IsacReceiveFaults,
    ::testing::Values(FaultCase{"None", ReceiveFault::None, 0xA0},
                      FaultCase{"BadFcs", ReceiveFault::BadFcs, 0x80},
                      FaultCase{"Abort", ReceiveFault::Abort, 0x10},
                      FaultCase{"DataOverflow", ReceiveFault::DataOverflow, 0xE0}),
    testsupport::RowName());

TEST_F(IsacTest, FrameOverflowLosesTheFrameWithRfo) {
  isac.LineFrame(Pattern(40, 1), ReceiveFault::FrameOverflow);
  std::vector<UCHAR> next = Pattern(5, 2);
  isac.LineFrame(next);
  // RFO is raised with the first octet of the lost frame, well before the next frame starts.
  UCHAR ista = WaitFor(IsacS::EXI);
  EXPECT_EQ(ista & (IsacS::RPF | IsacS::RME), 0);
  EXPECT_EQ(isac.Read(EXIR), IsacS::RFO);
  EXPECT_EQ(testsupport::Hex(ReceiveFrame()), testsupport::Hex(next));
}

TEST_F(IsacTest, HostThatDoesNotReleaseOverrunsTheFifoWithRdo) {
  isac.LineFrame(Pattern(100, 1));
  // The frame needs 102 octet times, 100 octets and two for the FCS, so it has ended before the
  // host reads anything. Of its 100 octets, 64 fit in the FIFO.
  Run(120 * IsacS::kOctetTime);
  // Two blocks held, the rest of the frame found no room.
  EXPECT_EQ(isac.Read(ISTA), IsacS::RPF);
  ReadFifo(32);
  isac.Write(CMDR, 0x80);
  EXPECT_EQ(isac.Read(ISTA), IsacS::RPF);
  ReadFifo(32);
  isac.Write(CMDR, 0x80);
  EXPECT_EQ(isac.Read(ISTA), IsacS::RME);
  EXPECT_EQ(isac.Read(RSTA) & IsacS::RSTA_RDO, IsacS::RSTA_RDO);
}

}  // namespace
}  // namespace isactest
}  // namespace sim
