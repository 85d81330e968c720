// A board's chips as a terminal on a line. The board keeps its lock to
// itself, so every call from the line into the chips goes through
// Board::WithChips, which holds it as the board's own accesses do.
#pragma once

#include <span>

#include "boards/board.h"
#include "s0_line.h"
#include "terminal_side.h"

namespace sim::line {

class BoardTerminal final : public TerminalSide {
 public:
  BoardTerminal(S0Line& line, Board& board);
  ~BoardTerminal() override;
  BoardTerminal(const BoardTerminal&) = delete;
  BoardTerminal& operator=(const BoardTerminal&) = delete;

  void Indicate(UCHAR code) override;
  void DeliverFrame(std::span<const UCHAR> frame, ReceiveFault fault) override;

 private:
  Board& board_;
};

}  // namespace sim::line
