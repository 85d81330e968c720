/*
 * Runs the state machine of an X.25 logical channel. X25Dispatch looks up the channel's state and
 * the current event in X25ChannelMatrix, runs the action found and then enters the row's next
 * state. Actions work on x25Current, which must be filled beforehand, and each one disposes of the
 * current packet by sending, delivering, queueing, storing or dropping it. Where the next state
 * depends on the outcome, the action sets it and the row keeps the state. X25SetChannelState does
 * the work tied to entering and leaving states; the last two functions clear or release a channel
 * outside the table.
 */
#include "x25_channel_machine.h"

#include <span>

#include "x25_core_output.h"
#include "x25_data_transfer.h"
#include "x25_facilities.h"
#include "x25_instance.h"
#include "x25_packet.h"

namespace {


constexpr USHORT INTERRUPT_DATA_MAX = 32;

X25Channel* Channel() { return x25Current.channel; }
X25Packet* Packet() { return x25Current.packet; }
// Without a packet the length is 0, so an action's length checks treat it as malformed instead of
// reading through null.
USHORT PacketLength() { return Packet() == nullptr ? 0 : Packet()->length; }

void Drop() {
  X25PacketFree(x25Current.packet);
  // The null keeps later steps of the same action from reaching the freed packet.
  x25Current.packet = nullptr;
}

// Channels with pvc set have no call to clear and keep their state. For others, entering the clear
// state zeroes `retry`, so the first T23 expiry can repeat the request.
void Clear() {
  if (Channel()->pvc != 0) return;
  X25BuildControlPacket(X25_CLEAR_REQUEST, X25_CAUSE_DTE_ORIGINATED);
  X25SetChannelState(Channel(), X25_P6_DTE_CLEAR_REQUEST);
}

// Used in the data transfer state when the peer breaks the protocol. Nothing is sent to the
// network yet: the user is told first, and the user's answer in X25_LOCAL_RESET_INDICATED sends
// the RESET REQUEST. Leaving data transfer also empties the queues.
void LocalReset(UCHAR diagnostic) {
  Drop();
  X25IndicateUser(X25_MSG_RESET_INDICATION, 0, diagnostic, Channel()->ncciNumber);
  X25SetChannelState(Channel(), X25_LOCAL_RESET_INDICATED);
}

// The received packet goes to the user as such, and leaves the context.
void DeliverCurrent() {
  X25DeliverPacket(x25Current.packet);
  x25Current.packet = nullptr;
}

void RequestResetAgain() {
  // Marks the single repetition as used. The state is deliberately not entered again, since
  // X25SetChannelState would set `retry` back to 0.
  Channel()->retry = 1;
  X25BuildControlPacket(X25_RESET_REQUEST, X25_CAUSE_DTE_ORIGINATED);
}

// Three header octets and the cause make 4; the diagnostic code is optional and makes 5.
bool IsResetIndicationLength() { return PacketLength() == 4 || PacketLength() == 5; }

// Ends a clear that was confirmed or given up. The channel must still be counted as in use when
// X25ChannelsInUse is asked, and its NCCI must still be set, so the ready state comes last.
void ClearConfirmed(UCHAR diagnostic) {
  X25Instance* instance = x25Current.instance;
  X25Channel* channel = Channel();
  if (X25ChannelsInUse() == 1) {
    // For the last channel the user is not told here: the packet and the NCCI are kept in the
    // instance and the link is released. An older stored packet is freed first, as the pointer is
    // overwritten.
    X25PacketFree(instance->storedClear);
    instance->storedClear = x25Current.packet;
    instance->storedClearNcci = channel->ncciNumber;
    x25Current.packet = nullptr;
    X25ReleaseLink();
  } else {
    X25IndicateUser(X25_MSG_RELEASED, 0, diagnostic, channel->ncciNumber);
    Drop();
  }
  X25SetChannelState(channel, X25_P1_READY);
}

// The action routines, named by effect. Each gets the channel; the packet,
// event and sequence numbers are the core's current ones.
void A_DropClear(void*, ULONG_PTR) {
  Drop();
  Clear();
}
void A_DropStopClear(void*, ULONG_PTR) {
  Drop();
  X25StopChannelTimer(Channel());
  Clear();
}
void A_Send(void*, ULONG_PTR) {
  X25SendPacket(x25Current.packet);
  // The packet has been handed over, so the context must not go on pointing to it.
  x25Current.packet = nullptr;
}
void A_StopSend(void*, ULONG_PTR) {
  X25StopChannelTimer(Channel());
  A_Send(nullptr, 0);
}
void A_ConfirmClear(void*, ULONG_PTR) {
  // The confirmation is a new packet; the received clear indication itself goes to the user. The
  // row enters the ready state only afterwards, because that wipes the channel's NCCI.
  X25BuildControlPacket(X25_CLEAR_CONFIRMATION, 0);
  DeliverCurrent();
}
void A_StopConfirmClear(void*, ULONG_PTR) {
  X25StopChannelTimer(Channel());
  A_ConfirmClear(nullptr, 0);
}
// For a channel that is already ready: the peer gets its confirmation, but there is no connection
// whose user could be told.
void A_DropConfirmClear(void*, ULONG_PTR) {
  Drop();
  X25BuildControlPacket(X25_CLEAR_CONFIRMATION, 0);
}
void A_IndicateClear(void*, ULONG_PTR) { DeliverCurrent(); }
void A_ClearConfirmed(void*, ULONG_PTR) { ClearConfirmed(X25_DIAGNOSTIC_NONE); }
void A_T23Expired(void*, ULONG_PTR) {
  // The first expiry repeats the CLEAR REQUEST and stays in the state; the second ends the call as
  // if it had been confirmed, with the T23 diagnostic.
  if (Channel()->retry == 0) {
    Channel()->retry = 1;
    X25BuildControlPacket(X25_CLEAR_REQUEST, X25_CAUSE_DTE_ORIGINATED);
    Drop();
    return;
  }
  ClearConfirmed(X25_DIAGNOSTIC_T23_EXPIRED);
}
void A_T22Expired(void*, ULONG_PTR) {
  Drop();
  // The first expiry repeats the RESET REQUEST; the second gives the reset up and clears the call.
  if (Channel()->retry == 0) {
    RequestResetAgain();
  } else {
    Clear();
  }
}
void A_StopClearUnlessPvc(void*, ULONG_PTR) {
  // A clear request from the user is not passed on when pvc is set, and the state stays. That is
  // why the state is set here and not in the table row.
  if (Channel()->pvc != 0) return Drop();
  A_StopSend(nullptr, 0);
  X25SetChannelState(Channel(), X25_P6_DTE_CLEAR_REQUEST);
}
void A_IncomingCall(void*, ULONG_PTR) {
  X25Channel* channel = Channel();
  X25FacilityValues values{};
  const USHORT ncci = X25ConnectionNcci();
  // The length is tested first, so the subtraction cannot wrap: three header octets and at least
  // two of call fields are needed.
  const bool acceptable = PacketLength() >= 5 &&
                          X25AcceptCallFields(std::span(Packet()->data + 3, PacketLength() - 3U),
                                              channel->modulus, values);
  // The NCCI indexes x25NcciMap, so it must lie inside the map, and 0 means that there is none. A
  // refused call leaves the channel's state and mapping as they were.
  if (!acceptable || ncci == 0 || ncci >= X25_NCCI_MAP_SIZE) return Drop();
  // Channel and map must name each other, since the channel is found by NCCI through the map.
  // Entering the ready state undoes both.
  channel->ncciNumber = ncci;
  x25NcciMap[ncci] = X25ChannelIndex(channel);
  X25ApplyFacilities(channel, values);
  DeliverCurrent();
  X25SetChannelState(channel, X25_P3_DCE_WAITING);
}
void A_CallConnected(void*, ULONG_PTR) {
  X25Channel* channel = Channel();
  X25StopChannelTimer(channel);
  // A packet of just the three header octets carries no call fields, so the values already set for
  // the channel stay in force.
  if (PacketLength() > 3) {
    const auto block = std::span(Packet()->data + 3, PacketLength() - 3U);
    X25FacilityValues values{};
    if (X25ReadCallFields(block).hasFacilityLength) {
      // Facilities that cannot be accepted end the call: the network gets a CLEAR REQUEST with the
      // matching cause, and the data transfer state is never entered.
      if (!X25AcceptCallFields(block, channel->modulus, values)) {
        X25BuildControlPacket(X25_CLEAR_REQUEST, X25_CAUSE_INVALID_FACILITY);
        X25SetChannelState(channel, X25_P6_DTE_CLEAR_REQUEST);
        return Drop();
      }
      // The negotiated values survive the entry into data transfer below, because
      // X25SetChannelState restores the configured ones only in the ready state.
      X25ApplyFacilities(channel, values);
    }
  }
  DeliverCurrent();
  X25SetChannelState(channel, X25_D1_FLOW_CONTROL_READY);
}
// A reset indication or confirmation answering this side's RESET REQUEST:
// a malformed one is answered once more with RESET REQUEST.
void ResetAnswered(bool wellFormed, bool localReset) {
  X25Channel* channel = Channel();
  X25StopChannelTimer(channel);
  // `retry` is 0 when the reset state is entered, so the first malformed answer leads to another
  // RESET REQUEST. With `retry` at 1, a second malformed answer is taken as the end of the reset.
  if (!wellFormed && channel->retry == 0) {
    RequestResetAgain();
    return Drop();
  }
  // The user was already told of a local reset and has answered it, so the packet is dropped. Data
  // the user sent meanwhile was queued by A_QueueData. It survives the state change, which empties
  // the queues only when data transfer is left, and goes out with sequence numbers starting at 0.
  if (localReset) {
    Drop();
    X25SetChannelState(channel, X25_D1_FLOW_CONTROL_READY);
    return X25SendQueuedData();
  }
  DeliverCurrent();
  X25SetChannelState(channel, X25_D1_FLOW_CONTROL_READY);
}
void A_ResetIndicatedAfterRequest(void*, ULONG_PTR) { ResetAnswered(IsResetIndicationLength(), false); }
// A reset confirmation is the bare header of three octets.
void A_ResetConfirmedAfterRequest(void*, ULONG_PTR) { ResetAnswered(PacketLength() == 3, false); }
void A_ResetIndicatedAfterLocalReset(void*, ULONG_PTR) { ResetAnswered(IsResetIndicationLength(), true); }
void A_ResetConfirmedAfterLocalReset(void*, ULONG_PTR) { ResetAnswered(PacketLength() == 3, true); }
void A_DropConfirmReset(void*, ULONG_PTR) {
  // The packet is the user's answer, either a reset request or a confirmation; both lead to the
  // same new RESET CONFIRMATION.
  Drop();
  X25BuildControlPacket(X25_RESET_CONFIRMATION, 0);
}
void A_DropRequestReset(void*, ULONG_PTR) {
  Drop();
  X25BuildControlPacket(X25_RESET_REQUEST, X25_CAUSE_DTE_ORIGINATED);
}
void A_ResetIndicatedInLocalReset(void*, ULONG_PTR) {
  // The peer has started a reset of its own while the user still owes an answer. The new state
  // makes that answer send a RESET CONFIRMATION instead of a RESET REQUEST; the user is not told a
  // second time. A malformed indication changes nothing.
  if (IsResetIndicationLength()) X25SetChannelState(Channel(), X25_D3_DCE_RESET_INDICATION);
  Drop();
}
void A_ResetIndicatedInDataTransfer(void*, ULONG_PTR) {
  if (!IsResetIndicationLength()) return LocalReset(X25_DIAGNOSTIC_NONE);
  DeliverCurrent();
  X25SetChannelState(Channel(), X25_D3_DCE_RESET_INDICATION);
}
void A_LocalResetTooShort(void*, ULONG_PTR) { LocalReset(X25_DIAGNOSTIC_PACKET_TOO_SHORT); }
void A_QueueData(void*, ULONG_PTR) {
  X25QueuePut(Channel()->sendQueue, x25Current.packet);
  x25Current.packet = nullptr;
}
void A_QueueAndSendData(void*, ULONG_PTR) {
  A_QueueData(nullptr, 0);
  X25SendQueuedData();
}
void A_SendInterrupt(void*, ULONG_PTR) {
  // Only one interrupt may await confirmation; a further one from the user is dropped until the
  // flag is cleared.
  if (Channel()->interruptOutstanding != 0) return Drop();
  Channel()->interruptOutstanding = 1;
  A_Send(nullptr, 0);
}
void A_InterruptReceived(void*, ULONG_PTR) {
  // An interrupt carries 1 to 32 octets of user data behind the header.
  if (PacketLength() < 4 || PacketLength() > X25_HEADER_LENGTH + INTERRUPT_DATA_MAX) {
    return LocalReset(X25_DIAGNOSTIC_NONE);
  }
  DeliverCurrent();
  X25BuildControlPacket(X25_INTERRUPT_CONFIRMATION, 0);
}
// A confirmation without an outstanding interrupt is a protocol error and resets the channel.
void A_InterruptConfirmed(void*, ULONG_PTR) {
  if (Channel()->interruptOutstanding != 0) {
    Channel()->interruptOutstanding = 0;
    return Drop();
  }
  LocalReset(X25_DIAGNOSTIC_NONE);
}
void A_DataReceived(void*, ULONG_PTR) {
  X25DataReceived();
  // X25DataReceived takes the packet over, so the pointer is cleared without a free.
  x25Current.packet = nullptr;
}
void FlowControl(UCHAR busy, UCHAR diagnostic) {
  X25Channel* channel = Channel();
  // P(R) is checked before anything is changed, so an invalid one cannot move the window.
  if (!X25CheckPr(*channel, x25Current.pr)) return LocalReset(diagnostic);
  Drop();
  channel->remoteBusy = busy;
  // P(R) acknowledges the packets before it: with 5 accepted, the window starts at 5. RNR
  // acknowledges in the same way, but leaves the queue waiting until an RR clears `remoteBusy`.
  channel->lowerWindowEdge = x25Current.pr;
  if (busy == 0) X25SendQueuedData();
}
void A_RrReceived(void*, ULONG_PTR) { FlowControl(0, X25_DIAGNOSTIC_NONE); }
void A_RnrReceived(void*, ULONG_PTR) { FlowControl(1, X25_DIAGNOSTIC_INVALID_PR); }

using Row = StateTableRow;
// Without a third argument the row keeps the state, which the actions that choose their own next
// state rely on.
constexpr Row R(UCHAR event, StateAction action, USHORT next = X25_KEEP_STATE) { return {event, next, action}; }

}  // namespace

