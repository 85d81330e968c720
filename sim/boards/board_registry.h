// Where the machine's configuration places its boards. Each board is a key
// HKEY_LOCAL_MACHINE\SOFTWARE\Sorvant\Simulation\Boards\<n>, n a decimal
// number that orders the boards. Its values, REG_DWORD unless said:
//
//   Kind             the board wiring: 0, 1, 2, 4, 11, 12 or 13 (required)
//   IoBase           I/O base, 0..0xFFFF (kinds 0, 1, 2, 4, 12, 13; required
//                    except for kind 2, whose card is programmed later)
//   Interrupt        ISA, PC Card or PCI interrupt 0..15; 0 or absent: none
//   PciBus           PCI bus 0..255 (kind 11)
//   PciDevice        PCI device 0..31 (kind 11)
//   PciFunction      PCI function; the board has only function 0 (kind 11)
//   PciWindow        physical address of the bridge window (kind 11)
//   PciAssignedWindow
//                    where the window moves when the slot is assigned to a
//                    driver; 0 or absent: it stays (kind 11)
//   AttributeMemory  physical address of the card's attribute memory
//                    (kind 13, required)
//   Socket           PC Card socket 0..31; socket s is socket s % 8 of
//                    controller s / 8 (kinds 4, 12, 13)
//   PnpSerial        Plug and Play serial number; the vendor id stays the
//                    card's own (kind 2)
//   PnpCsn           a card select number given before the driver runs, by
//                    firmware; 0 or absent: none (kind 2)
//   ModeRegisterAnswers
//                    0: the board's mode register lacks its identification
//                    bit; absent: 1 (kind 11)
//   CardManufacturer, CardProduct, CardInformation
//                    REG_SZ, the PC Card's version strings (kinds 4, 12, 13)
//   Line             the line the board's S0 interface is plugged into;
//                    absent: line 0
//
// Any other value, a value of the wrong type or out of range, or one that
// does not apply to the board's kind is refused, naming the board and the
// value.
#pragma once

#include <string>
#include <vector>

#include "board_config.h"

namespace sim {

struct PlacedBoard {
  ULONG number;  // the <n> of the board's key
  BoardConfig config;
  ULONG line;
};

// The boards of the machine's registry, in key order; none when the Boards
// key is missing. Throws std::invalid_argument naming the board and value.
std::vector<PlacedBoard> ReadBoardPlacement();

}  // namespace sim
