// A terminal made of an ISAC-S and an HSCX on a line, attached to it as a
// board wires them. With a lock given, every call from the line into the
// chips holds it, as the board's own lock would be held.
#pragma once

#include <mutex>
#include <span>

#include "chips/hscx.h"
#include "chips/isac_s.h"
#include "s0_line.h"
#include "terminal_side.h"

namespace sim::line {

class ChipTerminal final : public TerminalSide {
 public:
  ChipTerminal(S0Line& line, IsacS& isac, Hscx& hscx, std::recursive_mutex* lock = nullptr);
  ~ChipTerminal() override;
  ChipTerminal(const ChipTerminal&) = delete;
  ChipTerminal& operator=(const ChipTerminal&) = delete;

  void Indicate(UCHAR code) override;
  void DeliverFrame(std::span<const UCHAR> frame, ReceiveFault fault) override;

 private:
  IsacS& isac_;
  Hscx& hscx_;
  std::recursive_mutex* lock_;
};

}  // namespace sim::line
