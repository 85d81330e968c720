// Plug and Play isolation, the search for the board and its programming
// against simulated Plug and Play cards on the machine's bus, and the port
// protocol itself against a recorder: the initiation key, the bounded
// status poll.
#include "isa_pnp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "bind_hardware_access.h"
#include "boards/board_set.h"
#include "boards/pnp_isa_card.h"
#include "hw_test_support.h"
#include "testsupport/row_name.h"

namespace hwtest {
namespace {

// Cases print as their names.
template <typename Case>
  requires requires(const Case& c) { c.name; }
// gtest finds this by the argument's namespace. The plain overloads for IsolationCase and
// ConfigureCase win over the template, since a non-template is preferred on an equal match.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

using Identifier = std::array<UCHAR, 8>;

// Only the first four bytes decide the table row: this identifier matches row 0 and kFeldoU
// matches row 4. The last four can be anything.
constexpr Identifier kRaxNt1{0x48, 0x38, 0x00, 0x24, 0x11, 0x22, 0x33, 0x44};
constexpr Identifier kFeldoU{0x19, 0x84, 0x00, 0x11, 0x05, 0x00, 0x00, 0x00};
// A card of another maker: no row of the table.
constexpr Identifier kForeign{0x25, 0x8E, 0x12, 0x34, 0x01, 0x00, 0x00, 0x00};

class PnpFixture : public HwFixture {
 protected:
  // The cards go first, while the bus they were added to is still set up; the base class then
  // resets it.
  void TearDown() override {
    boards_.reset();
    HwFixture::TearDown();
  }

  // Until programmed a card reports the base and interrupt it was built with.
  sim::PnpIsaCard& AddCard(const Identifier& identifier, UCHAR csn = 0, USHORT base = 0x1F0, ULONG irq = 2) {
    // A csn of 0 leaves the card unnumbered, so isolation can find it. Any other value stands for
    // a number given before this load.
    sim::BoardConfig config;
    config.kind = sim::HardwareKind::PnpIsa;
    config.ioBase = base;
    config.irq = irq;
    config.pnpIdentifier = identifier;
    config.pnpCsn = csn;
    // The downcast is unchecked and relies on kind PnpIsa making Add build a PnpIsaCard. The set
    // owns the card, so the reference must not be used after TearDown.
    return static_cast<sim::PnpIsaCard&>(boards_->Add(config));
  }

