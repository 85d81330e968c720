/*
 * Drives an instance of the packet layer from link establishment through the restart procedure to
 * release, and keeps user requests back until packets may flow. Messages from the user, the link
 * and the timers select the current instance, are turned into an event and run through
 * kInstanceTable. The action of the matching row works on the instance found through x25Current,
 * so selection has to come first; the row's next state, if it names one, is set after the action.
 * An action takes over the event's packet and queues it, hands it on or releases it. Activation,
 * acknowledgement checks, diagnostics and T.70 frames bypass the table.
 */
#include "x25_instance.h"

#include <array>
#include <span>

#include "state_table.h"
#include "x25_channel_machine.h"
#include "x25_core_output.h"
#include "x25_data_transfer.h"
#include "x25_packet.h"
#include "x25_t90.h"
#include "x25_user_requests.h"
#include "x25_scheduler.h"

namespace {

// A restart of at least four octets, so with a cause, is confirmed to the peer; the bare
// three-octet header only clears the channels locally.
constexpr USHORT RESTART_INDICATION_MIN = 4;
constexpr USHORT B3_PROTOCOL_T90NL = 1;
constexpr USHORT B3_PROTOCOL_ISO8208 = 2;
constexpr USHORT ACTIVATION_SIZE = 18;

X25Instance* Instance() { return x25Current.instance; }

void Release(X25Packet* packet) { X25PacketFree(packet); }

// Entering link-down also resets the restart context, so the state should change through here and
// not by writing the field.
void SetInstanceState(UCHAR state) {
  Instance()->state = state;
  if (state == X25_LINK_DOWN) X25ResetRestartContext();
}

UCHAR T90State() { return Instance()->configuration.t90State; }

// The field is emptied before the timer is stopped, and the type is zeroed, so an expiry already
// on its way is no longer taken by X25TimerExpired for the running restart timer.
void StopRestartTimer() {
  X25Packet* timer = Instance()->restartTimer;
  if (timer == nullptr) return;
  Instance()->restartTimer = nullptr;
  timer->type = 0;
  X25TimerStop(timer);
}

// Without a current channel the packet goes out on logical channel 0, as 10 00 FB 00 00.
void SendRestartRequest() {
  x25Current.channel = nullptr;
  X25BuildControlPacket(X25_RESTART_REQUEST, X25_CAUSE_DTE_ORIGINATED);
}

void Hold(X25Packet* packet) { X25QueuePut(Instance()->heldRequests, packet); }

// Requests leave in the order they came. RestartComplete and I_LinkUpWhenRequested set the ready
// state before calling this.
void PassHeldOn() {
  while (X25Packet* held = X25QueueGet(Instance()->heldRequests)) X25UserRequest(held);
}

// Held requests leave the instance; a connect request is answered with its
// CONNECT_B3_CONF and then a disconnect indication when `answer` is set.
void FlushHeld(bool answer) {
  while (X25Packet* held = X25QueueGet(Instance()->heldRequests)) {
    if (answer && held->type == X25_MSG_CONNECT_REQUEST) {
      const std::array<UCHAR, 2> info{0, 0};
      X25TellUser(X25_MSG_CONNECT_ANSWER, held->ncciNumber, info);
      // The confirmation above carries info 0, so the failure reaches the user only through this
      // indication, and the two must stay in this order.
      X25IndicateUser(X25_MSG_RELEASED, 0, X25_DIAGNOSTIC_LINK_FAILED, held->ncciNumber);
    }
    // Other held requests end here without any word to the user.
    Release(held);
  }
}

void ForEachChannel(void (*action)(X25Channel*, bool), bool indicate) {
  for (UCHAR i = 0; i < Instance()->configuration.channelCount; ++i) action(&Instance()->channels[i], indicate);
}

// Gives X25ClearChannelLocal the signature ForEachChannel expects; the flag has no meaning here.
void ClearLocal(X25Channel* channel, bool) { X25ClearChannelLocal(channel); }

// Returns whether a RESTART CONFIRMATION is to be sent.
bool RestartReceived(const X25Packet* packet) {
  const UCHAR lcn = packet->data[1];
  // A nonzero second octet names one logical channel: 10 02 FB 00 00 clears only the call on
  // channel 2 and is not confirmed.
  if (lcn != 0) {
    if (X25Channel* channel = X25ChannelOfLcn(lcn)) X25ClearChannelLocal(channel);
    return false;
  }
  if (packet->data[2] == X25_RESTART_CONFIRMATION) return false;
  if (packet->length >= RESTART_INDICATION_MIN) {
    ForEachChannel(X25ReleaseChannel, true);
    return true;
  }
  ForEachChannel(ClearLocal, false);
  return false;
}

// The packet is evaluated before it is released, and released before the confirmation is built.
void AnswerRestart(X25Packet* packet) {
  const bool confirm = RestartReceived(packet);
  Release(packet);
  if (confirm) {
    x25Current.channel = nullptr;
    X25BuildControlPacket(X25_RESTART_CONFIRMATION, 0);
  }
}

// On a T.90NL connection that turned to X.25 the call request held while
// undecided goes out now; the next packet of the peer makes the instance
// ready.
void RestartComplete() {
  if (T90State() == X25_T90_AS_X25) {
    // The state stays as it is on this path; I_PacketWhileRestarting makes the instance ready when
    // the peer's next packet arrives.
    X25Packet* call = Instance()->heldCallRequest;
    Instance()->heldCallRequest = nullptr;
    if (call != nullptr) X25SendHeldCall(call);
    return;
  }
  // Ready comes first because the held requests are processed at once and may themselves change
  // the state.
  SetInstanceState(X25_READY);
  PassHeldOn();
}

// The link's report goes to the user of the T.70 connection: a disconnect
// indication without cause, or the release confirmation.
void TellT70User(const X25Packet* report) {
  const USHORT ncci = Instance()->t70Ncci;
  if (report->type == X25_MSG_RELEASED) {
    // Two octets of info 0, then a length octet 0 for the empty NCPI.
    const std::array<UCHAR, 3> infoAndEmptyNcpi{0, 0, 0};
    return X25TellUser(X25_MSG_RELEASED, ncci, infoAndEmptyNcpi);
  }
  const std::array<UCHAR, 2> info{0, 0};
  X25TellUser(X25_MSG_RELEASE_CONFIRMED, ncci, info);
}

// Instance actions; the value is the event's packet.
X25Packet* P(ULONG_PTR value) { return reinterpret_cast<X25Packet*>(value); }

void I_AnswerRestart(void*, ULONG_PTR value) { AnswerRestart(P(value)); }
// The request that finds the link down is kept and layer 2 is asked to establish; later ones are
// only queued, because the row moves on to X25_LINK_REQUESTED.
void I_HoldAndEstablish(void*, ULONG_PTR value) {
  Hold(P(value));
  if (X25Packet* establish = X25NewPacket(X25_MSG_CONNECT_REQUEST)) X25PacketSend(X25_PRIM_CORE_TO_LINK, establish);
}
void I_Hold(void*, ULONG_PTR value) { Hold(P(value)); }
// Clearing the retry count gives a new restart its one repetition; I_RestartTimerExpired calls
// SendRestartRequest directly to keep the count.
void I_SendRestart(void*, ULONG_PTR value) {
  Release(P(value));
  Instance()->restartRetries = 0;
  SendRestartRequest();
}
// A request that cannot be held on an instance turned to X.25 waits in the
// user ring for the restart to end.
void I_HoldOrWait(void*, ULONG_PTR value) {
  if (T90State() == X25_T90_AS_X25) return X25Requeue(X25_PRIM_USER_TO_CORE, P(value));
  Hold(P(value));
}
// An undecided connection is ready without a restart, since the peer's first frames show whether
// it speaks T.70 or X.25. With ISO 8208 the side that established the link is expected to restart,
// so this one waits.
void I_LinkUpByPeerWhileDown(void*, ULONG_PTR value) {
  Release(P(value));
  if (T90State() == X25_T90_UNDECIDED) {
    Instance()->t70ConnectPending = 1;
    SetInstanceState(X25_READY);
  } else if (T90State() == X25_T90_ISO8208) {
    SetInstanceState(X25_WAITING_FOR_RESTART);
  }
}
void I_LinkUpWhenRequested(void*, ULONG_PTR value) {
  if (T90State() != X25_T90_UNDECIDED) {
    // The state is set here and not in the table because the outcome depends on the T.90 state;
    // the row therefore keeps the state.
    SetInstanceState(X25_RESTART_SENT);
    return I_SendRestart(nullptr, value);
  }
  Release(P(value));
  SetInstanceState(X25_READY);
  Instance()->t70ConnectPending = 0;
  PassHeldOn();
}
// Packets arriving during a restart are dropped, except on a connection that turned to X.25, where
// the first one ends the wait and is processed.
void I_PacketWhileRestarting(void*, ULONG_PTR value) {
  if (T90State() != X25_T90_AS_X25) return Release(P(value));
  SetInstanceState(X25_READY);
  X25ChannelPacket(P(value));
}
// Used where the link fails before the layer is ready: held connect requests are answered and then
// released with an indication. I_ReleaseHeld does the same for a shutdown, but silently.
void I_AnswerHeld(void*, ULONG_PTR value) {
  Release(P(value));
  StopRestartTimer();
  FlushHeld(true);
}
void I_ReleaseHeld(void*, ULONG_PTR value) {
  Release(P(value));
  StopRestartTimer();
  FlushHeld(false);
}
void I_RestartIndicatedWhileRestarting(void*, ULONG_PTR value) {
  X25Packet* packet = P(value);
  // A restart for a single channel clears that channel and leaves the pending restart of the whole
  // interface running.
  if (packet->data[1] != 0) return AnswerRestart(packet);
  // Both sides asked at the same time, so the peer's request counts as its confirmation and none
  // is sent back.
  Release(packet);
  StopRestartTimer();
  RestartComplete();
}
void I_RestartConfirmed(void*, ULONG_PTR value) {
  StopRestartTimer();
  // The result is not needed, as a confirmation is not itself confirmed; the call still clears the
  // channel if the packet names one.
  RestartReceived(P(value));
  Release(P(value));
  RestartComplete();
}
void I_RestartTimerExpired(void*, ULONG_PTR value) {
  Release(P(value));
  // The first expiry repeats the request, the second takes the restart as done: with no answer,
  // held calls go out after two timer periods.
  if (Instance()->restartRetries == 0) {
    Instance()->restartRetries = 1;
    return SendRestartRequest();
  }
  RestartComplete();
}
void I_LinkLost(void*, ULONG_PTR value) {
  // The report has to be read before it is released. On an undecided connection the T.70 user is
  // told in place of the channels.
  if (T90State() == X25_T90_UNDECIDED) TellT70User(P(value));
  Release(P(value));
  if (T90State() != X25_T90_UNDECIDED) ForEachChannel(X25ReleaseChannel, true);
}
void I_RestartIndicatedWhenReady(void*, ULONG_PTR value) {
  // A restart shows that the peer speaks X.25, which decides the connection before the restart is
  // answered.
  if (T90State() == X25_T90_UNDECIDED) Instance()->configuration.t90State = X25_T90_AS_X25;
  AnswerRestart(P(value));
}
// The user asked for the shutdown, so the calls are released without indications.
void I_Shutdown(void*, ULONG_PTR value) {
  Release(P(value));
  ForEachChannel(X25ReleaseChannel, false);
}
void I_UserRequest(void*, ULONG_PTR value) { X25UserRequest(P(value)); }
void I_ChannelPacket(void*, ULONG_PTR value) { X25ChannelPacket(P(value)); }
// Layer 2 is down now, so the clear kept back during its release can be reported to the user.
void I_DeliverStoredClear(void*, ULONG_PTR value) {
  if (T90State() == X25_T90_UNDECIDED) TellT70User(P(value));
  Release(P(value));
  // The field is emptied before the user is told, so the stored packet has a single owner,
  // released below.
  X25Packet* stored = Instance()->storedClear;
  Instance()->storedClear = nullptr;
  if (stored == nullptr) return;
  // A clear taken as done after the second T23 tells the user so.
  const UCHAR diagnostic = stored->type == X25_MSG_T23 ? X25_DIAGNOSTIC_T23_EXPIRED : 0;
  X25IndicateUser(X25_MSG_RELEASED, 0, diagnostic, Instance()->storedClearNcci);
  Release(stored);
}
void I_ReleaseStoredClear(void*, ULONG_PTR value) {
  Release(P(value));
  Release(Instance()->storedClear);
  Instance()->storedClear = nullptr;
}
// The confirmation leaves before the held requests are passed on, so no call request can overtake
// it.
void I_RestartThenReady(void*, ULONG_PTR value) {
  StopRestartTimer();
  AnswerRestart(P(value));
  RestartComplete();
}
void I_ReadyAndPassOn(void*, ULONG_PTR value) {
  SetInstanceState(X25_READY);
  X25ChannelPacket(P(value));
}

using Row = StateTableRow;
// Without a third argument the row keeps the state, which lets its action set one itself. The
// number given to a StateTableSection equals the count of rows that follow it, so adding or
// removing a row means changing that number too.
constexpr Row R(UCHAR event, StateAction action, USHORT next = X25_KEEP_STATE) { return {event, next, action}; }

// clang-format off
const StateTable kInstanceTable[] = {
  StateTableSection(3, X25_LINK_DOWN),
    R(X25_IEV_LINK_UP_BY_PEER, I_LinkUpByPeerWhileDown),
    R(X25_IEV_RESTART_INDICATION, I_AnswerRestart),
    R(X25_IEV_USER_REQUEST, I_HoldAndEstablish, X25_LINK_REQUESTED),
  StateTableSection(6, X25_LINK_REQUESTED),
    R(X25_IEV_LINK_UP_BY_PEER, I_LinkUpWhenRequested),
    R(X25_IEV_LINK_UP, I_LinkUpWhenRequested),
    R(X25_IEV_LINK_DOWN, I_AnswerHeld, X25_LINK_DOWN),
    R(X25_IEV_LINK_RELEASE_CONFIRMED, I_AnswerHeld, X25_LINK_DOWN),
    R(X25_IEV_SHUTDOWN, I_ReleaseHeld, X25_LINK_DOWN),
    R(X25_IEV_USER_REQUEST, I_HoldOrWait),
  StateTableSection(8, X25_RESTART_SENT),
    R(X25_IEV_LINK_DOWN, I_AnswerHeld, X25_LINK_DOWN),
    R(X25_IEV_LINK_RELEASE_CONFIRMED, I_AnswerHeld, X25_LINK_DOWN),
    R(X25_IEV_SHUTDOWN, I_ReleaseHeld, X25_LINK_DOWN),
    R(X25_IEV_RESTART_INDICATION, I_RestartIndicatedWhileRestarting),
    R(X25_IEV_RESTART_CONFIRMATION, I_RestartConfirmed),
    R(X25_IEV_RESTART_TIMER, I_RestartTimerExpired),
    R(X25_IEV_USER_REQUEST, I_HoldOrWait),
    R(X25_IEV_PACKET, I_PacketWhileRestarting),
  StateTableSection(7, X25_READY),
    R(X25_IEV_LINK_DOWN, I_LinkLost, X25_LINK_DOWN),
    R(X25_IEV_LINK_RELEASE_CONFIRMED, I_LinkLost, X25_LINK_DOWN),
    R(X25_IEV_SHUTDOWN, I_Shutdown, X25_LINK_DOWN),
    R(X25_IEV_RESTART_INDICATION, I_RestartIndicatedWhenReady),
    R(X25_IEV_RESTART_CONFIRMATION, I_SendRestart, X25_RESTART_SENT),
    R(X25_IEV_USER_REQUEST, I_UserRequest),
    R(X25_IEV_PACKET, I_ChannelPacket),
  StateTableSection(3, X25_LINK_RELEASE_REQUESTED),
    R(X25_IEV_LINK_DOWN, I_DeliverStoredClear, X25_LINK_DOWN),
    R(X25_IEV_LINK_RELEASE_CONFIRMED, I_DeliverStoredClear, X25_LINK_DOWN),
    R(X25_IEV_SHUTDOWN, I_ReleaseStoredClear, X25_LINK_DOWN),
  StateTableSection(6, X25_WAITING_FOR_RESTART),
    R(X25_IEV_LINK_DOWN, I_AnswerHeld, X25_LINK_DOWN),
    R(X25_IEV_LINK_RELEASE_CONFIRMED, I_AnswerHeld, X25_LINK_DOWN),
    R(X25_IEV_SHUTDOWN, I_ReleaseHeld, X25_LINK_DOWN),
    R(X25_IEV_RESTART_INDICATION, I_RestartThenReady),
    R(X25_IEV_USER_REQUEST, I_Hold),
    R(X25_IEV_PACKET, I_ReadyAndPassOn),
  StateTableTerminator,
};
// clang-format on

// Whether a frame has the first octet of an X.25 packet of the instance's
// modulus with logical channel group 0.
bool LooksLikeX25(const X25Packet* frame) {
  // The mask drops the two top bits, which may vary between packets: 0x50, with the D bit set,
  // becomes 0x10 and matches modulo 8, while 0x01 does not.
  const UCHAR format = static_cast<UCHAR>(frame->data[0] & 0x3F);
  return format == X25Gfi(Instance()->configuration.modulus);
}

void AnswerWithDiagnostic(X25Packet* frame) {
  std::array<UCHAR, X25_CONTROL_PACKET_MAX> bytes{};
  // The diagnostic quotes the frame, so it is built before the frame is released.
  const USHORT length =
      X25BuildDiagnostic(bytes, Instance()->configuration.modulus, std::span(frame->data, frame->length));
  Release(frame);
  X25Packet* packet = X25NewPacket(X25_MSG_DATA);
  if (packet == nullptr) return;
  // The new packet is empty; prepending opens room for the whole diagnostic in its headroom.
  X25PacketPrepend(packet, length);
  std::copy(bytes.begin(), bytes.begin() + length, packet->data);
  x25Current.channel = nullptr;
  X25SendPacket(packet);
}

// Reads the protocol, the channel range and the modulus from little-endian words at offsets 0, 6,
// 8 and 14. A shorter message or another protocol leaves the configuration untouched.
void Activate(X25Packet* packet) {
  if (packet->length >= ACTIVATION_SIZE) {
    const UCHAR* words = packet->data;
    const USHORT protocol = X25ReadWord(words);
    const USHORT ltc = X25ReadWord(words + 6);
    const USHORT htc = X25ReadWord(words + 8);
    if (protocol == B3_PROTOCOL_T90NL || protocol == B3_PROTOCOL_ISO8208) {
      X25Configuration configuration{};
      configuration.ncpiForm = 20;
      configuration.t90State = protocol == B3_PROTOCOL_ISO8208 ? 1 : 2;
      configuration.modulus = static_cast<UCHAR>(X25ReadWord(words + 14) & 0xFF) == 128 ? 128 : 8;
      configuration.window = 2;
      configuration.packetSize = 128;
      // The base is one below the lowest channel number, so a range starting at 1 has base 0.
      configuration.channelBase = static_cast<UCHAR>(ltc == 0 ? 0 : ltc - 1);
      // A range wider than the four channel records is cut to four; an
      // empty or reversed one leaves a single channel.
      const int range = htc >= ltc ? htc - ltc + 1 : 1;
      configuration.channelCount = static_cast<UCHAR>(range > static_cast<int>(X25_CHANNELS_PER_INSTANCE)
                                                          ? X25_CHANNELS_PER_INSTANCE
                                                          : range);
      configuration.receiveCredit = 3;
      X25ConfigureInstance(packet->connectionId, configuration);
    }
  }
  Release(packet);
}

}  // namespace

