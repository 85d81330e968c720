// Where the booted driver finds its board and what it leaves on the board
// and with the system: the Plug and Play card it programs, the PCI window
// the arbiter moves, the PC Card's presence poll across a pull and a
// re-insertion, and resource claims that end with the driver.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "adapter_boot_support.h"
#include "boards/attribute_card.h"
#include "boards/pnp_isa_card.h"
#include "ntctl/bus.h"
#include "resource_probe_support.h"
#include "testsupport/row_name.h"
#include "testsupport/virtual_clock.h"

namespace {

using namespace boottest;
using namespace restest;

std::string Dword(const char* name, ULONG value) {
  char text[64];
  std::snprintf(text, sizeof text, "\"%s\"=dword:%08lx\r\n", name, static_cast<unsigned long>(value));
  return text;
}

// isa-pnp.reg configures I/O 0x300 and interrupt 5 for the controller.
struct PnpCase {
  const char* name;
  std::string changes;
  USHORT base;        // where the driver's card decodes after the start
  ULONG irq;          // the interrupt it raises
  std::size_t cards;  // one of them is activated
};
void PrintTo(const PnpCase& row, std::ostream* out) { *out << row.name; }

const std::string kSecondCard = Key(kSecondBoard, Dword("Kind", 2) + Dword("PnpSerial", 2));

class PnpPlacementTest : public AdapterBootTest, public ::testing::WithParamInterface<PnpCase> {};

TEST_P(PnpPlacementTest, DriverStartsOnOneCardAtTheSettledResources) {
  const PnpCase& c = GetParam();
  Load("isa-pnp", c.changes);
  ExpectStarted();
  ASSERT_EQ(machine::SimulatedBoards()->Size(), c.cards);
  std::size_t active = 0;
  for (std::size_t i = 0; i < c.cards; ++i) {
    auto& card = SimulatedBoard<sim::PnpIsaCard>(i);
    if (card.DecodedBase() == 0) continue;
    ++active;
    EXPECT_EQ(card.DecodedBase(), c.base) << "card " << i;
    EXPECT_EQ(card.Irq(), c.irq) << "card " << i;
  }
  EXPECT_EQ(active, 1u) << "cards activated";
  ExpectShutdownClean();
}

INSTANTIATE_TEST_SUITE_P(
    Cards, PnpPlacementTest,
    ::testing::Values(
        // The card reports no usable resources of its own: the configured ones.
        PnpCase{"ConfiguredResources", "", 0x300, 5, 1},
        PnpCase{"TwoCards", kSecondCard, 0x300, 5, 2},
        // The numbered card takes no part in the isolation; the fresh one
        // must not be given its number.
        PnpCase{"BesideACardNumberedBefore", Key(kBoard, Dword("PnpCsn", 1)) + kSecondCard, 0x300, 5, 2},
        PnpCase{"NumberedByFirmwareAlone", Key(kBoard, Dword("PnpCsn", 3)), 0x300, 5, 1},
        PnpCase{"CardResourcesTaken", Key(kBoard, Dword("IoBase", 0x280) + Dword("Interrupt", 10)), 0x280, 10, 1},
        PnpCase{"CardResourcesOutOfRange", Key(kBoard, Dword("IoBase", 0x180) + Dword("Interrupt", 10)), 0x300, 5, 1},
        PnpCase{"OverrideKeepsConfigured",
                Key(kBoard, Dword("IoBase", 0x280) + Dword("Interrupt", 10)) +
                    Key(kController, Dword("ConfigurationOverride", 1)),
                0x300, 5, 1}),
    testsupport::RowName());

// pci.reg places the window at 0xE0001000; the arbiter moves it on the
// slot's assignment, and the driver must follow.
TEST_F(AdapterBootTest, PciBoardIsDrivenAtTheWindowTheArbiterMovedItTo) {
  constexpr ULONG kMoved = 0xE0010000;
  Load("pci", Key(kBoard, Dword("PciAssignedWindow", kMoved)));
  const ULONG unclaimedBefore = ntctl::Bus::Machine().UnclaimedMemoryAccesses();
  ExpectStarted();
  sim::Board& board = SimulatedBoard(0);
  ULONG bar0 = 0;
  for (ULONG i = 0; i < 4; ++i) bar0 |= ULONG{board.ReadConfig(0x10 + i)} << (8 * i);
  EXPECT_EQ(bar0 & 0xFFFFF000, kMoved);
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedMemoryAccesses(), unclaimedBefore)
      << "the driver reached for the window where it was";
  ExpectShutdownClean();
}

