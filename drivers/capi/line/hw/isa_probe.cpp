#include "isa_probe.h"

#include <array>

#include "bind_hardware_access.h"
#include "board_chip_setup.h"
#include "chip_registers.h"
#include "port_access.h"

namespace {

// Index-port boards of the first generation (latch at base+3) show their
// interrupt jumpers in a status port whose bit 1 turns over on every read;
// the later ones (latch at base+2) answer with their chips and read their
// codes back through the control port.
enum : ULONG { PROBE_STATUS_TOGGLE = 0, PROBE_CHIP_SUM = 1 };

struct ProbeRow {
  ULONG method;
  USHORT port;
};

constexpr ProbeRow kProbeList[] = {
    {PROBE_CHIP_SUM, 0x390},      {PROBE_STATUS_TOGGLE, 0x160}, {PROBE_CHIP_SUM, 0x398},
    {PROBE_CHIP_SUM, 0x3A0},      {PROBE_CHIP_SUM, 0x3A8},      {PROBE_STATUS_TOGGLE, 0x170},
    {PROBE_STATUS_TOGGLE, 0x260}, {PROBE_STATUS_TOGGLE, 0x360},
};

// Interrupts by jumper code.
constexpr std::array<USHORT, 4> kStatusToggleInterrupts{7, 3, 5, 9};
constexpr std::array<USHORT, 4> kChipSumInterrupts{9, 5, 10, 11};

constexpr USHORT STATUS_PORT = 5;
constexpr UCHAR STATUS_TOGGLE_BITS = 0x0E;
constexpr UCHAR STATUS_TOGGLED = 0x02;
constexpr UCHAR BOARD_CODE_A = 5, BOARD_CODE_B = 3;

// Kinds 1 and 2: what the control port at base+3 reads back.
constexpr UCHAR SELECT_INTERRUPT = 0, SELECT_CONFIGURATION = 2, SELECT_MODEL = 3;
constexpr USHORT MODEL_REFUSED = 2;
// The board decodes ten address bits; a real board answers at base+0x400 too.
constexpr USHORT ALIAS_OFFSET = 0x400;
// ISAC CIR0 plus HSCX STAR as they read after a chip reset.
constexpr USHORT CHIP_RESET_SUM = 0xC4;

USHORT At(USHORT port, USHORT offset) { return static_cast<USHORT>(port + offset); }

void SetInterruptLine(AdapterRecord* record, USHORT interrupt) {
  record->InterruptLine = interrupt;
  for (USHORT& copy : record->InterruptLineCopies) copy = interrupt;
}

ULONG MarkFound(AdapterRecord* record) {
  record->ControllerPresent = 1;
  for (EndpointConfig& endpoint : record->Endpoint) endpoint.Active = 1;
  return 1;
}

bool StatusToggleAnswers(AdapterRecord* record, USHORT port) {
  const UCHAR first = InPort(At(port, STATUS_PORT));
  const UCHAR second = InPort(At(port, STATUS_PORT));
  if (((first ^ second) & STATUS_TOGGLE_BITS) != STATUS_TOGGLED) return false;
  const UCHAR code = InPort(At(port, 3)) & 7;
  if (code != BOARD_CODE_A && code != BOARD_CODE_B) return false;
  record->ProbeInterrupt = kStatusToggleInterrupts[(first >> 2) & 3];
  return true;
}

UCHAR ControlReadBack(USHORT control, UCHAR select) {
  OutPort(control, select);
  return InPort(control) & 3;
}

bool ChipSumPassCounts(AdapterRecord* record, USHORT port) {
  const USHORT control = At(port, 3);
  const USHORT latch = At(port, 2);
  OutPort(control, 1);
  OutPort(control, 0);
  OutPort(latch, ISAC_CIR0);
  USHORT sum = InPort(port);
  OutPort(latch, HSCX_STAR);
  sum = static_cast<USHORT>(sum + InPort(At(port, 1)));
  if (sum != CHIP_RESET_SUM) return false;
  record->ProbeModel = ControlReadBack(control, SELECT_MODEL);
  record->ProbeConfig = ControlReadBack(control, SELECT_CONFIGURATION);
  record->ProbeInterrupt = kChipSumInterrupts[ControlReadBack(control, SELECT_INTERRUPT)];
  record->ProbeBase = static_cast<USHORT>((port & 0x3FF) | ISAC_PORT_INDEX_AT_2);
  return record->ProbeModel != MODEL_REFUSED;
}

bool ChipSumAnswers(AdapterRecord* record, USHORT port) {
  return ChipSumPassCounts(record, port) && ChipSumPassCounts(record, At(port, ALIAS_OFFSET));
}

// What each method found: the wiring and where its two latches sit.
struct ProbeMethod {
  bool (*answers)(AdapterRecord* record, USHORT port);
  USHORT hardwareKind;
  USHORT isacFlag;
  USHORT hscxOffset;
};

constexpr ProbeMethod kMethods[] = {
    {StatusToggleAnswers, HW_KIND_INDEX_PORT_BASE3, 0, 3},
    {ChipSumAnswers, HW_KIND_INDEX_PORT, ISAC_PORT_INDEX_AT_2, 2},
};

const ProbeRow* FindRow(ULONG base) {
  if (base == 0) return nullptr;
  for (const ProbeRow& row : kProbeList) {
    if (row.port == base) return &row;
  }
  return nullptr;
}

// The detection record as the PC Card's wiring `kind` at ProbeBase. 0 when
// there is no base to probe.
ULONG PrepareCardWiring(AdapterRecord* record, USHORT kind) {
  const USHORT base = record->ProbeBase;
  record->ControllerNumber = 1;
  record->ControllerPresent = 0;
  record->HardwareKind = kind;
  record->IsacPort = base;
  record->HscxPort = base;
  record->BoardPort = base;
  SetInterruptLine(record, record->ProbeInterrupt);
  return BindHardwareAccess(record);
}

// Plain slots: detection runs before the controller's interrupt exists.
bool ChipsIdle(const AdapterRecord* record) {
  return ChipsAtRest(record->HwAccess.IsacRead(record->IsacPort, ISAC_STAR),
                     record->HwAccess.HscxRead(record->HscxPort, HSCX_STAR));
}

}  // namespace

ULONG IsaProbeBoard(AdapterRecord* record, ULONG base) {
  const ProbeRow* row = FindRow(base);
  if (row == nullptr) return 0;
  const ProbeMethod& method = kMethods[row->method];
  if (!method.answers(record, row->port)) return 0;
  record->ControllerNumber = 1;
  record->HardwareKind = method.hardwareKind;
  record->IsacPort = static_cast<USHORT>(row->port | method.isacFlag);
  record->HscxPort = At(row->port, method.hscxOffset);
  record->BoardPort = record->HscxPort;
  SetInterruptLine(record, record->ProbeInterrupt);
  return MarkFound(record);
}

ULONG IsaProbeLayoutB(AdapterRecord* record) {
  if (PrepareCardWiring(record, HW_KIND_OFFSET_PORTS) == 0 || !ChipsIdle(record)) return 0;
  return MarkFound(record);
}

ULONG IsaProbePairLayout(AdapterRecord* record) {
  if (PrepareCardWiring(record, HW_KIND_PAIR_PORTS) == 0 || BoardProbeChipId(record) == 0 || !ChipsIdle(record)) {
    return 0;
  }
  return MarkFound(record);
}
