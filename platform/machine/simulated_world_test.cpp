// A machine booted with one Plug and Play board on a line: the board answers
// on the machine's buses, its chips reach the line's layer 1, and shutdown
// takes it all away; a faulty world is logged and the boot goes on.
#include "machine/simulated_world.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "chips/isac_s.h"
#include "machine_test_fixture.h"
#include "network/fax_far_end.h"
#include "network/modem_far_end.h"
#include "nt/hal.h"
#include "ntctl/clock.h"
#include "ntctl/io_machine.h"
#include "testsupport/virtual_clock.h"

namespace {

// The Plug and Play ports; the read port is where the isolation sets it.
constexpr ULONG_PTR PNP_ADDRESS = 0x279, PNP_WRITE_DATA = 0xA79, PNP_READ_DATA = 0x39F;
// Both names share offset 0x31: the layer 1 test writes its command through CIX0 and reads the
// indication back through CIR0.
constexpr UCHAR CIX0 = 0x31, CIR0 = 0x31;

const std::string kOneBoardOnLine1 =
    machinetest::ServiceText("MachAlpha", "MachAlpha.sys", 1, "") +
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Boards\\1]\r\n"
    "\"Kind\"=dword:00000002\r\n\"PnpSerial\"=dword:0badcafe\r\n\"Line\"=dword:00000001\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Lines\\1]\r\n"
    "\"Numbers\"=hex(7):34,37,31,31,00,00\r\n\r\n";

void Address(UCHAR value) { WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(PNP_ADDRESS), value); }
void Register(UCHAR reg, UCHAR value) {
  Address(reg);
  WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(PNP_WRITE_DATA), value);
}
UCHAR ReadData() { return READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(PNP_READ_DATA)); }

// The initiation key: the LFSR from 0x6A, x' = x >> 1 | (x0 ^ x1) << 7.
void InitiationKey() {
  // Two zero writes to the address port put the card's key detector back to its start, so a partly
  // sent key cannot spoil this one.
  Address(0);
  Address(0);
  UCHAR key = 0x6A;
  // The card compares all 32 bytes in order, so no other address write may come between them. The
  // sequence begins 0x6A, 0xB5, 0xDA: 0x6A shifts to 0x35, and its low bits 0 and 1 differ, which
  // sets bit 7.
  for (int i = 0; i < 32; ++i) {
    Address(key);
    key = static_cast<UCHAR>((key >> 1) | (((key ^ (key >> 1)) & 1) << 7));
  }
}

// One serial isolation pass as a host runs it: the 64 identifier bits, each
// a 0x55/0xAA pair for a one, least significant bit first.
std::array<UCHAR, 8> IsolateIdentifier() {
  // Sends cards back to waiting for the key, so the key below is met in a known state.
  Register(0x02, 0x02);
  InitiationKey();
  // Waking card number 0 moves the cards that have no number yet into isolation.
  Register(0x03, 0);
  // The register holds bits 9 to 2 of the read port, and the two low bits are taken as ones: 0x39F
  // >> 2 is 0xE7, and 0xE7 << 2 | 3 is 0x39F again.
  Register(0x00, PNP_READ_DATA >> 2);
  // Leaves the address port on the serial isolation register, so that each ReadData below fetches
  // the next half of a pair.
  Address(0x01);
  std::array<UCHAR, 8> identifier{};
  // 72 pairs are read: 64 identifier bits, then 8 checksum bits that are read but not kept. The i
  // < 64 test also keeps i / 8 inside the array.
  for (int i = 0; i < 72; ++i) {
    const UCHAR first = ReadData();
    const UCHAR second = ReadData();
    // Pair 33, for example, sets bit 1 of byte 4. A pair that is not 0x55, 0xAA leaves its bit at
    // zero.
    if (i < 64 && first == 0x55 && second == 0xAA) identifier[i / 8] |= static_cast<UCHAR>(1 << (i % 8));
  }
  return identifier;
}

// Each test loads its configuration before it boots, and ends with ExpectShutdownClean itself,
// since the fixture has no TearDown that would do it.
class SimulatedWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseVirtualClock();
    // Records left by an earlier test would otherwise count in this one.
    machine::ClearEventLog();
  }

  // Shuts the machine down and expects three things: no leftovers reported, no pool tag with bytes
  // outstanding, and no boards any more. Each leaking tag gets a failure of its own, so one run
  // names them all.
  static void ExpectShutdownClean() {
    const std::vector<std::string> leftovers = machine::ShutdownMachine();
    EXPECT_TRUE(leftovers.empty()) << "left over: " << ::testing::PrintToString(leftovers);
    for (const ntctl::PoolTagUsage& usage : ntctl::PoolTagsOutstanding()) {
      ADD_FAILURE() << "pool tag \"" << ntctl::PoolTagText(usage.tag) << "\" has " << usage.bytes << " bytes left";
    }
    EXPECT_EQ(machine::SimulatedBoards(), nullptr);
  }
};

TEST_F(SimulatedWorldTest, BootedBoardAnswersIsolationOnTheMachinesPorts) {
  machinetest::LoadConfiguration(kOneBoardOnLine1);
  machine::BootMachine();
  ASSERT_NE(machine::SimulatedBoards(), nullptr);
  ASSERT_EQ(machine::SimulatedBoards()->Size(), 1u);
  const std::array<UCHAR, 8> identifier = IsolateIdentifier();
  // The vendor id stays the card's own; the serial is the configured one.
  EXPECT_EQ(identifier[4], 0xFE);
  EXPECT_EQ(identifier[5], 0xCA);
  EXPECT_EQ(identifier[6], 0xAD);
  EXPECT_EQ(identifier[7], 0x0B);
  ExpectShutdownClean();
  // With no card to answer, a port read gives 0xFF, so this read must come after the shutdown.
  EXPECT_EQ(READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(PNP_READ_DATA)), 0xFF) << "the card is still on the bus";
}