// clang-format off
const StateTable X25ChannelMatrix[] = {
  StateTableSection(14, X25_P1_READY),
    R(X25_EV_CALL_REQUEST, A_Send, X25_P2_DTE_WAITING),
    R(X25_EV_INCOMING_CALL, A_IncomingCall),
    R(X25_EV_CLEAR_INDICATION, A_DropConfirmClear),
    R(X25_EV_TWO_OCTETS, A_DropClear), R(X25_EV_OTHER, A_DropClear), R(X25_EV_CALL_CONNECTED, A_DropClear),
    R(X25_EV_RESET_INDICATION, A_DropClear), R(X25_EV_RESET_CONFIRMATION, A_DropClear),
    R(X25_EV_CLEAR_CONFIRMATION, A_DropClear), R(X25_EV_INTERRUPT, A_DropClear),
    R(X25_EV_INTERRUPT_CONFIRMATION, A_DropClear), R(X25_EV_DATA, A_DropClear), R(X25_EV_RR, A_DropClear),
    R(X25_EV_RNR, A_DropClear),
  StateTableSection(14, X25_P2_DTE_WAITING),
    R(X25_EV_CALL_CONNECTED, A_CallConnected),
    R(X25_EV_CLEAR_REQUEST, A_StopSend, X25_P6_DTE_CLEAR_REQUEST),
    R(X25_EV_CLEAR_INDICATION, A_StopConfirmClear, X25_P1_READY),
    R(X25_EV_T21, A_DropClear),
    R(X25_EV_TWO_OCTETS, A_DropStopClear), R(X25_EV_OTHER, A_DropStopClear),
    R(X25_EV_RESET_INDICATION, A_DropStopClear), R(X25_EV_RESET_CONFIRMATION, A_DropStopClear),
    R(X25_EV_CLEAR_CONFIRMATION, A_DropStopClear), R(X25_EV_INTERRUPT, A_DropStopClear),
    R(X25_EV_INTERRUPT_CONFIRMATION, A_DropStopClear), R(X25_EV_DATA, A_DropStopClear),
    R(X25_EV_RR, A_DropStopClear), R(X25_EV_RNR, A_DropStopClear),
  StateTableSection(16, X25_P3_DCE_WAITING),
    R(X25_EV_CALL_REQUEST, A_Send, X25_P2_DTE_WAITING),
    R(X25_EV_CALL_ACCEPTED, A_Send, X25_D1_FLOW_CONTROL_READY),
    R(X25_EV_CLEAR_REQUEST, A_Send, X25_P6_DTE_CLEAR_REQUEST),
    R(X25_EV_CLEAR_INDICATION, A_ConfirmClear, X25_P1_READY),
    R(X25_EV_TWO_OCTETS, A_DropClear), R(X25_EV_OTHER, A_DropClear), R(X25_EV_INCOMING_CALL, A_DropClear),
    R(X25_EV_CALL_CONNECTED, A_DropClear), R(X25_EV_RESET_INDICATION, A_DropClear),
    R(X25_EV_RESET_CONFIRMATION, A_DropClear), R(X25_EV_CLEAR_CONFIRMATION, A_DropClear),
    R(X25_EV_INTERRUPT, A_DropClear), R(X25_EV_INTERRUPT_CONFIRMATION, A_DropClear), R(X25_EV_DATA, A_DropClear),
    R(X25_EV_RR, A_DropClear), R(X25_EV_RNR, A_DropClear),
  StateTableSection(3, X25_P6_DTE_CLEAR_REQUEST),
    R(X25_EV_CLEAR_INDICATION, A_IndicateClear, X25_P1_READY),
    R(X25_EV_CLEAR_CONFIRMATION, A_ClearConfirmed),
    R(X25_EV_T23, A_T23Expired),
  StateTableSection(8, X25_D2_DTE_RESET_REQUEST),
    R(X25_EV_RESET_INDICATION, A_ResetIndicatedAfterRequest),
    R(X25_EV_RESET_CONFIRMATION, A_ResetConfirmedAfterRequest),
    R(X25_EV_CLEAR_REQUEST, A_StopClearUnlessPvc),
    R(X25_EV_CLEAR_INDICATION, A_StopConfirmClear, X25_P1_READY),
    R(X25_EV_T22, A_T22Expired),
    R(X25_EV_INCOMING_CALL, A_DropStopClear), R(X25_EV_CALL_CONNECTED, A_DropStopClear),
    R(X25_EV_CLEAR_CONFIRMATION, A_DropStopClear),
  StateTableSection(7, X25_D3_DCE_RESET_INDICATION),
    R(X25_EV_RESET_REQUEST, A_DropConfirmReset, X25_D1_FLOW_CONTROL_READY),
    R(X25_EV_RESET_CONFIRMATION_USER, A_DropConfirmReset, X25_D1_FLOW_CONTROL_READY),
    R(X25_EV_CLEAR_REQUEST, A_StopClearUnlessPvc),
    R(X25_EV_CLEAR_INDICATION, A_ConfirmClear, X25_P1_READY),
    R(X25_EV_INCOMING_CALL, A_DropClear), R(X25_EV_CALL_CONNECTED, A_DropClear),
    R(X25_EV_CLEAR_CONFIRMATION, A_DropClear),
  StateTableSection(8, X25_LOCAL_RESET_INDICATED),
    R(X25_EV_RESET_REQUEST, A_DropRequestReset, X25_LOCAL_RESET_REQUEST),
    R(X25_EV_RESET_CONFIRMATION_USER, A_DropRequestReset, X25_LOCAL_RESET_REQUEST),
    R(X25_EV_RESET_INDICATION, A_ResetIndicatedInLocalReset),
    R(X25_EV_CLEAR_REQUEST, A_StopClearUnlessPvc),
    R(X25_EV_CLEAR_INDICATION, A_ConfirmClear, X25_P1_READY),
    R(X25_EV_INCOMING_CALL, A_DropClear), R(X25_EV_CALL_CONNECTED, A_DropClear),
    R(X25_EV_CLEAR_CONFIRMATION, A_DropClear),
  StateTableSection(9, X25_LOCAL_RESET_REQUEST),
    R(X25_EV_RESET_INDICATION, A_ResetIndicatedAfterLocalReset),
    R(X25_EV_RESET_CONFIRMATION, A_ResetConfirmedAfterLocalReset),
    R(X25_EV_CLEAR_REQUEST, A_StopClearUnlessPvc),
    R(X25_EV_CLEAR_INDICATION, A_StopConfirmClear, X25_P1_READY),
    R(X25_EV_DATA_USER, A_QueueData),
    R(X25_EV_T22, A_T22Expired),
    R(X25_EV_INCOMING_CALL, A_DropStopClear), R(X25_EV_CALL_CONNECTED, A_DropStopClear),
    R(X25_EV_CLEAR_CONFIRMATION, A_DropStopClear),
  StateTableSection(17, X25_D1_FLOW_CONTROL_READY),
    R(X25_EV_TWO_OCTETS, A_LocalResetTooShort), R(X25_EV_OTHER, A_LocalResetTooShort),
    R(X25_EV_RESET_CONFIRMATION, A_LocalResetTooShort),
    R(X25_EV_INCOMING_CALL, A_DropClear), R(X25_EV_CALL_CONNECTED, A_DropClear),
    R(X25_EV_CLEAR_CONFIRMATION, A_DropClear),
    R(X25_EV_RESET_REQUEST, A_Send, X25_D2_DTE_RESET_REQUEST),
    R(X25_EV_RESET_INDICATION, A_ResetIndicatedInDataTransfer),
    R(X25_EV_CLEAR_REQUEST, A_StopClearUnlessPvc),
    R(X25_EV_CLEAR_INDICATION, A_ConfirmClear, X25_P1_READY),
    R(X25_EV_INTERRUPT_USER, A_SendInterrupt),
    R(X25_EV_INTERRUPT, A_InterruptReceived),
    R(X25_EV_INTERRUPT_CONFIRMATION, A_InterruptConfirmed),
    R(X25_EV_DATA_USER, A_QueueAndSendData),
    R(X25_EV_DATA, A_DataReceived),
    R(X25_EV_RR, A_RrReceived),
    R(X25_EV_RNR, A_RnrReceived),
  StateTableTerminator,
};
// clang-format on

