/*
 * Registers the layer 1 entity with the layer registry and fills two tables of function pointers.
 * The wrappers and the interrupt service call through those tables, so neither has to name layer
 * 1's functions.
 */
#include "layer1_seams.h"

#include "d_channel_receive.h"
#include "d_channel_stack.h"
#include "d_channel_transmit.h"
#include "forward_seams.h"
#include "hscx_chip.h"
#include "isac_chip.h"
#include "l1_entity.h"
#include "l1_state_machine.h"
#include "layer_registry.h"
#include "line_event_seams.h"

void InstallLayer1() {
  LayerClassInstallL1(SyncL1Entity);

  // The table passes an untyped pointer, and the cast is unchecked: callers must hand in an
  // L1Instance, such as the one layer1Context returns.
  forwardSeams.l1ChipSetup = [](PVOID layer1, ULONG value) {
    return L1ChipSetup(static_cast<L1Instance*>(layer1), value);
  };
  forwardSeams.l1ChipQuiet = [](AdapterRecord* controller) { L1ChipQuiet(controller); };
  forwardSeams.hscxInitChip = HscxInitChip;
  // InstallLapd assigns this entry too, so running this install after it would drop the LAPD
  // links.
  forwardSeams.createDChannelStack = CreateDChannelStack;
  forwardSeams.layer1Context = [](AdapterRecord* controller) -> PVOID { return controller->Layer1; };

  // The interrupt service sits below layer 1 and reaches it through these.
  lineEventSeams.l1ReadCI = L1ReadCI;
  lineEventSeams.isacCommand = IsacCommand;
  lineEventSeams.l1InstanceId = [](L1Instance* layer1) { return layer1->instanceId; };
  lineEventSeams.l1GetState = [](L1Instance* layer1) { return L1GetState(layer1); };
  lineEventSeams.l1TransmitBusy = [](L1Instance* layer1) { return layer1->txBusy; };
  lineEventSeams.isacTransmitFrame = IsacTransmitFrame;
  lineEventSeams.isacReceiveFrame = IsacReceiveFrame;
  lineEventSeams.isacTransmitRestart = IsacTransmitRestart;
}
