// The Plug and Play ISA board: isolation of the cards on the machine, the
// search for ours by the first four bytes of its serial identifier, and the
// programming of its I/O base and interrupt. All through the three Plug and
// Play ports; the cards are left out of Wait for Key.
#pragma once

#include "ntdef.h"

inline constexpr ULONG PNP_BOARD_ID_BYTES = 4;
inline constexpr ULONG PNP_MODEL_NAME_BYTES = 30;
inline constexpr ULONG PNP_BOARD_ID_ROWS = 6;

// Compressed vendor id as transmitted, then the two product bytes.
struct PnpBoardId {
  UCHAR Id[PNP_BOARD_ID_BYTES];
  char ModelName[PNP_MODEL_NAME_BYTES];
};

extern const PnpBoardId PnpBoardIdTable[PNP_BOARD_ID_ROWS];

inline constexpr USHORT PNP_ADDRESS_PORT = 0x279;
inline constexpr USHORT PNP_WRITE_DATA_PORT = 0xA79;
inline constexpr USHORT PNP_READ_DATA_PORT = 0x39F;

// One card's resource data as read: the nine serial-identifier bytes first.
inline constexpr ULONG PNP_RESOURCE_DATA_BYTES = 512;
struct PnpResourceData {
  USHORT Count;
  UCHAR Bytes[PNP_RESOURCE_DATA_BYTES];
};

// Each byte of resource data waits at most this many status reads.
inline constexpr ULONG PNP_STATUS_POLL_READS = 1'000'000;

enum PnpReadResult : ULONG {
  PNP_READ_OK = 0,       // all 512 bytes read
  PNP_READ_ABSENT = 1,   // the first 8 bytes read all ones: no card has the number
  PNP_READ_TIMEOUT = 2,  // the card did not get a byte ready in time
};

// Isolates the cards without a card select number and numbers them after
// the highest number already in use. Returns the number of cards that hold
// a number afterwards, those numbered before included.
UCHAR IsaPnpIsolate();

// Wakes card `card` alone and reads its resource data into `data`.
PnpReadResult IsaPnpReadResourceData(UCHAR card, PnpResourceData* data);

// Searches the card numbers for a board of the id table. 1 found, with its
// table row, card number, and the I/O base and interrupt it holds now.
ULONG IsaPnpReadResources(USHORT* row, UCHAR* card, USHORT* ioBase, UCHAR* interrupt);

// 1 when the board's own resources may be used: I/O base 0x200 to 0x3FF and
// interrupt 3 to 15.
ULONG IsaPnpCheckResources(USHORT ioBase, UCHAR interrupt);

// Programs the first board of the id table with `ioBase` and `interrupt`
// (edge-triggered, high) and activates it. 1 when a board was programmed.
ULONG IsaPnpConfigure(ULONG ioBase, ULONG interrupt);
