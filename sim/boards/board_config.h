// Where a simulated board sits in the machine and what it answers about
// itself. The machine fills one record per board from its configuration.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ntdef.h"

namespace sim {

// The board wirings, numbered as the driver numbers them.
enum class HardwareKind : USHORT {
  IndexPortBase3 = 0,   // ISA, address latch at base+3
  IndexPort = 1,        // ISA, address latch at base+2
  PnpIsa = 2,           // ISA Plug and Play, wired as kind 1
  OffsetPorts = 4,      // PC Card, latch at base+4
  PciBridge = 11,       // PCI, local bus driven through the bridge's GPIO port
  AddressDataPair = 12, // PC Card, latch at base, data at base+2
  PcCardAttribute = 13, // PC Card configured through attribute memory
};

struct BoardConfig {
  HardwareKind kind = HardwareKind::IndexPort;
  // I/O base: the jumpered base (kinds 0, 1), the card's window (4, 12, 13),
  // the base a Plug and Play card reports before it is programmed (2).
  USHORT ioBase = 0;
  // ISA or PC Card interrupt, or the PCI interrupt line; 0 for none.
  ULONG irq = 0;

  // PCI placement and where the bridge window starts (4 KiB aligned).
  ULONG pciBus = 0;
  ULONG pciSlot = 0;
  ULONG pciWindow = 0;
  // Where the system's arbiter puts the window when the slot is assigned to
  // a driver; 0: it stays at pciWindow.
  ULONG pciAssignedWindow = 0;
  // Whether the board's mode register shows its identification bit 0x10.
  bool modeRegisterAnswers = true;

  // PC Card socket the card sits in, and (kind 13) its attribute memory.
  // Sockets are numbered across the machine: socket s is socket s % 8 of
  // the PC Card controller s / 8.
  ULONG pcCardSocket = 0;
  ULONG attributeMemory = 0;
  // A PC Card's identity in its version tuple.
  std::string cardManufacturer = "Quillmark";
  std::string cardProduct = "Quillmark Sorvant";
  std::string cardInformation = "QS/00000001";

  // Plug and Play: vendor id (as transmitted) and serial number; the
  // checksum byte of the identifier is the card's own. A non-zero card select
  // number was given by someone before the driver (a firmware isolation).
  std::array<UCHAR, 8> pnpIdentifier{0x48, 0x38, 0x00, 0x24, 0x01, 0x00, 0x00, 0x00};
  UCHAR pnpCsn = 0;

  // What the index-port boards read back: kind 0 its board code (in(B+3) & 7),
  // kinds 1 and 2 the model and configuration codes.
  UCHAR model = 1;
  UCHAR configuration = 0;

  // Versions the chips report (ISAC RBCH bits 6-5, HSCX VSTR low nibble).
  UCHAR isacVersion = 0x20;
  UCHAR hscxVersion = 0x05;
};

}  // namespace sim
