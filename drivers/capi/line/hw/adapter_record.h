// The controller's record: the board's wiring, its port fields, the FIFO
// chunk and the access table, and the line configuration the layers read.
// The driver has one; each controller's start clears and refills it.
#pragma once

#include "bch_channel_record.h"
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

inline constexpr ULONG kCardIdTextBytes = 16;
inline constexpr ULONG kRecordSpidBytes = 20;
inline constexpr ULONG kRecordNumbers = 5;
inline constexpr ULONG kRecordNumberBytes = 21;  // type/plan octet and 20 characters
inline constexpr ULONG kRecordFirstLinePathBytes = 80;

// Bit 0 of LineModeFlags: the line is point to point.
inline constexpr USHORT LINE_MODE_POINT_TO_POINT = 0x0001;

// Bits of LineFlags, built at system start: a number setting other than 255
// is fixed, and layer 3 applies it when it builds numbers.
inline constexpr USHORT LINE_FLAG_CALLED_PLAN_FIXED = 0x0001;
inline constexpr USHORT LINE_FLAG_CALLED_TYPE_FIXED = 0x0002;
inline constexpr USHORT LINE_FLAG_CALLING_PLAN_FIXED = 0x0004;
inline constexpr USHORT LINE_FLAG_CALLING_TYPE_FIXED = 0x0008;
inline constexpr USHORT LINE_FLAG_SCREENING_FIXED = 0x0010;
// The line was configured with protocol 23 and runs protocol 1.
inline constexpr USHORT LINE_FLAG_PROTOCOL_23 = 0x0020;

struct L1Instance;

// One of the line's two endpoints (SPID and directory-number set).
struct EndpointConfig {
  USHORT Active;  // 1 once the record is filled or a probe found the board
  char Spid[kRecordSpidBytes];
  USHORT SpidProperty;  // 4 none, 1, 2
  UCHAR Numbers[kRecordNumbers][kRecordNumberBytes];
  USHORT NumberCount;
  USHORT LastNumberIndex;  // the last configured entry, 0 when none
  USHORT SignalPrimaryDN;
  USHORT SignalDN2AsPrimaryDN1;
  // The terminal's endpoint identifier on the 5ESS family, and where its
  // initialisation stands (SPID_STATE_*, layer 3).
  UCHAR Usid;
  UCHAR Tid;
  USHORT SpidState;
};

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
  // B channel 1, then B channel 2.
  BchChannelRecord BChannels[BCH_CHANNELS];
  // 1 while the chips are powered and set up; the PC Card of kind 13 starts
  // with 0 and follows its presence poll.
  ULONG ChipsActive;
  // Card kinds 9 and 14: from the PC Card's version tuple; from its fourth
  // character on, the controller's serial number.
  char CardIdText[kCardIdTextBytes];
  // Kind 13: the mapped attribute memory + 0x400.
  volatile UCHAR* CardConfigRegisters;
  HwAccessTable HwAccess;
  // Null until layer 1 is set up.
  L1Instance* Layer1;
  // The LAPD links of the D channel: one signalling link, or two on a line
  // with two SPIDs (0 = none), and the packet link.
  USHORT SignallingLinks[2];
  USHORT PacketLink;
  // The four layer-3 instances, each the context of one call record.
  USHORT Layer3Ids[4];
  // B1 and B2: 1 while a call holds the channel.
  USHORT BChannelInUse[2];

  // The line configuration.
  char FirstLinePath[kRecordFirstLinePathBytes];
  USHORT CodingLaw;
  USHORT CalledFixedNumberingPlan;
  USHORT CalledFixedTypeOfNumber;
  USHORT CallingFixedNumberingPlan;
  USHORT CallingFixedTypeOfNumber;
  USHORT ScreeningPresentationIndication;
  USHORT DProtocol;  // 8001 is stored as 1
  USHORT Tei;        // 0xFFFF: assigned by the network
  USHORT LineModeFlags;
  USHORT S0Termination;
  USHORT DL2Permanent;
  EndpointConfig Endpoint[2];
  USHORT LineFlags;
  // Protocol 19: the call appearance the last voice call used; 0 before one.
  UCHAR CallAppearance;
};

// The D-channel protocol code of a line without D channel: no signalling,
// the B channels' frames go to the trace.
inline constexpr USHORT D_PROTOCOL_NO_D_CHANNEL = 8000;

inline bool LineWithoutDChannel(const AdapterRecord* adapter) { return adapter->DProtocol == D_PROTOCOL_NO_D_CHANNEL; }
