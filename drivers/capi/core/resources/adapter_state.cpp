/*
 * Reduces a controller record's number settings and DProtocol to bits of one flag word, after
 * writing S0Termination to the board where a mode register exists. The step is reached through a
 * function pointer in forwardSeams, so InstallAdapterState has to run before a caller uses that
 * seam.
 */
#include "adapter_state.h"

#include "adapter_record.h"
#include "board_routines.h"
#include "forward_seams.h"

namespace {

constexpr USHORT kNotFixed = 255;
constexpr USHORT kProtocolDss1 = 1;
constexpr USHORT kProtocolDss1Es = 23;
// Boards with a mode register: kind 10, which no binding gives, and the PCI board.
constexpr USHORT kModeRegisterKinds[] = {10, HW_KIND_PCI_BRIDGE};

bool HasModeRegister(USHORT kind) {
  for (USHORT candidate : kModeRegisterKinds) {
    if (candidate == kind) return true;
  }
  return false;
}

}  // namespace

void InitAdapterState(AdapterRecord* controller) {
  if (HasModeRegister(controller->HardwareKind)) {
    BoardWriteModeRegister(controller, controller->S0Termination);
  }
  controller->LineFlags = 0;
  // DProtocol is rewritten in place, so a second run on the same record finds 1 instead of 23 and
  // leaves the flag clear.
  if (controller->DProtocol == kProtocolDss1Es) {
    controller->LineFlags |= LINE_FLAG_PROTOCOL_23;
    controller->DProtocol = kProtocolDss1;
  }
  const struct {
    USHORT setting;
    USHORT flag;
  } numberSettings[] = {
      {controller->CalledFixedNumberingPlan, LINE_FLAG_CALLED_PLAN_FIXED},
      {controller->CalledFixedTypeOfNumber, LINE_FLAG_CALLED_TYPE_FIXED},
      {controller->CallingFixedNumberingPlan, LINE_FLAG_CALLING_PLAN_FIXED},
      {controller->CallingFixedTypeOfNumber, LINE_FLAG_CALLING_TYPE_FIXED},
      {controller->ScreeningPresentationIndication, LINE_FLAG_SCREENING_FIXED},
  };
  // Zero counts as fixed too: settings 255, 0, 255, 255, 255 set only LINE_FLAG_CALLED_TYPE_FIXED.
  for (const auto& number : numberSettings) {
    if (number.setting != kNotFixed) controller->LineFlags |= number.flag;
  }
}

void InstallAdapterState() { forwardSeams.initAdapterState = InitAdapterState; }
