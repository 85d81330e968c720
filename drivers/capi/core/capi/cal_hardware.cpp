// The controller's start and stop as the adaptation layer sees them: its
// state, the message kernel's start, and the hardware steps, which belong
// to the adapter's resources and run through their seams.
#include "app_table.h"
#include "cal_operations.h"
#include "entity_dispatch.h"
#include "ncci.h"
#include "ncci_entity.h"
#include "capi_layer_lock.h"
#include "capi_layer_seams.h"
#include "forward_seams.h"
#include "ntctl/fatal.h"
#include "call_attempts.h"
#include "plci.h"
#include "system_init.h"

namespace {

// Parameter and argument types are deduced as two separate packs, so an argument may still convert
// to what the step declares. The null check comes before the call because a seam is a plain
// function pointer that may be unset; `name` puts the failing operation into the fatal message.
template <typename R, typename... P, typename... A>
R RunHardwareStep(const char* name, R (*step)(P...), A... args) {
  if (step == nullptr) {
    ntctl::Fatal("%s: the adapter's hardware step is not in the driver yet", name);
  }
  return step(args...);
}

}  // namespace

// The whole context is cleared before the two bindings are set, so no DATA_B3 area pointer
// survives. Areas still held by the context are not freed here.
void CAL_InitContext(CalContext* context, ULONG cardKind, AdapterRecord* adapter) {
  *context = {};
  context->cardKind = cardKind;
  context->adapter = adapter;
  context->calState = CAL_STATE_CONTEXT;
}

// It takes no context, so what it sets up is shared by the whole driver. The lock is initialised
// first because putting, registering and releasing enter it, and the NCCI handler is installed
// only after its pool exists.
ULONG CAL_InitGlobal() {
  CapiLayerLockInit();
  forwardSeams.appTableInit = AppTableInit;
  forwardSeams.applicationPoll = ApplicationPoll;
  PlciPoolReset();
  NcciPoolInit();
  CallAttemptTableReset();
  EntityInstall(ENTITY_NCCI, NcciEntity);
  return 1;
}

ULONG CAL_GetCardFamily() { return 0; }

ULONG CAL_GetMaxApplications(const CalContext*) { return CAL_MAX_APPLICATIONS; }

ULONG CAL_InitCardHardware(ControllerConfig* configuration, CalContext* context) {
  context->calState = CAL_STATE_CARD_HARDWARE;
  return RunHardwareStep("CAL_InitCardHardware", capiLayerSeams.initCardHardware, configuration, context);
}

ULONG CAL_InitPcCard(CalContext* context, ControllerConfig* configuration) {
  return RunHardwareStep("CAL_InitPcCard", capiLayerSeams.initPcCard, context, configuration);
}

// The adapter must have been bound by CAL_InitContext. Area pointers are nulled without freeing;
// CAL_Register creates an area when it finds null for an id.
ULONG CAL_InitCardDriver(CalContext* context) {
  context->calState = CAL_STATE_SYSTEM_STARTED;
  SystemInit(context->adapter);
  for (DataB3Area*& area : context->dataB3Areas) {
    area = nullptr;
  }
  return 1;
}

USHORT CAL_TestInterrupt(CalContext* context) {
  context->calState = CAL_STATE_INTERRUPT_TEST;
  return RunHardwareStep("CAL_TestInterrupt", capiLayerSeams.testInterrupt, context);
}

// The poll is optional, unlike the other seams: with none installed the controller still counts as
// running and the answer is 1.
ULONG CAL_StartPresencePoll(CalContext* context) {
  context->calState = CAL_STATE_RUNNING;
  if (capiLayerSeams.startPresencePoll != nullptr) {
    capiLayerSeams.startPresencePoll(context);
  }
  return 1;
}

// The state changes before the step runs, so it reads stopped even when the step reports a
// failure.
ULONG CAL_DeinitCardHardware(ControllerConfig* configuration, CalContext* context) {
  context->calState = CAL_STATE_STOPPED;
  return RunHardwareStep("CAL_DeinitCardHardware", capiLayerSeams.deinitCardHardware, configuration, context);
}
