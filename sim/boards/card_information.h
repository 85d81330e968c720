// The card information structure of the PC Cards, as the system's PC Card
// driver hands it out: tuples of {code, link, link bytes}. A card gives
// its version tuple (maker, product and additional information, which the
// driver matches on and takes the card's identity from), the tuple that
// tells where its configuration registers lie, and the end of the chain.
#pragma once

#include <vector>

#include "board_config.h"

namespace sim {

constexpr UCHAR CISTPL_VERS_1 = 0x15;
constexpr UCHAR CISTPL_CONFIG = 0x1A;
constexpr UCHAR CISTPL_END = 0xFF;

// Four controllers of eight sockets each.
constexpr ULONG kPcCardSockets = 32;

// Kinds 4, 12 and 13: the boards that sit in a PC Card socket.
bool IsPcCard(HardwareKind kind);

// The chain of a PC Card. Throws std::invalid_argument naming the fault
// when the identity strings hold a NUL or do not fit one tuple.
std::vector<UCHAR> CardInformationTuples(const BoardConfig& config);

}  // namespace sim
