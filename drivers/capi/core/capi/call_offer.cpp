/*
 * Offers an incoming SETUP to the applications listening for it. The bearer and high layer
 * elements give the CIP and a mask of matching services; each application on the call's controller
 * whose CIP mask meets it gets its own record, a reference on the shared PLCI and a CONNECT_IND.
 */
#include "call_offer.h"

#include "app_table.h"
#include "cal_context.h"
#include "capi_builders.h"
#include "cip_table.h"
#include "l3_call_record.h"
#include "l3_descriptor.h"
#include "plci.h"

namespace {

constexpr ULONG kAnyService = 0x1;
constexpr ULONG kInfoMaskChannel = 1u << 8;
constexpr UCHAR kChannelIdentification = 0x18;

// Refers to the descriptor's octets without copying them, so the descriptor must outlive the
// message building.
StructRef Element(const L3Descriptor* d, L3IeSlot slot) { return {d->ies[slot].length, d->ies[slot].contents}; }

}  // namespace

bool OfferIncomingCall(L3CallRecord* call, const L3Descriptor* setup) {
  const IeSlot& bc = setup->ies[SLOT_BEARER_CAPABILITY];
  const IeSlot& hlc = setup->ies[SLOT_HIGH_LAYER_COMPATIBILITY];
  ULONG mask = 0;
  const USHORT cip = BearerToCip(bc.contents, bc.length, hlc.contents, hlc.length, &mask);
  // Bit 0 is added for every call, so a listener for any service matches whatever the bearer.
  mask |= kAnyService;
  const ConnectIndElements elements{Element(setup, SLOT_CALLED_NUMBER),
                                    Element(setup, SLOT_CALLING_NUMBER),
                                    Element(setup, SLOT_CALLED_SUBADDRESS),
                                    Element(setup, SLOT_CALLING_SUBADDRESS),
                                    Element(setup, SLOT_BEARER_CAPABILITY),
                                    Element(setup, SLOT_LOW_LAYER_COMPATIBILITY),
                                    Element(setup, SLOT_HIGH_LAYER_COMPATIBILITY)};
  // Drops the incoming flag: 0x8101 gives controller 1.
  const ULONG controller = call->callValue & 0x7F;
  bool offered = false;
  for (USHORT id = 1; id <= CAL_MAX_APPLICATIONS; ++id) {
    AppRecord* application = AppFind(id);
    if (application == nullptr || application->listenController != controller) continue;
    if ((application->listenCipMask & mask) == 0) continue;
    PlciRecord* record = PlciCreateIncoming(application, call);
    // Without a record this application is passed over and the others are still asked.
    if (record == nullptr) continue;
    // State and reference are set before CONNECT_IND is queued, since the application may answer
    // it at once.
    record->state = PLCI_OFFERED;
    PlciAddRef(call->callValue);
    // An application listening only for "any service" is told CIP 0; the
    // applications after it still hear the CIP of the call.
    const USHORT told = application->listenCipMask == kAnyService ? 0 : cip;
    CapiSendConnectInd(application, call->callValue, told, elements);
    const IeSlot& channel = setup->ies[SLOT_CHANNEL_IDENTIFICATION];
    if (channel.identifier != 0 && (application->listenInfoMask & kInfoMaskChannel) != 0) {
      CapiSendInfoInd(application, call->callValue, kChannelIdentification, channel.contents, channel.length);
    }
    offered = true;
  }
  return offered;
}
