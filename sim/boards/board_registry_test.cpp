// Board placement read from the machine's registry: every kind from a
// REGEDIT4 text, and the faulty texts refused with the board and the value.
#include "board_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "board_set.h"
#include "board_test_support.h"
#include "ntctl/machine_registry.h"

namespace sim::testing {
namespace {

// The tests share one machine registry, so it is emptied on both sides of each test and nothing
// leaks into the next.
class BoardRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ntctl::ClearMachineRegistry(); }
  void TearDown() override { ntctl::ClearMachineRegistry(); }

  // Puts the REGEDIT4 header in front, so callers pass only keys and values. A failed assertion
  // leaves this helper, not the test that called it.
  static void Load(const std::string& boards) {
    const std::string text = "REGEDIT4\n\n" + boards;
    const registry::LoadResult result = ntctl::LoadMachineRegistry(text);
    ASSERT_TRUE(result.ok) << "fixture line " << result.line << ": " << result.message;
  }
};

// One board for each wiring. Keys run from 0 to 6 while the kinds are 0, 1, 2, 4, 11, 12 and 13,
// so from board 3 on a mix-up of number and kind would show. Board 3 spells "kind" and "ioBase" in
// lower case to exercise the name comparison. The cards use sockets 0, 11 and 2, which must differ
// because BoardSet refuses a second card in a socket.
constexpr const char* kEveryKind = R"([HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Boards\0]
"Kind"=dword:00000000
"IoBase"=dword:00000160
"Interrupt"=dword:00000007

[HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Boards\1]
"Kind"=dword:00000001
"IoBase"=dword:00000390
"Interrupt"=dword:00000009
"Line"=dword:00000001

[HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Boards\2]
"Kind"=dword:00000002
"PnpSerial"=dword:12345678
"PnpCsn"=dword:00000003
"Line"=dword:00000002

[HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Boards\3]
"kind"=dword:00000004
"ioBase"=dword:00000300
"Interrupt"=dword:00000005
"Socket"=dword:00000000
"CardProduct"="Multifunction ISDN PC Card"
"CardInformation"="MF/4711"

[HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Boards\4]
"Kind"=dword:0000000b
"Interrupt"=dword:0000000b
"PciBus"=dword:00000001
"PciDevice"=dword:00000007
"PciFunction"=dword:00000000
"PciWindow"=dword:e0004000
"PciAssignedWindow"=dword:e0010000
"ModeRegisterAnswers"=dword:00000000

[HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Boards\5]
"Kind"=dword:0000000c
"IoBase"=dword:00000320
"Interrupt"=dword:0000000a
"Socket"=dword:0000000b
"CardManufacturer"="Maker"

[HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Boards\6]
"Kind"=dword:0000000d
"IoBase"=dword:00000340
"Interrupt"=dword:00000003
"Socket"=dword:00000002
"AttributeMemory"=dword:000d0000
)";