void X25Dispatch() {
  X25Channel* channel = x25Current.channel;
  const StateTableRow* row = StateTableFind(X25ChannelMatrix, channel->state, x25Current.event);
  // An event that the state does not list is ignored: data received in X25_P6_DTE_CLEAR_REQUEST,
  // for example, is dropped and the state stays.
  if (row == nullptr) return Drop();
  row->action(channel, 0);
  // The action runs first, so it still sees the old state and the NCCI, which the ready state
  // wipes.
  if (row->nextState != X25_KEEP_STATE) X25SetChannelState(channel, static_cast<UCHAR>(row->nextState));
}

namespace {

// Leaves windows, credit, queues and the NCCI alone; callers deal with those as the state demands.
void ClearFlags(X25Channel* channel) {
  channel->retry = channel->remoteBusy = channel->dRequest = channel->qRequest = channel->mRequest = 0;
  channel->ackQueued = channel->interruptOutstanding = channel->rnrSent = 0;
  channel->lowerWindowEdge = channel->vs = channel->vr = 0;
}

}  // namespace

// Every state change that needs entry or exit work has to pass through here. The new state is
// stored first, and the old one is kept to notice when data transfer is left.
void X25SetChannelState(X25Channel* channel, UCHAR state) {
  const UCHAR previous = channel->state;
  channel->state = state;
  // Whatever was queued belongs to the sequence numbering that ends here, so it is discarded along
  // with the counters.
  if (previous == X25_D1_FLOW_CONTROL_READY && state != X25_D1_FLOW_CONTROL_READY) {
    ClearFlags(channel);
    X25EmptyQueues(channel);
    channel->credit = static_cast<SHORT>(channel->initialCredit);
  }
  // Queues are left alone on entry, because data may have been queued during a local reset.
  if (state == X25_D1_FLOW_CONTROL_READY) {
    ClearFlags(channel);
    channel->credit = static_cast<SHORT>(channel->initialCredit);
  }
  // Each of these states waits for an answer to a request, and starts with its one repetition
  // unused.
  if (state == X25_P6_DTE_CLEAR_REQUEST || state == X25_D2_DTE_RESET_REQUEST || state == X25_LOCAL_RESET_REQUEST) {
    channel->retry = 0;
  }
  if (state == X25_P1_READY) {
    const X25Configuration& configuration = x25Instances[channel->instance].configuration;
    ClearFlags(channel);
    X25EmptyQueues(channel);
    // Values negotiated for the finished call must not carry over to the next one.
    channel->receiveWindow = channel->sendWindow = configuration.window;
    channel->receivePacketSize = channel->sendPacketSize = configuration.packetSize;
    channel->pvc = 0;
    // The map entry has to be released while the channel still knows its NCCI; the bound keeps a
    // value outside the map from being used as an index.
    if (channel->ncciNumber < X25_NCCI_MAP_SIZE) x25NcciMap[channel->ncciNumber] = X25_NO_CHANNEL;
    channel->ncciNumber = X25_NO_NCCI;
    X25StopChannelTimer(channel);
  }
}