TEST_F(SimulatedWorldTest, BoardsChipsReachTheLayer1OfTheirLine) {
  machinetest::LoadConfiguration(kOneBoardOnLine1);
  machine::BootMachine();
  sim::line::S0Line* line = machine::SimulatedLine(1);
  ASSERT_NE(line, nullptr) << "line 1 was not built";
  sim::Board& board = (*machine::SimulatedBoards())[0];
  // The command code sits above the two low bits of the register, hence the shift by 2 here and
  // the shift back when CIR0 is checked.
  board.WithChips([](sim::IsacS& isac, sim::Hscx&) { isac.Write(CIX0, (sim::IsacS::CI_AR8 << 2) | 0x03); });
  // Activation takes time on the virtual clock, so 50 ms must pass before the line and the chip
  // are looked at.
  ntctl::AdvanceClock(50 * ntctl::kClockMillisecond);
  EXPECT_EQ(line->State(), sim::line::BusState::Active);
  const UCHAR shown = board.WithChips([](sim::IsacS& isac, sim::Hscx&) { return isac.Read(CIR0); });
  EXPECT_EQ((shown >> 2) & 0x0F, sim::IsacS::CI_AI8) << "CIR0 reads " << int(shown);
  ExpectShutdownClean();
}

TEST_F(SimulatedWorldTest, PcCardDriverRunsWhileTheMachineIsUp) {
  machinetest::LoadConfiguration(kOneBoardOnLine1);
  machine::BootMachine();
  bool found = false;
  for (const ntctl::NamespaceEntry& entry : ntctl::ListNamespace()) found = found || entry.Name == u"\\Device\\Pcmcia0";
  EXPECT_TRUE(found) << "no \\Device\\Pcmcia0 after boot";
  ExpectShutdownClean();
}

TEST_F(SimulatedWorldTest, PlacesTheModemAndFaxFarEndsOfItsConfiguration) {
  machinetest::LoadConfiguration(kOneBoardOnLine1 +
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\FarEnds]\r\n"
                                 "\"700\"=\"modem v23 calling ulaw\"\r\n\"701\"=\"echo\"\r\n"
                                 "\"702\"=\"fax calling send 2\"\r\n\r\n");
  machine::BootMachine();
  ASSERT_NE(machine::SimulatedExchange(), nullptr);
  // The cast gives null both for a number without a far end and for one of another kind, so the
  // assertion covers both.
  auto* modem = dynamic_cast<sim::network::ModemFarEnd*>(machine::SimulatedExchange()->FarEndOf("700"));
  ASSERT_NE(modem, nullptr) << "700 is no modem far end";
  EXPECT_EQ(modem->Config().modem.modulation, sim::modem::Modulation::V23);
  EXPECT_TRUE(modem->Config().modem.calling);
  EXPECT_EQ(modem->Config().law, sim::modem::CodingLaw::MuLaw);
  EXPECT_NE(machine::SimulatedExchange()->FarEndOf("701"), nullptr);
  auto* fax = dynamic_cast<sim::network::FaxFarEnd*>(machine::SimulatedExchange()->FarEndOf("702"));
  ASSERT_NE(fax, nullptr) << "702 is no fax far end";
  EXPECT_TRUE(fax->Config().fax.calling);
  // The number after "send" in the configuration is the count of pages.
  EXPECT_EQ(fax->PagesToSend().size(), 2u);
  ExpectShutdownClean();
}

TEST_F(SimulatedWorldTest, FaultyWorldIsLoggedAndTheDriversStillStart) {
  // Each world has one fault, and the expected text names the place and the value: a board on an
  // unconfigured line, an unknown variant, an interrupt the board kind cannot be set to.
  const struct {
    std::string world;
    const char* text;
  } cases[] = {
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Boards\\1]\r\n"
       "\"Kind\"=dword:00000002\r\n\"Line\"=dword:00000002\r\n\r\n",
       "The simulated world was not built: board 1: Line 2 is no configured line"},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Lines\\1]\r\n\"Variant\"=\"QSIG\"\r\n\r\n",
       "The simulated world was not built: line 1: Variant \"QSIG\" is no protocol variant"},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Boards\\1]\r\n"
       "\"Kind\"=dword:00000001\r\n\"IoBase\"=dword:00000390\r\n\"Interrupt\"=dword:00000001\r\n\r\n",
       "The simulated world was not built: board kind 1: interrupt 1 has no jumper setting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.world);
    // Cleared for each case, because exactly one record is expected below.
    machine::ClearEventLog();
    machinetest::LoadConfiguration(machinetest::ServiceText("MachAlpha", "MachAlpha.sys", 1, "") + c.world);
    EXPECT_EQ(machinetest::StartedNames(machine::BootMachine()), (std::vector<std::string>{"MachAlpha"}));
    // A refused world leaves no boards at all, though MachAlpha has started.
    EXPECT_EQ(machine::SimulatedBoards(), nullptr);
    const std::vector<machine::EventLogRecord> log = machine::EventLogEntries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].EventId, machine::kEventSimulationRefused);
    EXPECT_EQ(log[0].Text, c.text);
    ExpectShutdownClean();
  }
}

}  // namespace
