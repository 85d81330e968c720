// Every board kind driven through its own access cycles: the chips' reset
// values, read-to-clear, the interrupt reaching the host line through the
// board's gating, FIFO blocks after one address write, and a pulled card.
#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "board_set.h"
#include "board_test_support.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace sim::testing {
namespace {

// ISTA and MASK, STAR and CMDR, and CIR0 and CIX0 share addresses: the first of each pair is read,
// the second written. A write to MASK therefore cannot be checked by reading 0x20.
constexpr UCHAR ISTA = 0x20, MASK = 0x20, STAR = 0x21, CMDR = 0x21, MODE = 0x22, EXIR = 0x24,
                RBCL = 0x25, SPCR = 0x30, CIR0 = 0x31, CIX0 = 0x31;

// One row for a way of reaching a board. The access factory is kept rather than its result,
// because it needs the finished board and is called again after a card is put back.
struct Case {
  const char* name;
  BoardConfig config;
  std::function<std::unique_ptr<DriverAccess>(Board&)> access;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure
// messages.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// Fills in the PCI and attribute-memory fields whatever the kind. The window and memory addresses
// must match those given to PciAccess and AttributeAccess in kCases.
BoardConfig Config(HardwareKind kind, USHORT base, ULONG irq) {
  BoardConfig config;
  config.kind = kind;
  config.ioBase = base;
  config.irq = irq;
  config.pciWindow = 0xE0001000;
  config.pciSlot = 4;
  config.attributeMemory = 0xD0000;
  return config;
}

// IndexPortAlias uses the same configuration as IndexPort but drives ports 0x400 higher, 0x792 for
// 0x392, so it passes only if the board answers at the alias too.
const Case kCases[] = {
    {"IndexPortBase3", Config(HardwareKind::IndexPortBase3, 0x160, 5),
     [](Board& b) { return std::make_unique<PortAccess>(b, 0x163, 0x160, 0x163, 0x162); }},
    {"IndexPort", Config(HardwareKind::IndexPort, 0x390, 10),
     [](Board& b) { return std::make_unique<PortAccess>(b, 0x392, 0x390, 0x392, 0x391); }},
    {"IndexPortAlias", Config(HardwareKind::IndexPort, 0x390, 10),
     [](Board& b) { return std::make_unique<PortAccess>(b, 0x792, 0x790, 0x792, 0x791); }},
    {"OffsetPorts", Config(HardwareKind::OffsetPorts, 0x300, 11),
     [](Board& b) { return std::make_unique<PortAccess>(b, 0x304, 0x301, 0x304, 0x302); }},
    {"AddressDataPair", Config(HardwareKind::AddressDataPair, 0x320, 9),
     [](Board& b) { return std::make_unique<PairAccess>(b, 0x320); }},
    {"PciBridge", Config(HardwareKind::PciBridge, 0, 11),
     [](Board& b) { return std::make_unique<PciAccess>(b, 0xE0001000); }},
    {"PcCardAttribute", Config(HardwareKind::PcCardAttribute, 0x340, 3),
     [](Board& b) {
       auto access = std::make_unique<AttributeAccess>(b, 0x340, 0xD0000);
       // Without this the card's ports read 0xFF and its chips stay in reset, so the shared tests
       // could not run on it.
       access->Configure();
       return access;
     }},
};

struct RecordingLine : IsacLine {
  void OnCommand(UCHAR) override {}
  void OnFrame(std::span<const UCHAR> frame) override {
    // The span does not own its octets, so the frame is copied to be compared later.
    frames.emplace_back(frame.begin(), frame.end());
  }
  std::vector<std::vector<UCHAR>> frames;
};

class BoardAccessTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    board = &boards.Add(GetParam().config);
    access = GetParam().access(*board);
    board->WithChips([this](IsacS& isac, Hscx&) { isac.AttachLine(&line); });
  }

  bool Line() const { return host.Line(GetParam().config.irq); }

  // The driver's chip set-up, in its order.
  void ChipSetUp() {
    // All sources are masked during set-up. The CIX0 write near the end raises CISQ behind the
    // mask, and opening MASK lets it through, so this returns with an interrupt pending. Tests
    // that want a quiet chip call ServeIsac next.
    access->IsacWrite(MASK, 0xFF);
    for (auto [reg, value] : {std::pair<UCHAR, UCHAR>{0x39, 0x80}, {SPCR, 0x00}, {0x3B, 0x0F},
                              {0x38, 0x00}, {0x37, 0x70}, {MODE, 0xC9}, {0x28, 0xFF},
                              {0x29, 0xFF}}) {
      access->IsacWrite(reg, value);
    }
    access->IsacWrite(CMDR, 0xC1);
    access->IsacRead(ISTA);
    access->IsacRead(CIR0);
    access->IsacRead(EXIR);
    access->IsacWrite(CIX0, 0x03);
    access->IsacWrite(MASK, 0x00);
  }

