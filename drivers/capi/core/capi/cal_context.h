// The adaptation layer's part of a CAPI device's extension: what the device
// layer hands to every CAL_* operation.
#pragma once

#include "nt/interrupt.h"
#include "ntdef.h"

struct AdapterRecord;
struct DataB3Area;

// The application table's size; ApplIDs run from 1 to it.
inline constexpr USHORT CAL_MAX_APPLICATIONS = 34;

enum CalState : ULONG {
  CAL_STATE_CONTEXT = 0,          // card kind and adapter record bound
  CAL_STATE_CARD_HARDWARE = 2,    // card hardware initialised
  CAL_STATE_SYSTEM_STARTED = 3,   // CAL_InitCardDriver
  CAL_STATE_INTERRUPT_TEST = 4,   // the interrupt service only queues the DPC
  CAL_STATE_TEST_INTERRUPT = 5,   // the test interrupt arrived
  CAL_STATE_RUNNING = 6,          // CAL_StartPresencePoll
  CAL_STATE_STOPPED = 7,          // CAL_DeinitCardHardware
};

struct CalContext {
  ULONG cardKind;  // 13 the PCI board, 15 the PC Card
  AdapterRecord* adapter;
  // One DATA_B3 copy area per ApplID, so that applications 17 to 34 copy
  // their DATA_B3_REQs like the first sixteen. Looked up only here.
  DataB3Area* dataB3Areas[CAL_MAX_APPLICATIONS];
  PKINTERRUPT interrupt;
  ULONG calState;
  USHORT presencePollTimer;  // the PC Card's poll; 0 when not running
};
