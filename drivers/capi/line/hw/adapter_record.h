// The controller's record as the hardware layer reads and fills it: the
// board's wiring, its port fields, the FIFO chunk and the access table.
// Only the hardware fields live here; the line configuration and the layer
// records join them when their layers arrive.
#pragma once

#include "hw_access_table.h"
#include "ntdef.h"

// Board wirings. 3, 5 and 10 appear in comparisons elsewhere but are never
// assigned; binding refuses them like any unlisted value.
inline constexpr USHORT HW_KIND_INDEX_PORT_BASE3 = 0;  // index port at base+3
inline constexpr USHORT HW_KIND_INDEX_PORT = 1;        // index port at base+2
inline constexpr USHORT HW_KIND_PNP_ISA = 2;           // Plug and Play, wired as kind 1
inline constexpr USHORT HW_KIND_OFFSET_PORTS = 4;      // PC Card, offset ports
inline constexpr USHORT HW_KIND_PCI_BRIDGE = 11;       // PCI, local bus behind the bridge
inline constexpr USHORT HW_KIND_PAIR_PORTS = 12;       // PC Card, address/data pair
inline constexpr USHORT HW_KIND_PC_CARD = 13;          // PC Card through attribute memory

// In IsacPort of the index-port kinds: the index port sits at base+2.
inline constexpr USHORT ISAC_PORT_INDEX_AT_2 = 0x8000;

struct AdapterRecord {
  USHORT ControllerNumber;
  USHORT ControllerPresent;
  USHORT HardwareKind;
  // Handed to and returned by the ISA probes, on the detection record only.
  USHORT ProbeConfig;
  USHORT ProbeModel;
  USHORT ProbeBase;
  USHORT ProbeInterrupt;
  USHORT BoardPort;
  USHORT IsacPort;
  USHORT HscxPort;
  USHORT InterruptLine;
  USHORT InterruptLineCopies[2];
  USHORT FifoSize;
  USHORT FifoMask;
  HwAccessTable HwAccess;
};
