/*
 * Plugs layer 1's chip functions and a few instance look-ups into the forwardSeams and
 * lineEventSeams tables, through which they are then called.
 */
#include "layer1_chip_seams.h"

#include "forward_seams.h"
#include "hscx_chip.h"
#include "isac_chip.h"
#include "line_event_seams.h"

void InstallLayer1Chip() {
  // The cast checks nothing: the pointer given must be an L1Instance.
  forwardSeams.l1ChipSetup = [](PVOID layer1, ULONG value) {
    return L1ChipSetup(static_cast<L1Instance*>(layer1), value);
  };
  forwardSeams.l1ChipQuiet = [](AdapterRecord* controller) { L1ChipQuiet(controller); };
  forwardSeams.hscxInitChip = HscxInitChip;
  // Reads the field at each call, so a later change of Layer1 is seen.
  forwardSeams.layer1Context = [](AdapterRecord* controller) -> PVOID { return controller->Layer1; };

  lineEventSeams.l1ReadCI = L1ReadCI;
  lineEventSeams.isacCommand = IsacCommand;
  lineEventSeams.l1InstanceId = [](L1Instance* layer1) { return layer1->instanceId; };
  lineEventSeams.l1GetState = [](L1Instance* layer1) { return layer1->state; };
  lineEventSeams.l1TransmitBusy = [](L1Instance* layer1) { return layer1->txBusy; };
}