// pccard-attr.reg: the card's status at 0x347 tells the poll whether it is
// there; the chips' power is at 0x341.
TEST_F(AdapterBootTest, PresencePollSwitchesThePulledCardsChipsOffAndOnAgain) {
  constexpr std::int64_t kPolls = 3 * 50 * ntctl::kClockMillisecond;
  Load("pccard-attr");
  ExpectStarted();
  // The boot ran on the real clock, since the driver's entry waits; from
  // here on time moves only by AdvanceClock.
  testsupport::UseVirtualClock();
  auto& card = SimulatedBoard<sim::AttributeCard>(0);
  ntctl::AdvanceClock(kPolls);
  ASSERT_TRUE(card.ChipsPowered()) << "the poll did not switch the configured card's chips on";

  card.PullOut();
  ntctl::AdvanceClock(kPolls);
  card.Insert();
  EXPECT_FALSE(card.ChipsPowered()) << "a card put back powers up with its chips off";
  ntctl::AdvanceClock(kPolls);
  EXPECT_TRUE(card.ChipsPowered()) << "the poll did not see the card gone, or not back";
  ExpectShutdownClean();
}

// One resource of a board configuration, claimed by someone else.
struct ClaimCase {
  const char* name;
  const char* board;
  Probe resource;
};
void PrintTo(const ClaimCase& row, std::ostream* out) { *out << row.name; }

// The other driver's object lives on the test's stack, so no driver freed
// before can share its address.
class ClaimsEndWithTheDriverTest : public AdapterBootTest, public ::testing::WithParamInterface<ClaimCase> {
 protected:
  void TearDown() override {
    DropProbeClaim(&other);
    AdapterBootTest::TearDown();
  }
  bool OtherDriverConflicts() { return ProbeConflicts(&other, GetParam().resource); }

  DRIVER_OBJECT other{};
};

TEST_P(ClaimsEndWithTheDriverTest, AnotherDriverGetsTheResourceOnceTheDriverHasGone) {
  Load(GetParam().board);
  ExpectStarted();
  EXPECT_TRUE(OtherDriverConflicts()) << "the running driver does not hold the resource";
  ExpectShutdownClean();
  EXPECT_FALSE(OtherDriverConflicts()) << "the resource is still claimed after the driver has gone";
}

INSTANTIATE_TEST_SUITE_P(
    Boards, ClaimsEndWithTheDriverTest,
    ::testing::Values(ClaimCase{"IsaPorts", "isa-index", Ports(0x390, 8)},
                      ClaimCase{"IsaInterrupt", "isa-index", Interrupt(10)},
                      ClaimCase{"PnpPorts", "isa-pnp", Ports(0x300, 8)},
                      ClaimCase{"PcCardPorts", "pccard-io", Ports(0x300, 8)},
                      ClaimCase{"PciWindow", "pci", Memory(0xE0001000, 0x1000)},
                      ClaimCase{"AttributeCardChipPorts", "pccard-attr", Ports(0x340, 8)},
                      ClaimCase{"AttributeMemory", "pccard-attr", Memory(0xD0000, 0x1000)},
                      ClaimCase{"AttributeCardInterrupt", "pccard-attr", Interrupt(7)}),
    testsupport::RowName());

}  // namespace