  // Serves the ISAC as the interrupt service does until ISTA reads 0.
  void ServeIsac() {
    // The limit of ten passes keeps a source that never clears from hanging the test; the caller's
    // own checks then fail.
    for (int pass = 0; pass < 10; ++pass) {
      UCHAR ista = access->IsacRead(ISTA);
      if (ista == 0) break;
      if (ista & IsacS::CISQ) access->IsacRead(CIR0);
      if (ista & IsacS::EXI) access->IsacRead(EXIR);
    }
    // Needed even with the chips quiet, since a board may latch the request: the attribute-memory
    // card holds its line up until the CCSR is written back.
    access->AcknowledgeInterrupt();
  }

  // Moves time octet by octet until ISTA shows one of `bits`; bounded.
  UCHAR WaitFor(UCHAR bits) {
    // Reads before moving time, so a bit already set returns at once. Callers test the returned
    // value, because reading ISTA can clear what it showed. Other bits seen while waiting are
    // dropped.
    for (int i = 0; i < 4000; ++i) {
      UCHAR ista = access->IsacRead(ISTA);
      if (ista & bits) return ista;
      clock.AdvanceBy(IsacS::kOctetTime);
    }
    ADD_FAILURE() << "no ISTA bit of 0x" << std::hex << int(bits) << " within 4000 octet times";
    return 0;
  }

  ManualScheduler clock;
  RecordingHost host;
  BoardSet boards{clock, host};
  Board* board = nullptr;
  std::unique_ptr<DriverAccess> access;
  RecordingLine line;
};

TEST_P(BoardAccessTest, ChipsAnswerWithTheirResetValues) {
  struct Row {
    bool isac;
    UCHAR reg;
    UCHAR expected;
  };
  const Row rows[] = {{true, 0x20, 0x00},  {true, 0x22, 0x00},  {true, 0x24, 0x00},
                      {true, 0x30, 0x00},  {true, 0x31, 0x7C},  {true, 0x33, 0xFF},
                      {false, 0x20, 0x00}, {false, 0x24, 0x00}, {false, 0x21, 0x48},
                      {false, 0x22, 0x00}};
  for (const Row& row : rows) {
    UCHAR got = row.isac ? access->IsacRead(row.reg) : access->HscxRead(row.reg);
    EXPECT_EQ(got, row.expected) << (row.isac ? "ISAC" : "HSCX") << " register 0x" << std::hex
                                 << int(row.reg);
  }
  // Bit 0x02 is left out of the comparison, so 0x48 and 0x4A both pass.
  EXPECT_EQ(access->IsacRead(STAR) & 0xFD, 0x48);
  // The operands are promoted to int: 0x7C + 0x48 = 0xC4.
  EXPECT_EQ(access->IsacRead(CIR0) + access->HscxRead(STAR), 0xC4) << "probe sum";
}

TEST_P(BoardAccessTest, ModeAndSpcrReadBackWhatWasWritten) {
  // 0x01 fails on a register stuck at its reset value of 0x00, and 0x00 then shows that the bit
  // can be cleared again.
  for (UCHAR value : {UCHAR{0x01}, UCHAR{0x00}}) {
    access->IsacWrite(MODE, value);
    EXPECT_EQ(access->IsacRead(MODE), value) << "ISAC MODE";
    access->IsacWrite(SPCR, value);
    EXPECT_EQ(access->IsacRead(SPCR), value) << "ISAC SPCR";
    access->HscxWrite(MODE, value);
    EXPECT_EQ(access->HscxRead(MODE), value) << "HSCX MODE";
  }
}

TEST_P(BoardAccessTest, TimRaisesCisqOnTheHostLineUntilTheServiceClearsIt) {
  access->OpenInterrupt();
  ChipSetUp();
  ASSERT_TRUE(Line()) << "no interrupt after CIX0 = TIM with all sources open";
  UCHAR ista = access->IsacRead(ISTA);
  EXPECT_TRUE(ista & IsacS::CISQ) << "ISTA 0x" << std::hex << int(ista);
  // The mask keeps bits 2 to 5. The reset value 0x7C gives 0x3C there, so 0x1C shows that the code
  // moved from 1111 to 0111.
  EXPECT_EQ(access->IsacRead(CIR0) & 0x3C, 0x1C) << "CIR0 did not change from DI to PU";
  EXPECT_EQ(access->IsacRead(ISTA) & IsacS::CISQ, 0) << "reading CIR0 did not clear CISQ";
  ServeIsac();
  EXPECT_FALSE(Line()) << "line still up with the chips quiet";
}