// An event without a row in the present state is dropped with its packet. The row's next state is
// written after the action and would overwrite one set inside it, so rows whose actions choose a
// state must use X25_KEEP_STATE.
void X25RunInstanceEvent(UCHAR event, X25Packet* packet) {
  USHORT state = Instance()->state;
  const StateTableRow* row = StateTableFind(kInstanceTable, state, event);
  if (row == nullptr) return Release(packet);
  row->action(Instance(), reinterpret_cast<ULONG_PTR>(packet));
  if (row->nextState != X25_KEEP_STATE) SetInstanceState(static_cast<UCHAR>(row->nextState));
}

// Sets the state directly, past the table, so the row whose action leads here must keep the state.
void X25ReleaseLink() {
  if (X25Packet* release = X25NewPacket(X25_MSG_DISCONNECT)) X25PacketSend(X25_PRIM_CORE_TO_LINK, release);
  SetInstanceState(X25_LINK_RELEASE_REQUESTED);
}

void X25UserSide(X25Packet* packet) {
  if (packet->connectionId >= X25_INSTANCE_COUNT) return Release(packet);
  X25SelectInstance(packet->connectionId);
  // Activation is handled outside the table and so works in any state.
  if (packet->type == X25_MSG_ACTIVATION) return Activate(packet);
  X25RunInstanceEvent(packet->type == X25_MSG_SHUTDOWN ? X25_IEV_SHUTDOWN : X25_IEV_USER_REQUEST, packet);
}

