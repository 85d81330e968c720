/*
 * Fills the adapter and CAPI layer seam tables with the resource, card and record functions, then
 * has the protocol layers install themselves and finishes with the chip self-test's
 * initialisation. The small functions ahead of the installer fit a call to the signature its seam
 * wants or read a single field. Lookups by controller number go against the one global
 * adapterRecord, whose address is given out only while the controller counts as present.
 */
#include "adapter_resources.h"
#include "adapter_state.h"
#include "bch_controller_entity.h"
#include "bch_soft_framing.h"
#include "capi_layer_seams.h"
#include "chip_selftest.h"
#include "d_channel_links.h"
#include "driver_line_settings.h"
#include "isa_pnp.h"
#include "lapb_binding.h"
#include "security_binding.h"
#include "l3_entity.h"
#include "layer1_seams.h"
#include "mgmt_entity.h"
#include "swm_entity.h"
#include "x25_install.h"
#include "zeze_devices.h"

namespace {

// The seam also passes the extension, which is dropped here because the board's configuration
// takes only the port base and the interrupt.
void ConfigurePnpBoard(CapiDeviceExtension*, ULONG ioBase, ULONG interrupt) { IsaPnpConfigure(ioBase, interrupt); }

char* FirstLinePath(AdapterRecord* record) { return record->FirstLinePath; }

// TRUE only when the bound board routine returns nonzero. A null record or a routine not yet bound
// gives FALSE instead of a call through null.
BOOLEAN BoardService(AdapterRecord* record) {
  return record != nullptr && record->HwAccess.BoardIsr != nullptr && record->HwAccess.BoardIsr(record) != 0 ? TRUE
                                                                                                              : FALSE;
}

USHORT ControllerNumber(AdapterRecord* record) { return record->ControllerNumber; }

// The number alone is not enough: a zeroed record would match controller 0, so the presence flag
// must be set as well.
BOOLEAN ControllerPresent(ULONG controller) {
  return controller == adapterRecord.ControllerNumber && adapterRecord.ControllerPresent != 0 ? TRUE : FALSE;
}

// Callers get the live global record and not a copy, or null when the number is another's or the
// controller is absent.
AdapterRecord* ControllerRecord(ULONG controller) { return ControllerPresent(controller) ? &adapterRecord : nullptr; }

const char* CardIdText(AdapterRecord* record) { return record->CardIdText; }

// Read at each call, so a change to the line settings shows without installing again.
ULONG CodingLaw() { return driverLineSettings.CodingLaw; }

}  // namespace

void InstallAdapterResources() {
  adapterSeams.detectAdapter = DetectAdapterResources;
  adapterSeams.reportAdapterResources = ReportAdapterClaim;
  adapterSeams.releaseAdapterResources = ReleaseAdapterClaim;
  adapterSeams.isaPnpConfigure = ConfigurePnpBoard;
  adapterSeams.calInitLayer = CalInitAdapterLayer;
  adapterSeams.deviceAllocResources = DeviceAllocAdapterResources;
  adapterSeams.deviceFreeResources = DeviceFreeAdapterResources;
  adapterSeams.ntCalUpdateLayer = NtCalUpdateAdapterLayer;
  adapterSeams.enableBoardInterrupts = EnableAdapterInterrupts;
  adapterSeams.firstLinePath = FirstLinePath;
  adapterSeams.boardInterruptService = BoardService;

  capiLayerSeams.initCardHardware = CalInitCardHardware;
  capiLayerSeams.initPcCard = CalInitPcCard;
  capiLayerSeams.testInterrupt = CalTestInterrupt;
  capiLayerSeams.startPresencePoll = CalStartPresencePoll;
  capiLayerSeams.deinitCardHardware = CalDeinitCardHardware;
  capiLayerSeams.controllerNumber = ControllerNumber;
  capiLayerSeams.controllerPresent = ControllerPresent;
  capiLayerSeams.controllerRecord = ControllerRecord;
  capiLayerSeams.cardIdText = CardIdText;
  capiLayerSeams.codingLaw = CodingLaw;

  InstallLayer1();
  InstallBChannelController();
  InstallSoftFraming();
  InstallRawDevices();
  InstallLapbEntities();
  InstallSecurityEntities();
  InstallSoftModem();
  InstallLapd();
  InstallX25();
  InstallLayer3();
  InstallManufacturer();
  InstallAdapterState();
  ChipSelfTestInit();
}