  // boards_ is built from clock and host, so both must be declared before it: members are
  // constructed in this order and destroyed in reverse.
  sim::ManualScheduler clock;
  sim::MachineBoardHost host;
  std::unique_ptr<sim::BoardSet> boards_ = std::make_unique<sim::BoardSet>(clock, host);
};

struct FoundBoard {
  ULONG found;
  USHORT row;
  UCHAR card;
  USHORT ioBase;
  UCHAR interrupt;
};

// The search writes its outputs only when it finds a board. After a failure the zeroed fields
// remain, and row 0 is also a valid row, so callers must check found first.
FoundBoard ReadResources() {
  FoundBoard board{};
  board.found = IsaPnpReadResources(&board.row, &board.card, &board.ioBase, &board.interrupt);
  return board;
}

// The chips answer at `base` through the Plug and Play board's wiring.
void ExpectChipsAt(USHORT base) {
  // In the index-port layout both chips share the latch at base+2. For base 0x2A0 the ISAC-S data
  // port is 0x2A0, the HSCX data port 0x2A1 and the latch 0x2A2.
  AdapterRecord record =
      RecordFor(HW_KIND_PNP_ISA, static_cast<USHORT>(base | ISAC_PORT_INDEX_AT_2), static_cast<USHORT>(base + 2));
  // A failed ASSERT leaves only this helper, before the slots are called; the calling test itself
  // goes on.
  ASSERT_EQ(BindHardwareAccess(&record), 1u);
  EXPECT_EQ(record.HwAccess.IsacRead(record.IsacPort, 0x31), 0x7C) << "ISAC CIR0 at " << std::hex << base;
  EXPECT_EQ(record.HwAccess.HscxRead(record.HscxPort, 0x21), 0x48) << "HSCX STAR at " << std::hex << base;
}

struct IdRow {
  Identifier identifier;
  const char* modelName;
};

// The boards as they are sold, typed in again from their labels.
const IdRow kIdRows[PNP_BOARD_ID_ROWS] = {
    {{0x48, 0x38, 0x00, 0x24, 0x01, 0x00, 0x00, 0x00}, "Rax core 3.0 NT1"},
    {{0x48, 0x38, 0x00, 0x25, 0x02, 0x00, 0x00, 0x00}, "Rax core 3.0 1.5 kV"},
    {{0x48, 0x38, 0x00, 0x27, 0x03, 0x00, 0x00, 0x00}, "Rax core 3.0 4 kV"},
    {{0x48, 0x38, 0x00, 0x29, 0x04, 0x00, 0x00, 0x00}, "Rax Kalverdo Vista 1.5 kV"},
    {{0x19, 0x84, 0x00, 0x11, 0x05, 0x00, 0x00, 0x00}, "Feldo 415U"},
    {{0x45, 0xB6, 0x00, 0x21, 0x06, 0x00, 0x00, 0x00}, "Feldo 415S"},
};

// The search reports a board by its row index, so the order of the rows matters as much as their
// content.
TEST(PnpBoardIdTableTest, HoldsTheSixBoardsInOrder) {
  for (ULONG row = 0; row < PNP_BOARD_ID_ROWS; ++row) {
    EXPECT_EQ(std::memcmp(PnpBoardIdTable[row].Id, kIdRows[row].identifier.data(), PNP_BOARD_ID_BYTES), 0)
        << "row " << row;
    EXPECT_STREQ(PnpBoardIdTable[row].ModelName, kIdRows[row].modelName) << "row " << row;
  }
}

class PnpRowTest : public PnpFixture, public ::testing::WithParamInterface<ULONG> {};

// A card of another maker beside it does not hide the board.
TEST_P(PnpRowTest, BoardOfEachRowIsFoundWithItsResources) {
  const ULONG row = GetParam();
  // Both cards start unnumbered, so the isolation count of 2 includes the foreign one.
  AddCard(kForeign, 0, 0x2E0, 5);
  sim::PnpIsaCard& board = AddCard(kIdRows[row].identifier, 0, 0x2A0, 11);
  ASSERT_EQ(IsaPnpIsolate(), 2);
  const FoundBoard found = ReadResources();
  ASSERT_EQ(found.found, 1u);
  EXPECT_EQ(found.row, row);
  // The number depends on which card wins the first isolation pass, so it is asked of the card and
  // not assumed.
  EXPECT_EQ(found.card, board.Csn());
  EXPECT_EQ(found.ioBase, 0x2A0);
  EXPECT_EQ(found.interrupt, 11);
}

// Range leaves out its end, which gives rows 0 to 5. Model names hold spaces and dots, which gtest
// does not accept in a test name, so they pass through TestNameOf.
INSTANTIATE_TEST_SUITE_P(Rows, PnpRowTest, ::testing::Range(ULONG{0}, PNP_BOARD_ID_ROWS),
                         [](const auto& info) { return testsupport::TestNameOf(kIdRows[info.param].modelName); });

// Cards given a number before this load (by the firmware, or by an earlier
// load of the driver) sleep through isolation; new cards are numbered after
// them and every card is counted.
struct IsolationCase {
  const char* name;
  std::vector<std::pair<Identifier, UCHAR>> cards;  // identifier, number before
  UCHAR count;
  std::vector<UCHAR> numbers;  // each card's number afterwards, in order
};
void PrintTo(const IsolationCase& row, std::ostream* out) { *out << row.name; }

// New numbers start after the highest one found, and gaps stay empty. With a card at 5, the count
// is 1 and the highest 5, so the new card gets 6 and not 1. In the last case the highest of 2 and
// 1 is 2, so the new card gets 3.
const IsolationCase kIsolationCases[] = {
    {"NoCard", {}, 0, {}},
    {"OneCard", {{kRaxNt1, 0}}, 1, {1}},
    {"NumberedBeforeAndNewCard", {{kRaxNt1, 1}, {kForeign, 0}}, 2, {1, 2}},
    {"NumberedHighAndNewCard", {{kRaxNt1, 5}, {kForeign, 0}}, 2, {5, 6}},
    {"TwoNumberedBeforeAndNewCard", {{kFeldoU, 2}, {kRaxNt1, 1}, {kForeign, 0}}, 3, {2, 1, 3}},
};

class PnpIsolationTest : public PnpFixture, public ::testing::WithParamInterface<IsolationCase> {};

TEST_P(PnpIsolationTest, CountsEveryNumberedCardAndGivesNoNumberTwice) {
  const IsolationCase& c = GetParam();
  std::vector<sim::PnpIsaCard*> cards;
  // The pointers rely on boards_ keeping earlier cards in place while later ones are added.
  for (const auto& [identifier, csn] : c.cards) cards.push_back(&AddCard(identifier, csn));
  EXPECT_EQ(IsaPnpIsolate(), c.count);
  for (std::size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(cards[i]->Csn(), c.numbers[i]) << "card " << i;
}

INSTANTIATE_TEST_SUITE_P(Cards, PnpIsolationTest, ::testing::ValuesIn(kIsolationCases),
                         testsupport::RowName());

TEST_F(PnpFixture, TwoNewCardsTakeNumbersOneAndTwo) {
  sim::PnpIsaCard& first = AddCard(kRaxNt1);
  sim::PnpIsaCard& second = AddCard(kFeldoU);
  ASSERT_EQ(IsaPnpIsolate(), 2);
  std::vector<UCHAR> numbers{first.Csn(), second.Csn()};
  // The identifiers, not the order of adding, decide which card is isolated first, so the numbers
  // are compared as a sorted set.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<UCHAR>{1, 2}));
}

TEST_F(PnpFixture, SecondLoadFindsTheCardNumberedByTheFirst) {
  sim::PnpIsaCard& board = AddCard(kRaxNt1);
  ASSERT_EQ(IsaPnpIsolate(), 1);
  ASSERT_EQ(ReadResources().found, 1u);
  // The card now answers to number 1, so it is counted as already assigned. Isolation goes on from
  // 2, gets no answer and adds nothing, which leaves the total at 1.
  EXPECT_EQ(IsaPnpIsolate(), 1) << "the numbered card is not counted";
  EXPECT_EQ(board.Csn(), 1);
  const FoundBoard found = ReadResources();
  ASSERT_EQ(found.found, 1u);
  EXPECT_EQ(found.card, 1);
  EXPECT_EQ(found.row, 0);
}

TEST_F(PnpFixture, BoardNumberedAboveAGapIsFound) {
  // This card gets 6, one above the board's 5. The search therefore has to pass the empty numbers
  // 1 to 4 before it reaches the board.
  AddCard(kForeign);
  AddCard(kRaxNt1, 5, 0x2A0, 10);
  ASSERT_EQ(IsaPnpIsolate(), 2);
  const FoundBoard found = ReadResources();
  ASSERT_EQ(found.found, 1u);
  EXPECT_EQ(found.card, 5);
  EXPECT_EQ(found.ioBase, 0x2A0);
  EXPECT_EQ(found.interrupt, 10);
}

TEST_F(PnpFixture, NoCardIsolatesNothingAndFindsNothing) {
  EXPECT_EQ(IsaPnpIsolate(), 0);
  EXPECT_EQ(ReadResources().found, 0u);
  // Each number from 1 to 254 reads as absent, so the loop runs out without programming anything.
  EXPECT_EQ(IsaPnpConfigure(0x390, 10), 0u);
}

TEST_F(PnpFixture, CardsOfOtherMakersAreNeitherFoundNorProgrammed) {
  sim::PnpIsaCard& card = AddCard(kForeign, 0, 0x300, 5);
  ASSERT_EQ(IsaPnpIsolate(), 1);
  EXPECT_EQ(ReadResources().found, 0u);
  EXPECT_EQ(IsaPnpConfigure(0x390, 10), 0u);
  // The card was built with interrupt 5, yet Irq() stays 0 until the card is activated.
  EXPECT_EQ(card.Irq(), 0u) << "card activated";
}

TEST_F(PnpFixture, ResourceDataIsTheIdentifierThenTheResourcesUpTo512Bytes) {
  AddCard(kRaxNt1);
  ASSERT_EQ(IsaPnpIsolate(), 1);
  PnpResourceData data{};
  ASSERT_EQ(IsaPnpReadResourceData(1, &data), PNP_READ_OK);
  // The reader does not look for the end of the resource list; PNP_READ_OK means that the whole
  // buffer was filled.
  EXPECT_EQ(data.Count, PNP_RESOURCE_DATA_BYTES);
  EXPECT_TRUE(std::equal(kRaxNt1.begin(), kRaxNt1.end(), data.Bytes));
  // The ninth identifier byte is the checksum, which the eight configured bytes do not include.
  EXPECT_EQ(data.Bytes[8], sim::PnpIsaCard::SerialChecksum(kRaxNt1));
}

TEST_F(PnpFixture, NumberWithoutACardReadsAbsentAfterEightBytes) {
  AddCard(kRaxNt1);
  ASSERT_EQ(IsaPnpIsolate(), 1);
  PnpResourceData data{};
  // With no card driving the bus, reads give 0xFF. The status then looks ready at once, and the
  // eighth 0xFF data byte ends the read, so an empty number costs no long poll.
  EXPECT_EQ(IsaPnpReadResourceData(2, &data), PNP_READ_ABSENT);
  EXPECT_EQ(data.Count, 8);
}

struct CheckCase {
  USHORT ioBase;
  UCHAR interrupt;
  ULONG accepted;
};

TEST(PnpCheckResourcesTest, AcceptsOnlyBasesFrom200To3FFAndInterrupts3To15) {
  // The cases lie on both sides of each limit: 0x1FF and 0x200, 0x3FF and 0x400, 2 and 3, 15 and
  // 16. Each refused case has just one value out of range, so a failure points to one check.
  const CheckCase cases[] = {{0x1F0, 5, 0}, {0x1FF, 5, 0}, {0x200, 3, 1},  {0x3FF, 15, 1}, {0x400, 5, 0},
                             {0x300, 2, 0}, {0x300, 0, 0}, {0x300, 16, 0}, {0x2A0, 10, 1}};
  for (const CheckCase& c : cases) {
    // The interrupt is cast because a UCHAR would print as a character, and std::dec is needed
    // because std::hex stays in force on the stream.
    EXPECT_EQ(IsaPnpCheckResources(c.ioBase, c.interrupt), c.accepted)
        << "I/O 0x" << std::hex << c.ioBase << std::dec << ", interrupt " << int(c.interrupt);
  }
}

struct ConfigureCase {
  const char* name;
  USHORT ioBase;
  ULONG interrupt;
};
void PrintTo(const ConfigureCase& row, std::ostream* out) { *out << row.name; }

const ConfigureCase kConfigureCases[] = {{"At390Irq10", 0x390, 10}, {"At2A0Irq5", 0x2A0, 5}, {"At3A8Irq11", 0x3A8, 11}};

class PnpConfigureTest : public PnpFixture, public ::testing::WithParamInterface<ConfigureCase> {};

// The card's own 0x1F0 and interrupt 2 are refused, so the configured
// resources are programmed; the board then answers there.
TEST_P(PnpConfigureTest, BoardAnswersAtTheProgrammedBaseAndInterrupt) {
  const ConfigureCase& c = GetParam();
  sim::PnpIsaCard& board = AddCard(kRaxNt1, 0, 0x1F0, 2);
  ASSERT_EQ(IsaPnpIsolate(), 1);
  const FoundBoard found = ReadResources();
  ASSERT_EQ(found.found, 1u);
  EXPECT_EQ(found.ioBase, 0x1F0);
  EXPECT_EQ(found.interrupt, 2);
  EXPECT_EQ(IsaPnpCheckResources(found.ioBase, found.interrupt), 0u);
  EXPECT_EQ(board.ReadPort(c.ioBase, 1), 0xFFu) << "decoding before activation";
  // The base is written as two bytes: 0x3A8 goes out as 0x03 to the high register and 0xA8 to the
  // low one. Activation comes last, once the resources are set.
  ASSERT_EQ(IsaPnpConfigure(c.ioBase, c.interrupt), 1u);
  ExpectChipsAt(c.ioBase);
  EXPECT_EQ(board.Irq(), c.interrupt);
  // The card keeps its number through programming, so the search works again without a new
  // isolation and reads back the new values.
  const FoundBoard programmed = ReadResources();
  EXPECT_EQ(programmed.ioBase, c.ioBase);
  EXPECT_EQ(programmed.interrupt, c.interrupt);
}

INSTANTIATE_TEST_SUITE_P(Resources, PnpConfigureTest, ::testing::ValuesIn(kConfigureCases),
                         testsupport::RowName());

TEST_F(PnpFixture, ConfigurePassesOverACardOfAnotherMaker) {
  sim::PnpIsaCard& foreign = AddCard(kForeign, 1, 0x300, 5);
  sim::PnpIsaCard& board = AddCard(kFeldoU);
  ASSERT_EQ(IsaPnpIsolate(), 2);
  // The board must sit behind the foreign card at number 1, or the configuration would never have
  // to pass one over.
  ASSERT_EQ(board.Csn(), 2);
  ASSERT_EQ(IsaPnpConfigure(0x2A0, 9), 1u);
  ExpectChipsAt(0x2A0);
  EXPECT_EQ(board.Irq(), 9u);
  EXPECT_EQ(foreign.Irq(), 0u) << "the other card was activated";
}

// The initiation key as the standard prints it.
constexpr UCHAR kInitiationKey[32] = {0x6A, 0xB5, 0xDA, 0xED, 0xF6, 0xFB, 0x7D, 0xBE, 0xDF, 0x6F, 0x37,
                                      0x1B, 0x0D, 0x86, 0xC3, 0x61, 0xB0, 0x58, 0x2C, 0x16, 0x8B, 0x45,
                                      0xA2, 0xD1, 0xE8, 0x74, 0x3A, 0x9D, 0xCE, 0xE7, 0x73, 0x39};

class PnpPortsTest : public HwFixture {
 protected:
  void SetUp() override {
    // The base set-up resets the bus, so it has to run before the ports are claimed.
    HwFixture::SetUp();
    for (USHORT port : {PNP_ADDRESS_PORT, PNP_WRITE_DATA_PORT, PNP_READ_DATA_PORT}) {
      ntctl::Bus::Machine().ClaimPorts(device, {port, 1});
    }
  }

  RecordingDevice device;
};

TEST_F(PnpPortsTest, IsolationStartsWithWaitForKeyAndTheKeyTwice) {
  // 0xFF equals no number from 1 to 254 and is not the 0x55 of a serial one bit, so neither
  // numbered nor new cards appear.
  device.portValues[PNP_READ_DATA_PORT] = 0xFF;
  EXPECT_EQ(IsaPnpIsolate(), 0);
  std::vector<Access> keyed{{'O', PNP_ADDRESS_PORT, 0x02}, {'O', PNP_WRITE_DATA_PORT, 0x02},
                            {'O', PNP_ADDRESS_PORT, 0x00}, {'O', PNP_ADDRESS_PORT, 0x00}};
  // The driver derives each byte from the one before; this list is fixed and checks that rule. For
  // 0x6A the shift gives 0x35, and the lowest bits 0 and 1 differ, so bit 7 is set and the result
  // is 0xB5.
  for (UCHAR key : kInitiationKey) keyed.push_back({'O', PNP_ADDRESS_PORT, key});
  std::vector<Access> expected = keyed;
  expected.insert(expected.end(), keyed.begin(), keyed.end());
  expected.push_back({'O', PNP_ADDRESS_PORT, 0x03});
  expected.push_back({'O', PNP_WRITE_DATA_PORT, 0x00});
  expected.push_back({'O', PNP_ADDRESS_PORT, 0x00});
  // The register takes the port without its two lowest bits: 0x39F becomes 0xE7.
  expected.push_back({'O', PNP_WRITE_DATA_PORT, PNP_READ_DATA_PORT >> 2});
  // The trace goes on with the number search and isolation, so only its start is compared. This
  // check keeps the end iterator below within the trace.
  ASSERT_GE(device.trace.size(), expected.size());
  EXPECT_EQ(Text({device.trace.begin(), device.trace.begin() + static_cast<std::ptrdiff_t>(expected.size())}),
            Text(expected));
}

// 72 bit pairs, 250 µs apart; a pass without a one ends the isolation.
TEST_F(PnpPortsTest, IsolationPassReads72PairsWithTheirWaits) {
  device.portValues[PNP_READ_DATA_PORT] = 0xFF;
  EXPECT_EQ(IsaPnpIsolate(), 0);
  // The first 0x01 on the address port is the isolation register: the key holds no such byte, and
  // waking number 1 sends its 0x01 to the write data port.
  auto select = std::find_if(device.trace.begin(), device.trace.end(),
                             [](const Access& a) { return a == Access{'O', PNP_ADDRESS_PORT, 0x01}; });
  ASSERT_NE(select, device.trace.end()) << "serial isolation register never selected";
  const auto first = select + 1;
  // 72 pairs make 144 reads. They must be the last accesses, because a pass without a card ends
  // the loop before any number is written.
  ASSERT_EQ(device.trace.end() - first, 144) << Text({first, device.trace.end()});
  for (auto it = first; it != device.trace.end(); ++it) EXPECT_EQ(it->op, 'I');
  const std::size_t at = static_cast<std::size_t>(first - device.trace.begin());
  // Between the first and the last read lie 71 waits; the wait of the last pair comes after its
  // reads.
  EXPECT_GE(device.times.back() - device.times[at], 71 * 250 * ntctl::kClockMicrosecond);
}

// Counts the reads of a status that never turns ready, without keeping them.
class StuckStatus : public ntctl::BusDevice {
 public:
  ULONG ReadPort(USHORT, ULONG) override {
    ++reads;
    // Bit 0 is the ready flag, so a zero keeps the poll going to its limit.
    return 0x00;
  }
  void WritePort(USHORT, ULONG, ULONG) override {}
  const char* Name() const override { return "stuck Plug and Play status"; }

  ULONG reads = 0;
};

class PnpStatusPollTest : public HwFixture {
 protected:
  void SetUp() override {
    HwFixture::SetUp();
    for (USHORT port : {PNP_ADDRESS_PORT, PNP_WRITE_DATA_PORT, PNP_READ_DATA_PORT}) {
      ntctl::Bus::Machine().ClaimPorts(device, {port, 1});
    }
  }

  StuckStatus device;
};

TEST_F(PnpStatusPollTest, StatusThatNeverTurnsReadyEndsTheSearchAfterTheBound) {
  PnpResourceData data{};
  EXPECT_EQ(IsaPnpReadResourceData(1, &data), PNP_READ_TIMEOUT);
  EXPECT_EQ(data.Count, 0);
  // Waking the card only writes ports, and the timeout comes before any data byte is read, so
  // every read counted here is a status read.
  EXPECT_EQ(device.reads, PNP_STATUS_POLL_READS);
  device.reads = 0;
  EXPECT_EQ(ReadResources().found, 0u);
  // A timeout at number 1 stops the search. Trying every number up to 254 would cost 254 million
  // reads.
  EXPECT_EQ(device.reads, PNP_STATUS_POLL_READS) << "the search went on after the first card timed out";
}

}  // namespace
}  // namespace hwtest
