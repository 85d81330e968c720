// The board-family start-up and the card's hardware steps of the
// controller's start and stop.
#include "adapter_resources.h"
#include "cal_operations.h"
#include "board_chip_setup.h"
#include "board_isr.h"
#include "bus_mapping.h"
#include "isa_pnp.h"
#include "isac_chip.h"
#include "nt/io_resource.h"
#include "nt/time.h"
#include "pc_card_search.h"
#include "pci_bridge.h"
#include "port_access.h"
#include "stack_mutex.h"
#include "sync_wrappers.h"
#include "time_routines.h"

namespace {

// Covers every offset used below, the highest being 0x42C. The unmap must pass this same size.
constexpr ULONG kAttributeWindowBytes = 4096;
constexpr ULONG kCardConfigOffset = 0x400;  // COR
constexpr ULONG kPresencePollMs = 50;
constexpr UCHAR kPresencePollTimerType = 1;

// A relative pause of the start-up thread.
void Pause(LONGLONG microseconds) {
  LARGE_INTEGER interval;
  // The kernel counts in units of 100 ns, and a negative value means relative to now: Pause(5'000)
  // gives -50,000, which is 5 ms.
  interval.QuadPart = -microseconds * 10;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// The PCI board: reset, chip probe, board registers. A board that does not
// answer gives its slot back and its bridge is stopped.
ULONG StartPciBoard(CapiDeviceExtension* extension, AdapterRecord* record) {
  ControllerConfig& config = extension->ControllerConfig;
  extension->ResourcesReported = 0;
  // The bridge calls that follow take no address, so the base has to be set before them.
  PciBridgeSetBase(config.MappedWindow);
  PciBridgeClear();
  PciBridgeDisableIrq();
  PciBoardReset(record);
  if (PciBoardProbe(record) == PCI_PROBE_PRESENT) {
    BoardInitChips(record);
    extension->ResourcesReported = 1;
    return 1;
  }
  // A null request list makes IoAssignResources release what was assigned to the driver earlier.
  PCM_RESOURCE_LIST none = nullptr;
  IoAssignResources(&config.RegistryPathCopy, nullptr, extension->Header.DeviceObject->DriverObject, nullptr, nullptr,
                    &none);
  PciBridgeStop();
  return 0;
}

// The PC Card with board registers: its chip probe under the stack mutex,
// then its interrupt service runs for the second probe.
ULONG ProbePairCard(AdapterRecord* record) {
  // Held across both probes and released on either outcome. The second probe runs only if the
  // first one answered.
  StackMutexAcquire();
  bool answered = BoardProbeChipId(record) == 1;
  if (answered) {
    EnableBoardIsr(record);
    answered = PciBoardProbe(record) == PCI_PROBE_PRESENT;
  }
  StackMutexRelease();
  return answered ? 1 : 0;
}

volatile UCHAR* AttributeRegister(AdapterRecord* record, ULONG offset) {
  // CardConfigRegisters already points 0x400 bytes into the window, so offset 0x402 becomes index
  // 2. Offsets must be 0x400 or higher.
  return record->CardConfigRegisters + (offset - kCardConfigOffset);
}

void WriteAttribute(AdapterRecord* record, ULONG offset, UCHAR value) {
  WRITE_REGISTER_UCHAR(const_cast<PUCHAR>(AttributeRegister(record, offset)), value);
}

void UnmapAttributeMemory(AdapterRecord* record) {
  if (record->CardConfigRegisters == nullptr) return;
  // Moves the pointer back to the start of the window, because the unmap needs the address the
  // mapping returned.
  MmUnmapIoSpace(const_cast<PUCHAR>(record->CardConfigRegisters) - kCardConfigOffset, kAttributeWindowBytes);
  record->CardConfigRegisters = nullptr;
}

}  // namespace

// Returns 1 when the board is ready and 0 when it is not. The PCI path skips CalInitAdapterLayer,
// so its adapter record must already be in the context.
ULONG NtCalUpdateAdapterLayer(CapiDeviceExtension* extension) {
  ControllerConfig& config = extension->ControllerConfig;
  CalContext& context = extension->CalContext;
  if (config.CardKind == CARD_KIND_PCI) return StartPciBoard(extension, context.adapter);
  if (CalInitAdapterLayer(&context, &config) == 0) return 0;
  if (config.CardKind == CARD_KIND_PCCARD_PAIR) return ProbePairCard(context.adapter);
  return 1;
}

// On both kinds handled here the service routine is enabled before the board may raise interrupts,
// so the first interrupt finds it ready. Other kinds are left alone.
void EnableAdapterInterrupts(CapiDeviceExtension* extension) {
  AdapterRecord* record = extension->CalContext.adapter;
  switch (extension->ControllerConfig.CardKind) {
    case CARD_KIND_PCI:
      EnableBoardIsr(record);
      PciBridgeEnableIrq();
      break;
    case CARD_KIND_PCCARD_PAIR:
      EnableBoardIsr(record);
      SyncBoardWrite(record->BoardPort, BOARD_REG_INTERRUPT, BOARD_INTERRUPTS_OPEN, record);
      break;
    default:
      break;
  }
}

ULONG CalInitCardHardware(ControllerConfig* config, CalContext* context) {
  AdapterRecord* record = context->adapter;
  record->ChipsActive = 1;
  ULONG result = 1;
  switch (config->CardKind) {
    // The mask drops the top bit of the stored port: 0x8300 would be configured as 0x0300.
    case CARD_KIND_ISA_PNP:
      result = IsaPnpConfigure(record->IsacPort & 0x7FFF, record->InterruptLine);
      break;
    case CARD_KIND_PCCARD_IO:
    case CARD_KIND_PCCARD_PAIR:
      result = PcCardFind(record);
      break;
    case CARD_KIND_PCCARD_ATTR:
      record->ChipsActive = 0;
      result = CAL_InitPcCard(context, config);
      break;
    default:
      break;
  }
  // The chips are touched only when the card was found and set up. Kinds without a case of their
  // own keep the initial 1 and get here too.
  if (result != 0) {
    SyncL1ChipQuiet(record);
    SyncHscxInitChip(record);
  }
  return result;
}

// Returns 0 with nothing mapped if the window cannot be had. On success the window stays mapped
// until CalDeinitCardHardware unmaps it. The writes and pauses form one sequence, so keep their
// order.
ULONG CalInitPcCard(CalContext* context, ControllerConfig* config) {
  AdapterRecord* record = context->adapter;
  auto* window = static_cast<PUCHAR>(MapBusAddress(Isa, 0, config->ConfigBase, kAttributeWindowBytes));
  if (window == nullptr) return 0;
  record->CardConfigRegisters = window + kCardConfigOffset;
  const USHORT chips = record->BoardPort;
  const auto second = static_cast<USHORT>(config->ConfigAux4);
  WriteAttribute(record, 0x400, 0x80);
  Pause(5'000);
  WriteAttribute(record, 0x400, 0x1B);
  WriteAttribute(record, 0x402, 0);
  Pause(1'000);
  // The port address goes out low byte first: 0x0300 is written as 0x00 and then 0x03. The second
  // address is split the same way at 0x42A and 0x42C.
  WriteAttribute(record, 0x40A, static_cast<UCHAR>(chips));
  WriteAttribute(record, 0x40C, static_cast<UCHAR>(chips >> 8));
  Pause(1'000);
  WriteAttribute(record, 0x400, 0x5F);
  WriteAttribute(record, 0x402, 0x43);
  Pause(1'000);
  WriteAttribute(record, 0x420, 0x80);
  Pause(5'000);
  WriteAttribute(record, 0x420, 0x43);
  WriteAttribute(record, 0x422, 0x99);
  Pause(1'000);
  WriteAttribute(record, 0x42A, static_cast<UCHAR>(second));
  WriteAttribute(record, 0x42C, static_cast<UCHAR>(second >> 8));
  Pause(1'000);
  WriteAttribute(record, 0x420, 0x47);
  Pause(1'000);
  OutPort(chips, 0x80);
  Pause(2'500);
  OutPort(static_cast<USHORT>(chips + 1), 0);
  OutPort(static_cast<USHORT>(chips + 2), 0);
  OutPort(chips, 0);
  Pause(1'000);
  return 1;
}

USHORT CalTestInterrupt(CalContext* context) { return L1InterruptTest(context->adapter); }

void CalStartPresencePoll(CalContext* context) {
  // For other kinds the timer handle is left untouched; the stop path takes 0 to mean that no
  // timer was started.
  if (context->cardKind != CARD_KIND_PCCARD_ATTR) return;
  context->presencePollTimer = SyncTimerStart(kPresencePollMs, kPresencePollTimerType,
                                              reinterpret_cast<ULONG_PTR>(context->adapter), PcCardPresencePoll);
}

ULONG CalDeinitCardHardware(ControllerConfig* config, CalContext* context) {
  AdapterRecord* record = context->adapter;
  // The poll is stopped first, as its callback is given this record, whose chips and register
  // window are shut down below.
  if (context->presencePollTimer != 0) {
    SyncTimerStop(context->presencePollTimer);
    context->presencePollTimer = 0;
  }
  // The chips are quieted while they can still be reached, before the bridge is stopped or the
  // card's window is unmapped.
  SyncL1ChipQuiet(record);
  SyncHscxInitChip(record);
  if (config->CardKind == CARD_KIND_PCI) PciBridgeStop();
  if (config->CardKind == CARD_KIND_PCCARD_ATTR) {
    OutPort(static_cast<USHORT>(record->BoardPort + 1), 0);
    OutPort(record->BoardPort, 0x80);
    UnmapAttributeMemory(record);
  }
  return 1;
}