void X25ClearChannelLocal(X25Channel* channel) {
  X25Channel* saved = x25Current.channel;
  // X25BuildControlPacket takes no channel and works on the current one, so this channel is put in
  // its place and the caller's is restored at the end.
  x25Current.channel = channel;
  ClearFlags(channel);
  X25EmptyQueues(channel);
  if (channel->pvc != 0) {
    X25IndicateUser(X25_MSG_RESET_INDICATION, 0, X25_DIAGNOSTIC_NONE, channel->ncciNumber);
    // Set directly, because the flags and queues have been cleared above.
    channel->state = X25_LOCAL_RESET_INDICATED;
  } else {
    X25BuildControlPacket(X25_CLEAR_REQUEST, X25_CAUSE_DTE_ORIGINATED);
    // A ready channel has no connection, so there is no user to tell.
    if (channel->state != X25_P1_READY) {
      X25IndicateUser(X25_MSG_RELEASED, 0, X25_DIAGNOSTIC_NONE, channel->ncciNumber);
    }
    X25SetChannelState(channel, X25_P6_DTE_CLEAR_REQUEST);
  }
  x25Current.channel = saved;
}

// Gives the channel up without sending anything to the peer. `indicate` decides whether the user
// hears of it.
void X25ReleaseChannel(X25Channel* channel, bool indicate) {
  ClearFlags(channel);
  X25EmptyQueues(channel);
  if (channel->pvc != 0) {
    if (indicate) {
      X25IndicateUser(X25_MSG_RESET_INDICATION, 0, X25_DIAGNOSTIC_NONE, channel->ncciNumber);
      channel->state = X25_D1_FLOW_CONTROL_READY;
    }
    return;
  }
  // Also keeps a channel that has no connection from being indicated as released.
  if (channel->state == X25_P1_READY) return;
  // The indication needs the NCCI, which the ready state wipes.
  if (indicate) X25IndicateUser(X25_MSG_RELEASED, 0, X25_DIAGNOSTIC_NONE, channel->ncciNumber);
  X25SetChannelState(channel, X25_P1_READY);
}