void X25LinkSide(X25Packet* packet) {
  if (packet->connectionId >= X25_INSTANCE_COUNT) return Release(packet);
  X25SelectInstance(packet->connectionId);
  switch (packet->type) {
    case X25_MSG_CONNECTED:
      return X25RunInstanceEvent(X25_IEV_LINK_UP, packet);
    case X25_MSG_INCOMING:
      return X25RunInstanceEvent(X25_IEV_LINK_UP_BY_PEER, packet);
    case X25_MSG_RELEASE_CONFIRMED:
      return X25RunInstanceEvent(X25_IEV_LINK_RELEASE_CONFIRMED, packet);
    case X25_MSG_RELEASED:
      return X25RunInstanceEvent(X25_IEV_LINK_DOWN, packet);
    case X25_MSG_ACK_CHECK:
      return X25AckCheck(packet);
    case X25_MSG_DATA_RECEIVED:
      break;
    default:
      return Release(packet);
  }
  if (packet->length == 0) return Release(packet);
  const UCHAR t90 = T90State();
  // Only the first octet is examined here, which the length check above guarantees.
  if (!LooksLikeX25(packet)) {
    if (t90 == X25_T90_ISO8208) return AnswerWithDiagnostic(packet);
    if (t90 == X25_T90_UNDECIDED) return X25T70Frame(packet);
    return Release(packet);
  }
  // A frame too short for a header gets type 0 and runs as an ordinary packet event.
  const UCHAR type = packet->length >= X25_HEADER_LENGTH ? packet->data[2] : 0;
  if (type == X25_DIAGNOSTIC) return t90 == X25_T90_UNDECIDED ? X25T90BecomesX25(packet) : Release(packet);
  if (type == X25_RESTART_REQUEST) return X25RunInstanceEvent(X25_IEV_RESTART_INDICATION, packet);
  if (type == X25_RESTART_CONFIRMATION) return X25RunInstanceEvent(X25_IEV_RESTART_CONFIRMATION, packet);
  X25RunInstanceEvent(X25_IEV_PACKET, packet);
}

void X25TimerExpired(X25Packet* packet) {
  UCHAR instanceIndex = 0;
  X25Channel* channel = X25TimerChannel(packet, instanceIndex);
  if (instanceIndex >= X25_INSTANCE_COUNT) return Release(packet);
  X25SelectInstance(instanceIndex);
  if (packet->type == X25_MSG_RESTART_TIMER) {
    // An expiry whose packet is not the one the instance holds belongs to a timer stopped or
    // replaced meanwhile, and is ignored.
    if (Instance()->restartTimer != packet) return Release(packet);
    // The timer has fired, so the field is cleared before the event runs; otherwise
    // StopRestartTimer would stop a packet the action has released.
    Instance()->restartTimer = nullptr;
    return X25RunInstanceEvent(X25_IEV_RESTART_TIMER, packet);
  }
  // The same test for stale expiries, made against the channel's own timer.
  if (channel == nullptr || channel->timerPacket != packet) return Release(packet);
  channel->timerPacket = nullptr;
  // The channel machine takes its channel, packet and event from x25Current, so all three are set
  // before the dispatch.
  x25Current.channel = channel;
  x25Current.packet = packet;
  x25Current.event = packet->type;
  X25Dispatch();
}
