/*
 * Plugs a board's ISAC and HSCX into one shared tap of the line for as long as the object lives,
 * and passes indications and frames from the line to the ISAC.
 */
#include "board_terminal.h"

namespace sim::line {

BoardTerminal::BoardTerminal(S0Line& line, Board& board) : board_(board) {
  S0Line::Tap& tap = line.Connect(*this);
  board_.WithChips([&](IsacS& isac, Hscx& hscx) {
    isac.AttachLine(&tap);
    hscx.AttachLine(&tap);
  });
}

BoardTerminal::~BoardTerminal() {
  // Clears the tap pointer in both chips, so neither keeps using the line after unplugging.
  board_.WithChips([](IsacS& isac, Hscx& hscx) {
    isac.AttachLine(nullptr);
    hscx.AttachLine(nullptr);
  });
}

void BoardTerminal::Indicate(UCHAR code) {
  board_.WithChips([&](IsacS& isac, Hscx&) { isac.LineIndication(code); });
}

void BoardTerminal::DeliverFrame(std::span<const UCHAR> frame, ReceiveFault fault) {
  board_.WithChips([&](IsacS& isac, Hscx&) { isac.LineFrame(frame, fault); });
}

}  // namespace sim::line