TEST_P(BoardAccessTest, MaskedChipsKeepTheLineDown) {
  access->OpenInterrupt();
  access->IsacWrite(MASK, 0xFF);
  access->HscxWrite(MASK, 0xFF);
  // The HSCX has a second channel 0x40 higher, so 0x60 is its counterpart of MASK at 0x20 and must
  // be masked separately.
  access->HscxWrite(0x60, 0xFF);
  access->IsacWrite(CIX0, 0x03);
  EXPECT_FALSE(Line()) << "a masked CISQ reached the host line";
  // No new command is given here: the mask hides the interrupt from the output but does not
  // discard it.
  access->IsacWrite(MASK, 0x00);
  EXPECT_TRUE(Line()) << "the kept CISQ did not show once unmasked";
}

TEST_P(BoardAccessTest, FrameWrittenInChunksReachesTheLineWhole) {
  ChipSetUp();
  ServeIsac();
  std::vector<UCHAR> frame(40);
  // The step of 7 gives 40 different octets even after wrapping at 256, so a lost, repeated or
  // swapped octet shows in the comparison.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<UCHAR>(i * 7 + 1);
  ASSERT_TRUE(access->IsacRead(STAR) & 0x40) << "XFIFO not writable";
  access->IsacFifoWrite({frame.begin(), frame.begin() + 32});
  // Sends the first 32 octets and leaves the frame open. The later 0x0A adds bit 0x02, which ends
  // it after the last 8. Ending it here would deliver two frames instead of one.
  access->IsacWrite(CMDR, 0x08);
  ASSERT_TRUE(WaitFor(IsacS::XPR) & IsacS::XPR);
  access->IsacFifoWrite({frame.begin() + 32, frame.end()});
  access->IsacWrite(CMDR, 0x0A);
  ASSERT_TRUE(WaitFor(IsacS::XPR) & IsacS::XPR);
  ASSERT_EQ(line.frames.size(), 1u);
  EXPECT_EQ(testsupport::Hex(line.frames[0]), testsupport::Hex(frame));
}

TEST_P(BoardAccessTest, FrameFromTheLineIsReadInBlocksAfterOneAddressWrite) {
  ChipSetUp();
  ServeIsac();
  std::vector<UCHAR> frame(40);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<UCHAR>(0x90 + i * 3);
  board->WithChips([&](IsacS& isac, Hscx&) { isac.LineFrame(frame); });
  ASSERT_TRUE(WaitFor(IsacS::RPF) & IsacS::RPF);
  std::vector<UCHAR> got = access->IsacFifoRead(32);
  // Releases the block just read; the remaining octets are announced only after that, now with RME
  // for the end of the frame.
  access->IsacWrite(CMDR, 0x80);
  ASSERT_TRUE(WaitFor(IsacS::RME) & IsacS::RME);
  // The low five bits count the octets in the last block: 40 - 32 = 8.
  EXPECT_EQ(access->IsacRead(RBCL) & 0x1F, 8);
  std::vector<UCHAR> rest = access->IsacFifoRead(8);
  access->IsacWrite(CMDR, 0x80);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(testsupport::Hex(got), testsupport::Hex(frame));
}

TEST_P(BoardAccessTest, PulledOutBoardReadsAllOnesAndDropsItsLine) {
  access->OpenInterrupt();
  ChipSetUp();
  ASSERT_TRUE(Line());
  board->PullOut();
  // The interrupt was neither served nor acknowledged, so the line falls only because UpdateLine
  // takes the card's presence into account.
  EXPECT_FALSE(Line()) << "a pulled card still drives its line";
  EXPECT_EQ(access->IsacRead(ISTA), 0xFF);
  EXPECT_EQ(access->IsacRead(STAR), 0xFF);
  UCHAR istaB = access->HscxRead(0x60);
  EXPECT_EQ(istaB, 0xFF);
  EXPECT_TRUE(istaB & 0x08) << "HSCX ISTA B bit 0x08 must show a removed card";
}

TEST_P(BoardAccessTest, CardPutBackComesUpAtResetValues) {
  // Moves MODE and CIR0 off their reset values, so the checks below cannot pass on a chip that
  // Insert left untouched.
  access->IsacWrite(MODE, 0x01);
  access->IsacWrite(CIX0, 0x03);
  board->PullOut();
  board->Insert();
  // Building the access again repeats any set-up the kind needs. The attribute-memory card comes
  // back with its chips off, and Configure switches them on.
  access = GetParam().access(*board);
  EXPECT_EQ(access->IsacRead(MODE), 0x00);
  EXPECT_EQ(access->IsacRead(CIR0), 0x7C);
}

// Runs each test above once for each row of kCases.
INSTANTIATE_TEST_SUITE_P(Kinds, BoardAccessTest, ::testing::ValuesIn(kCases),
                         testsupport::RowName());

}  // namespace
}  // namespace sim::testing