// Compares the members common to the kinds through a table, then the ones that belong to
// particular kinds, and last builds every board from what was read.
TEST_F(BoardRegistryTest, ReadsEveryKindFromItsValues) {
  Load(kEveryKind);
  const std::vector<PlacedBoard> boards = ReadBoardPlacement();
  ASSERT_EQ(boards.size(), 7u);

  // Rows stand in key order and are matched by index. Board 2 gives neither IoBase nor Interrupt
  // and so expects the default 0 for both; a 0 in the last column mostly stands for an absent
  // Line.
  const struct {
    HardwareKind kind;
    USHORT ioBase;
    ULONG irq;
    ULONG line;
  } expected[] = {
      {HardwareKind::IndexPortBase3, 0x160, 7, 0},   {HardwareKind::IndexPort, 0x390, 9, 1},
      {HardwareKind::PnpIsa, 0, 0, 2},               {HardwareKind::OffsetPorts, 0x300, 5, 0},
      {HardwareKind::PciBridge, 0, 11, 0},           {HardwareKind::AddressDataPair, 0x320, 10, 0},
      {HardwareKind::PcCardAttribute, 0x340, 3, 0},
  };
  for (std::size_t i = 0; i < boards.size(); ++i) {
    SCOPED_TRACE("board " + std::to_string(i));
    EXPECT_EQ(boards[i].number, i);
    EXPECT_EQ(boards[i].config.kind, expected[i].kind);
    EXPECT_EQ(boards[i].config.ioBase, expected[i].ioBase);
    EXPECT_EQ(boards[i].config.irq, expected[i].irq);
    EXPECT_EQ(boards[i].line, expected[i].line);
  }
  const std::array<UCHAR, 8> pnp{0x48, 0x38, 0x00, 0x24, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(boards[2].config.pnpIdentifier, pnp) << "the serial number goes behind the card's vendor id";
  EXPECT_EQ(boards[2].config.pnpCsn, 3);
  EXPECT_TRUE(boards[0].config.modeRegisterAnswers) << "absent: the board identifies itself";
  EXPECT_FALSE(boards[4].config.modeRegisterAnswers);
  EXPECT_EQ(boards[3].config.pcCardSocket, 0u);
  EXPECT_EQ(boards[3].config.cardProduct, "Multifunction ISDN PC Card");
  EXPECT_EQ(boards[3].config.cardInformation, "MF/4711");
  EXPECT_EQ(boards[3].config.cardManufacturer, BoardConfig{}.cardManufacturer) << "an absent string keeps its default";
  EXPECT_EQ(boards[4].config.pciBus, 1u);
  EXPECT_EQ(boards[4].config.pciSlot, 7u);
  EXPECT_EQ(boards[4].config.pciWindow, 0xE0004000u);
  EXPECT_EQ(boards[4].config.pciAssignedWindow, 0xE0010000u);
  EXPECT_EQ(boards[0].config.pciAssignedWindow, 0u) << "absent: the window stays";
  // Counted across the machine: 0x0b is 11, which is socket 3 of controller 1.
  EXPECT_EQ(boards[5].config.pcCardSocket, 11u);
  EXPECT_EQ(boards[5].config.cardManufacturer, "Maker");
  EXPECT_EQ(boards[6].config.attributeMemory, 0xD0000u);

  // What the registry places, the boards can be.
  ManualScheduler clock;
  RecordingHost host;
  // BoardSet applies rules the reader does not, such as the ISA limit of 0x3F8 and the interrupts
  // that have a jumper setting, so the fixture's values must satisfy both. The clock and host are
  // declared first so that they are destroyed after the set that was given them.
  BoardSet set(clock, host);
  for (const PlacedBoard& board : boards) {
    EXPECT_NO_THROW(set.Add(board.config)) << "board " << board.number;
  }
}

TEST_F(BoardRegistryTest, NoBoardsKeyPlacesNoBoards) {
  // A parent of the Boards key is loaded, so the registry is not empty and opening Boards itself
  // is what reports NotFound.
  Load("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant]\n");
  EXPECT_TRUE(ReadBoardPlacement().empty());
}

// Key 10 is first both in the text and in name order, so only a numeric sort puts 2 in front. The
// different bases show that each record moved together with its number.
TEST_F(BoardRegistryTest, OrdersBoardsByNumberNotByName) {
  Load(R"([HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Boards\10]
"Kind"=dword:00000001
"IoBase"=dword:00000390

[HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Boards\2]
"Kind"=dword:00000001
"IoBase"=dword:000003a0
)");
  const std::vector<PlacedBoard> boards = ReadBoardPlacement();
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(boards[0].number, 2u);
  EXPECT_EQ(boards[0].config.ioBase, 0x3A0);
  EXPECT_EQ(boards[1].number, 10u);
}

// Each row is the body of key 7. The reader throws at the first fault it meets, so a row shows one
// message even where more is wrong, as with Kind given as a string and no IoBase. Messages are
// compared whole, so a change of wording in BoardKey must be repeated here.
TEST_F(BoardRegistryTest, RefusesFaultyValuesNamingBoardAndValue) {
  // Some rows pass one check to reach the next: hex(4) with two bytes has the right type but the
  // wrong length, and the accented CardProduct is a proper REG_SZ whose characters lie above 0x7E.
  // Limits are tried one step beyond, such as 0x10 for Interrupt and 0x20 for Socket.
  const struct {
    const char* values;
    const char* message;
  } cases[] = {
      {R"("IoBase"=dword:00000390)", "board 7: Kind is missing"},
      {R"("Kind"=dword:00000003)", "board 7: Kind 3 is no board kind"},
      {R"("Kind"="1")", "board 7: Kind is REG_SZ, not REG_DWORD"},
      {"\"Kind\"=dword:00000001\n\"IoBase\"=\"0x390\"", "board 7: IoBase is REG_SZ, not REG_DWORD"},
      {"\"Kind\"=dword:00000001\n\"IoBase\"=hex(4):90,03", "board 7: IoBase holds 2 bytes, not 4"},
      {"\"Kind\"=dword:00000004\n\"IoBase\"=dword:00010000", "board 7: IoBase is 0x10000, above 0xFFFF"},
      {"\"Kind\"=dword:00000001", "board 7: IoBase is missing for kind 1"},
      {"\"Kind\"=dword:0000000d\n\"IoBase\"=dword:00000300", "board 7: AttributeMemory is missing for kind 13"},
      {"\"Kind\"=dword:00000001\n\"IoBase\"=dword:00000390\n\"Interrupt\"=dword:00000010",
       "board 7: Interrupt is 0x10, above 0xF"},
      {"\"Kind\"=dword:00000001\n\"IoBase\"=dword:00000390\n\"Socket\"=dword:00000001",
       "board 7: Socket does not apply to kind 1"},
      {"\"Kind\"=dword:00000001\n\"IoBase\"=dword:00000390\n\"IoBse\"=dword:00000390",
       "board 7: IoBse is no board value"},
      {"\"Kind\"=dword:0000000b\n\"PciFunction\"=dword:00000001", "board 7: PciFunction is 0x1, above 0x0"},
      {"\"Kind\"=dword:00000001\n\"IoBase\"=dword:00000390\n\"PciAssignedWindow\"=dword:e0010000",
       "board 7: PciAssignedWindow does not apply to kind 1"},
      {"\"Kind\"=dword:0000000b\n\"PciDevice\"=dword:00000020", "board 7: PciDevice is 0x20, above 0x1F"},
      {"\"Kind\"=dword:00000004\n\"IoBase\"=dword:00000300\n\"Socket\"=dword:00000020",
       "board 7: Socket is 0x20, above 0x1F"},
      {"\"Kind\"=dword:00000004\n\"IoBase\"=dword:00000300\n\"CardProduct\"=dword:00000001",
       "board 7: CardProduct is REG_DWORD, not REG_SZ"},
      {"\"Kind\"=dword:00000004\n\"IoBase\"=dword:00000300\n\"CardProduct\"=\"Gr\xC3\xBC\xC3\x9F\"",
       "board 7: CardProduct holds a character a card string cannot carry"},
      {"\"Kind\"=dword:00000002\n\"PnpSerial\"=hex:01,02,03,04", "board 7: PnpSerial is REG_BINARY, not REG_DWORD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    // SetUp runs once for the whole table, so each row has to clear what the row before it loaded.
    ntctl::ClearMachineRegistry();
    Load(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Boards\\7]\n") + c.values + "\n");
    // Caught by hand because the text matters as well as the type. Returning normally is recorded
    // as a failure and the remaining rows still run.
    try {
      ReadBoardPlacement();
      ADD_FAILURE() << "accepted; wanted \"" << c.message << "\"";
    } catch (const std::invalid_argument& fault) {
      EXPECT_EQ(std::string(fault.what()), c.message);
    }
  }
}

TEST_F(BoardRegistryTest, RefusesBoardKeysThatAreNoNumber) {
  // The second row's fragment closes key 1, fills it and opens key 01, which the loop below then
  // closes and fills. The message names whichever key is met second, so the expected "board 1"
  // relies on the store listing 01 before 1.
  const struct {
    const char* keys;
    const char* message;
  } cases[] = {
      {"Boards\\first", "board key \"first\" is not a decimal number"},
      {"Boards\\1]\n\"Kind\"=dword:00000001\n\"IoBase\"=dword:00000390\n\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Boards\\01",
       "board 1 has a second key for number 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    ntctl::ClearMachineRegistry();
    // The values added here are valid for kind 1, which leaves the key name as the only thing to
    // refuse.
    Load(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\") + c.keys +
         "]\n\"Kind\"=dword:00000001\n\"IoBase\"=dword:00000390\n");
    try {
      ReadBoardPlacement();
      ADD_FAILURE() << "accepted; wanted \"" << c.message << "\"";
    } catch (const std::invalid_argument& fault) {
      EXPECT_EQ(std::string(fault.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace sim::testing
