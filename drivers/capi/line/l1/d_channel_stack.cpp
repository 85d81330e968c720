#include "d_channel_stack.h"

#include "l1_entity.h"
#include "layer_registry.h"
#include "sync_wrappers.h"
#include "trace_error.h"

void CreateDChannelStack(AdapterRecord* controller) {
  if (controller->ControllerPresent == 0) return;
  const ULONG_PTR created = StackSend(0, LAYER_CREATE, LAYER_CLASS_L1, 0);
  if (!IsLayerInstanceId(created)) {
    TraceError("CreateDChannelStack: no layer-1 instance, the controller has no D channel");
    return;
  }
  const auto layer1Id = static_cast<USHORT>(created);
  auto* layer1 = reinterpret_cast<L1Instance*>(StackSend(0, LAYER_GET_CONTEXT, layer1Id, 0));
  if (layer1 == nullptr) {
    StackSend(0, LAYER_DESTROY, layer1Id, 0);
    TraceError("CreateDChannelStack: stack pool too small for layer 1, the controller has no D channel");
    return;
  }
  // The record is complete before the interrupt service can find it.
  layer1->adapter = controller;
  controller->Layer1 = layer1;
  SyncStackPost(layer1Id, L1_SETUP, 0, 0);
  // The management entity traces layer 1; a driver without it has no trace
  // user, and layer 1 then makes no trace records.
  const ULONG_PTR management = StackSend(0, LAYER_CREATE, LAYER_CLASS_MGMT, 0);
  if (IsLayerInstanceId(management)) SyncStackPost(layer1Id, L1_SET_TRACE_USER, 1, management);
}
