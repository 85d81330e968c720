// A board's chips plugged into a line: layer 1 runs between the board's ISAC
// and the network termination, and unplugging leaves the line alone.
#include "board_terminal.h"

#include <gtest/gtest.h>

#include <memory>

#include "boards/board_set.h"
#include "boards/board_test_support.h"
#include "network/exchange.h"

namespace sim::line {
namespace {

// Command and indication share one address: a write reaches CIX0 and a read reaches CIR0.
constexpr UCHAR CIX0 = 0x31, CIR0 = 0x31;

// Builds one board and one exchange line on a shared manual clock. No terminal is connected yet,
// so each test chooses when to plug the board in.
class BoardTerminalTest : public ::testing::Test {
 protected:
  BoardTerminalTest() {
    BoardConfig config;
    config.kind = HardwareKind::IndexPort;
    config.ioBase = 0x390;
    config.irq = 9;
    board = &boards.Add(config);
  }

  // What the ISAC's C/I receive register shows.
  UCHAR Indication() {
    // The code occupies bits 2 to 5, so a register value of 0x31 would give 0x0C.
    return board->WithChips([](IsacS& isac, Hscx&) { return static_cast<UCHAR>((isac.Read(CIR0) >> 2) & 0x0F); });
  }
  void Command(UCHAR code) {
    // Shifts the code into bits 2 to 5 and sets the two lowest bits; code 8 would be written as
    // 0x23.
    board->WithChips([&](IsacS& isac, Hscx&) { isac.Write(CIX0, static_cast<UCHAR>((code << 2) | 0x03)); });
  }

  // The order of these members matters: boards, exchange and line take the clock, and line also
  // takes the port that exchange returns.
  ManualScheduler clock;
  testing::RecordingHost host;
  BoardSet boards{clock, host};
  Board* board = nullptr;
  network::Exchange exchange{clock};
  network::LinePort& port = exchange.AddLine(LineA());
  static network::LineConfig LineA() {
    network::LineConfig config;
    config.name = "A";
    config.numbers = {"4711"};
    return config;
  }
  S0Line line{clock, port};
};

TEST_F(BoardTerminalTest, ActivationCommandedAtTheBoardsIsacActivatesTheLine) {
  BoardTerminal terminal(line, *board);
  Command(IsacS::CI_AR8);
  clock.AdvanceBy(50 * kMillisecond);
  EXPECT_EQ(line.State(), BusState::Active);
  EXPECT_EQ(Indication(), IsacS::CI_AI8) << "the ISAC shows C/I code " << int(Indication());
}

TEST_F(BoardTerminalTest, UnpluggedBoardNoLongerReachesTheLine) {
  // Plugs the board in and out within one statement, so both chips have had a tap and lost it
  // before the command is written.
  std::make_unique<BoardTerminal>(line, *board).reset();
  Command(IsacS::CI_AR8);
  clock.AdvanceBy(50 * kMillisecond);
  EXPECT_EQ(line.State(), BusState::Deactivated);
}

}  // namespace
}  // namespace sim::line
