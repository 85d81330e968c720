#include "isa_pnp.h"

#include <algorithm>
#include <iterator>

#include "port_access.h"
#include "time_routines.h"

const PnpBoardId PnpBoardIdTable[PNP_BOARD_ID_ROWS] = {
    {{0x48, 0x38, 0x00, 0x24}, "Rax core 3.0 NT1"},
    {{0x48, 0x38, 0x00, 0x25}, "Rax core 3.0 1.5 kV"},
    {{0x48, 0x38, 0x00, 0x27}, "Rax core 3.0 4 kV"},
    {{0x48, 0x38, 0x00, 0x29}, "Rax Kalverdo Vista 1.5 kV"},
    {{0x19, 0x84, 0x00, 0x11}, "Feldo 415U"},
    {{0x45, 0xB6, 0x00, 0x21}, "Feldo 415S"},
};

namespace {

// Card-level registers.
constexpr UCHAR SET_READ_DATA = 0x00;
constexpr UCHAR SERIAL_ISOLATION = 0x01;
constexpr UCHAR CONFIG_CONTROL = 0x02;
constexpr UCHAR WAKE = 0x03;
constexpr UCHAR RESOURCE_DATA = 0x04;
constexpr UCHAR STATUS = 0x05;
constexpr UCHAR CARD_SELECT_NUMBER = 0x06;
constexpr UCHAR LOGICAL_DEVICE = 0x07;
// Logical device 0.
constexpr UCHAR ACTIVATE = 0x30;
constexpr UCHAR IO_RANGE_CHECK = 0x31;
constexpr UCHAR IO_BASE_HIGH = 0x60;
constexpr UCHAR IO_BASE_LOW = 0x61;
constexpr UCHAR IRQ_LEVEL = 0x70;
constexpr UCHAR IRQ_TYPE = 0x71;

constexpr UCHAR WAIT_FOR_KEY = 0x02;
constexpr UCHAR STATUS_READY = 0x01;
constexpr UCHAR IRQ_EDGE_HIGH = 0x02;

constexpr UCHAR KEY_SEED = 0x6A;
constexpr int KEY_BYTES = 32;
constexpr int SERIAL_BITS = 72;
constexpr UCHAR SERIAL_ONE_FIRST = 0x55, SERIAL_ONE_SECOND = 0xAA;
constexpr ULONG ABSENT_CHECK_BYTES = 8;
constexpr ULONG FIRST_CSN = 1, LAST_CSN = 254;
constexpr ULONG NO_ROW = PNP_BOARD_ID_ROWS;

void SelectRegister(UCHAR reg) { OutPort(PNP_ADDRESS_PORT, reg); }

void WriteRegister(UCHAR reg, UCHAR value) {
  SelectRegister(reg);
  OutPort(PNP_WRITE_DATA_PORT, value);
}

UCHAR ReadData() { return InPort(PNP_READ_DATA_PORT); }

UCHAR ReadRegister(UCHAR reg) {
  SelectRegister(reg);
  return ReadData();
}

void Wake(UCHAR csn) { WriteRegister(WAKE, csn); }

void SetReadDataPort() { WriteRegister(SET_READ_DATA, static_cast<UCHAR>(PNP_READ_DATA_PORT >> 2)); }

// Two zero writes put the cards' key matcher at its start; the key bytes
// follow the cards' own shift register from 0x6A.
void SendInitiationKey() {
  OutPort(PNP_ADDRESS_PORT, 0);
  OutPort(PNP_ADDRESS_PORT, 0);
  UCHAR key = KEY_SEED;
  for (int i = 0; i < KEY_BYTES; ++i) {
    OutPort(PNP_ADDRESS_PORT, key);
    key = static_cast<UCHAR>((key >> 1) | (((key ^ (key >> 1)) & 1) << 7));
  }
}

// One isolation pass: true when a card drove a one on any of the 72 bits.
bool IsolateOneCard() {
  Wake(0);
  StallMicroseconds(1'000);
  SelectRegister(SERIAL_ISOLATION);
  StallMicroseconds(1'000);
  bool isolated = false;
  for (int bit = 0; bit < SERIAL_BITS; ++bit) {
    const UCHAR first = ReadData();
    const UCHAR second = ReadData();
    if (first == SERIAL_ONE_FIRST && second == SERIAL_ONE_SECOND) isolated = true;
    StallMicroseconds(250);
  }
  return isolated;
}

struct AssignedNumbers {
  UCHAR count;
  UCHAR highest;
};

// Cards numbered by the firmware or by an earlier load sleep through
// isolation. Woken by its number alone, such a card reads its number back
// from the card select number register; no card drives an unused number.
// Numbering after the highest one found keeps two cards off one number.
AssignedNumbers FindAssignedNumbers() {
  AssignedNumbers assigned{0, 0};
  for (ULONG csn = FIRST_CSN; csn <= LAST_CSN; ++csn) {
    Wake(static_cast<UCHAR>(csn));
    if (ReadRegister(CARD_SELECT_NUMBER) == csn) {
      assigned.count += 1;
      assigned.highest = static_cast<UCHAR>(csn);
    }
  }
  return assigned;
}

bool ByteReady() {
  SelectRegister(STATUS);
  for (ULONG read = 0; read < PNP_STATUS_POLL_READS; ++read) {
    if ((ReadData() & STATUS_READY) != 0) return true;
  }
  return false;
}

bool AllOnes(const UCHAR* bytes, ULONG count) {
  return std::all_of(bytes, bytes + count, [](UCHAR byte) { return byte == 0xFF; });
}

ULONG FindBoardRow(const PnpResourceData& data) {
  for (ULONG row = 0; row < PNP_BOARD_ID_ROWS; ++row) {
    const UCHAR* id = PnpBoardIdTable[row].Id;
    if (std::equal(id, id + PNP_BOARD_ID_BYTES, data.Bytes)) return row;
  }
  return NO_ROW;
}

void SelectLogicalDevice0(UCHAR card) {
  Wake(card);
  WriteRegister(LOGICAL_DEVICE, 0);
}

}  // namespace

UCHAR IsaPnpIsolate() {
  WriteRegister(CONFIG_CONTROL, WAIT_FOR_KEY);
  SendInitiationKey();
  WriteRegister(CONFIG_CONTROL, WAIT_FOR_KEY);
  SendInitiationKey();
  Wake(0);
  StallMicroseconds(1'000);
  SetReadDataPort();
  const AssignedNumbers assigned = FindAssignedNumbers();
  UCHAR cards = assigned.count;
  for (ULONG csn = assigned.highest + 1U; csn <= LAST_CSN; ++csn) {
    if (!IsolateOneCard()) break;
    WriteRegister(CARD_SELECT_NUMBER, static_cast<UCHAR>(csn));
    cards += 1;
  }
  return cards;
}

// The status register is selected again before every byte: the data read
// in between selects the resource-data register.
PnpReadResult IsaPnpReadResourceData(UCHAR card, PnpResourceData* data) {
  Wake(0);
  Wake(card);
  data->Count = 0;
  PnpReadResult result = PNP_READ_OK;
  while (data->Count < PNP_RESOURCE_DATA_BYTES) {
    if (!ByteReady()) {
      result = PNP_READ_TIMEOUT;
      break;
    }
    data->Bytes[data->Count++] = ReadRegister(RESOURCE_DATA);
    if (data->Count == ABSENT_CHECK_BYTES && AllOnes(data->Bytes, ABSENT_CHECK_BYTES)) {
      result = PNP_READ_ABSENT;
      break;
    }
  }
  OutPort(PNP_ADDRESS_PORT, 0);
  return result;
}

// A number without a card is passed over: numbers given before this load
// need not start at 1 nor follow each other. A card that does not answer
// in time ends the search.
ULONG IsaPnpReadResources(USHORT* row, UCHAR* card, USHORT* ioBase, UCHAR* interrupt) {
  PnpResourceData data;
  for (ULONG csn = FIRST_CSN; csn <= LAST_CSN; ++csn) {
    const PnpReadResult result = IsaPnpReadResourceData(static_cast<UCHAR>(csn), &data);
    if (result == PNP_READ_TIMEOUT) return 0;
    if (result == PNP_READ_ABSENT) continue;
    const ULONG match = FindBoardRow(data);
    if (match == NO_ROW) continue;
    SelectLogicalDevice0(static_cast<UCHAR>(csn));
    const UCHAR high = ReadRegister(IO_BASE_HIGH);
    const UCHAR low = ReadRegister(IO_BASE_LOW);
    *ioBase = static_cast<USHORT>((high << 8) | low);
    *interrupt = ReadRegister(IRQ_LEVEL);
    *row = static_cast<USHORT>(match);
    *card = static_cast<UCHAR>(csn);
    return 1;
  }
  return 0;
}

ULONG IsaPnpCheckResources(USHORT ioBase, UCHAR interrupt) {
  return ioBase >= 0x200 && ioBase <= 0x3FF && interrupt >= 3 && interrupt <= 15 ? 1 : 0;
}

ULONG IsaPnpConfigure(ULONG ioBase, ULONG interrupt) {
  SetReadDataPort();
  PnpResourceData data;
  for (ULONG csn = FIRST_CSN; csn <= LAST_CSN; ++csn) {
    const auto card = static_cast<UCHAR>(csn);
    if (IsaPnpReadResourceData(card, &data) != PNP_READ_OK || FindBoardRow(data) == NO_ROW) continue;
    SelectLogicalDevice0(card);
    WriteRegister(IO_BASE_HIGH, static_cast<UCHAR>(ioBase >> 8));
    WriteRegister(IO_BASE_LOW, static_cast<UCHAR>(ioBase));
    WriteRegister(IRQ_TYPE, IRQ_EDGE_HIGH);
    WriteRegister(IRQ_LEVEL, static_cast<UCHAR>(interrupt));
    WriteRegister(IO_RANGE_CHECK, 0);
    WriteRegister(ACTIVATE, 1);
    return 1;
  }
  return 0;
}
