/*
 * Builds the LAPD links over an existing layer 1 instance: one or two signalling links, then a
 * packet link. Each link is created by a direct call, while its set-up, its registration with
 * layer 1 and any establish request are posted as messages in that order. InstallLapd hooks this
 * in behind the creation of the D-channel stack.
 */
#include "d_channel_links.h"

#include <cstring>

#include "d_channel_stack.h"
#include "forward_seams.h"
#include "l1_entity.h"
#include "l1_instance.h"
#include "l2_entity.h"
#include "lapd_codes.h"
#include "lapd_link.h"
#include "layer_registry.h"
#include "sync_wrappers.h"
#include "trace_error.h"

namespace {

// Lies outside the valid TEI range of 0 to 127, so it cannot clash with a fixed TEI.
inline constexpr USHORT TEI_AUTOMATIC = 0xFFFF;

bool NorthAmerican(USHORT protocol) { return protocol == 4 || protocol == 6 || protocol == 10 || protocol == 19; }

// A second signalling link needs the second SPID's first directory number
// (its digits follow the type-and-plan octet).
USHORT SignallingLinkCount(const AdapterRecord& controller) {
  // An empty number has its terminator at index 1, after the type-and-plan octet. Protocol 4 with
  // a second number gives two links; protocol 5 gives one even then.
  const bool secondNumber = controller.Endpoint[1].Numbers[0][1] != '\0';
  return NorthAmerican(controller.DProtocol) && secondNumber ? 2 : 1;
}

// A point-to-point line has TEI 0 whatever the fixed-TEI setting says: its
// network has no TEI management to ask.
USHORT ConfiguredTei(const AdapterRecord& controller) {
  return (controller.LineModeFlags & LINE_MODE_POINT_TO_POINT) != 0 ? 0 : controller.Tei;
}

// The new link's id, or 0 when it cannot be had.
USHORT CreateLink(AdapterRecord* controller, USHORT layer1Id, USHORT linkIndex, USHORT flags) {
  // Sent rather than posted, because the new id is needed at once for the calls below.
  const ULONG_PTR created = StackSend(0, LAYER_CREATE, LAYER_CLASS_L2, 0);
  if (!IsLayerInstanceId(created)) {
    TraceError("CreateDChannelStack: no LAPD link instance");
    return 0;
  }
  const auto id = static_cast<USHORT>(created);
  auto* link = reinterpret_cast<LapdLink*>(StackSend(0, LAYER_GET_CONTEXT, id, 0));
  auto* setup = static_cast<L2LinkSetup*>(SyncPoolAlloc(sizeof(L2LinkSetup)));
  if (link == nullptr || setup == nullptr) {
    SyncPoolFree(setup);
    StackSend(0, LAYER_DESTROY, id, 0);
    TraceError("CreateDChannelStack: stack pool too small for a LAPD link");
    return 0;
  }
  link->controller = controller;
  std::memset(setup, 0, sizeof *setup);
  setup->lowerInstance = layer1Id;
  // A stored TEI of 0xFFFF gives automaticTei 1, but on a point-to-point line the same setting
  // gives TEI 0 and automaticTei 0.
  const USHORT tei = ConfiguredTei(*controller);
  setup->automaticTei = tei == TEI_AUTOMATIC ? 1 : 0;
  setup->configuredTei = tei;
  setup->linkFlags = flags;
  // The message carries the pointer to the block, so it must not be freed here after posting.
  SyncStackPost(id, L2_LINK_SETUP, linkIndex, reinterpret_cast<ULONG_PTR>(setup));
  SyncStackPost(layer1Id, L1_REGISTER_USER, id, 1);
  return id;
}

void CreateDChannelStackWithLinks(AdapterRecord* controller) {
  CreateDChannelStack(controller);
  CreateLapdLinks(controller);
}

}  // namespace

void CreateLapdLinks(AdapterRecord* controller) {
  if (controller->Layer1 == nullptr) return;
  const USHORT layer1Id = controller->Layer1->instanceId;
  const bool keep = NorthAmerican(controller->DProtocol) || controller->DL2Permanent != 0;
  const USHORT signallingFlags = keep ? LINK_KEEP_ESTABLISHED : 0;
  const USHORT count = SignallingLinkCount(*controller);
  for (USHORT index = 0; index < count; ++index) {
    const USHORT id = CreateLink(controller, layer1Id, index, signallingFlags);
    // A failed link is recorded as 0, and the loop still tries the next one.
    controller->SignallingLinks[index] = id;
    if (id != 0 && keep) SyncStackPost(id, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
  }
  controller->PacketLink = CreateLink(controller, layer1Id, 0, LINK_PACKET);
}

void InstallLapd() {
  forwardSeams.l2Entity = L2Entity;
  forwardSeams.createDChannelStack = CreateDChannelStackWithLinks;
}
