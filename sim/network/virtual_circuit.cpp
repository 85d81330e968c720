/*
 * Plays the network's side of one X.25 virtual circuit towards its DTE and couples it to a far
 * end. Packets of the DTE enter through Receive, which looks up state and type in one transition
 * table; what the far end does enters through the Far methods, which check state_ themselves. Data
 * from the far end waits in waiting_ until the window lets SendWaiting pass it on. The sequence
 * numbers vs_, acked_ and vr_ start again from 0 at a reset, which also empties the queue. One
 * timer serves both T11 and T13.
 */
#include "virtual_circuit.h"

#include <utility>

namespace sim::network {
namespace {

using S = CircuitState;
using P = PacketType;

constexpr std::uint8_t CLEAR_REMOTE_PROCEDURE_ERROR = 0x11;
// Diagnostics: a packet type the state does not allow, and timers that ran out.
constexpr std::uint8_t DIAG_STATE_P2 = 21;
constexpr std::uint8_t DIAG_STATE_P3 = 22;
constexpr std::uint8_t DIAG_STATE_D1 = 27;
constexpr std::uint8_t DIAG_INCOMING_CALL_TIMER = 49;
constexpr std::uint8_t DIAG_CLEAR_INDICATION_TIMER = 50;

// The mask also brings negative differences into range: with a modulus of 8, 1 - 6 = -5 becomes 3.
std::uint8_t Mod8(int value) { return static_cast<std::uint8_t>(value & (X25_MODULO - 1)); }

}  // namespace

// The first row that fits wins, so the row without a type, which takes what is left, has to stay
// last in its state. Finished has no rows, and packets are dropped there.
const VirtualCircuit::Transition VirtualCircuit::TRANSITIONS[] = {
    {S::DteWaiting, P::ClearRequest, &VirtualCircuit::ConfirmClear, S::Finished},
    {S::DteWaiting, std::nullopt, &VirtualCircuit::ErrorClear, S::DceClearing},

    {S::DceWaiting, P::CallAccepted, &VirtualCircuit::Connect, S::DataTransfer},
    {S::DceWaiting, P::ClearRequest, &VirtualCircuit::ConfirmClear, S::Finished},
    {S::DceWaiting, std::nullopt, &VirtualCircuit::ErrorClear, S::DceClearing},

    {S::DataTransfer, P::Data, &VirtualCircuit::ReceiveData, S::DataTransfer},
    {S::DataTransfer, P::ReceiveReady, &VirtualCircuit::DteReady, S::DataTransfer},
    {S::DataTransfer, P::ReceiveNotReady, &VirtualCircuit::DteNotReady, S::DataTransfer},
    {S::DataTransfer, P::ResetRequest, &VirtualCircuit::ConfirmReset, S::DataTransfer},
    // The answer to the network's reset indication.
    {S::DataTransfer, P::ResetConfirmation, &VirtualCircuit::Ignore, S::DataTransfer},
    {S::DataTransfer, P::ClearRequest, &VirtualCircuit::ConfirmClear, S::Finished},
    {S::DataTransfer, std::nullopt, &VirtualCircuit::ErrorReset, S::DataTransfer},

    {S::DceClearing, P::ClearConfirmation, &VirtualCircuit::Ignore, S::Finished},
    // Clear collision: both sides cleared, neither confirms.
    {S::DceClearing, P::ClearRequest, &VirtualCircuit::Ignore, S::Finished},
    {S::DceClearing, std::nullopt, &VirtualCircuit::Ignore, S::DceClearing},
};

VirtualCircuit::VirtualCircuit(CircuitOwner& owner, std::uint16_t lcn, CircuitState state)
    : owner_(owner), lcn_(lcn), state_(state) {}

// The timer callback holds this, so it must not outlive the circuit.
VirtualCircuit::~VirtualCircuit() { StopTimer(); }

void VirtualCircuit::Receive(const X25Packet& packet) {
  for (const Transition& row : TRANSITIONS) {
    if (row.state != state_ || (row.type && *row.type != packet.type)) continue;
    // Stopped before the action, because ErrorClear starts T13 for the new state. A row that stays
    // in its state lets the timer run on, as for a stray packet while clearing.
    if (row.next != state_) StopTimer();
    (this->*row.action)(packet);
    // Written after the action and over whatever state it set, so a row's next state has to agree
    // with its action.
    state_ = row.next;
    return;
  }
}

void VirtualCircuit::Offer(const PacketCallOffer& offer) {
  X25Packet call = MakeX25Packet(P::CallRequest, lcn_);
  call.called = offer.called;
  call.calling = offer.calling;
  call.userData = offer.userData;
  Send(std::move(call));
  StartTimer(owner_.Config().t11, &VirtualCircuit::T11Expired);
}

// Table actions ----------------------------------------------------------

void VirtualCircuit::Connect(const X25Packet&) {
  if (Far() != nullptr) Far()->FarAccepted();
}

void VirtualCircuit::ConfirmClear(const X25Packet& packet) {
  Send(MakeX25Packet(P::ClearConfirmation, lcn_));
  PacketCallEnd* far = Far();
  Unlink();
  if (far != nullptr) far->FarCleared(CLEAR_DTE_ORIGINATED, packet.diagnostic.value_or(DIAG_NONE));
}

void VirtualCircuit::ErrorClear(const X25Packet&) {
  const std::uint8_t diagnostic = state_ == S::DteWaiting ? DIAG_STATE_P2 : DIAG_STATE_P3;
  ClearDte(CLEAR_LOCAL_PROCEDURE_ERROR, diagnostic, CLEAR_REMOTE_PROCEDURE_ERROR);
}

void VirtualCircuit::ErrorReset(const X25Packet&) {
  ResetDte(RESET_LOCAL_PROCEDURE_ERROR, DIAG_STATE_D1, RESET_REMOTE_PROCEDURE_ERROR);
}

void VirtualCircuit::ReceiveData(const X25Packet& packet) {
  // P(S) has to be exactly the next number expected; a gap or a repeat resets the circuit and the
  // data is dropped.
  if (packet.ps != vr_) {
    ResetDte(RESET_LOCAL_PROCEDURE_ERROR, DIAG_INVALID_PS, RESET_REMOTE_PROCEDURE_ERROR);
    return;
  }
  if (!TakePr(packet.pr)) return;
  vr_ = Mod8(vr_ + 1);
  // Handed on before the answer, because SendReceiverState asks how much the far end still holds,
  // this packet included.
  if (Far() != nullptr) Far()->FarData({packet.q, packet.more, packet.userData});
  SendReceiverState();
  SendWaiting();
}

void VirtualCircuit::DteReady(const X25Packet& packet) {
  if (!TakePr(packet.pr)) return;
  dteBusy_ = false;
  SendWaiting();
}

void VirtualCircuit::DteNotReady(const X25Packet& packet) {
  // A refused P(R) has already reset the circuit, which clears dteBusy_; setting it afterwards
  // would hold back data after the reset.
  if (!TakePr(packet.pr)) return;
  dteBusy_ = true;
}

void VirtualCircuit::ConfirmReset(const X25Packet& packet) {
  Send(MakeX25Packet(P::ResetConfirmation, lcn_));
  ResetVariables();
  if (Far() != nullptr) Far()->FarReset(RESET_DTE_ORIGINATED, packet.diagnostic.value_or(DIAG_NONE));
}

// What the far end does ------------------------------------------------------

void VirtualCircuit::FarAccepted() {
  if (state_ != S::DteWaiting) return;
  state_ = S::DataTransfer;
  Send(MakeX25Packet(P::CallAccepted, lcn_));
}

void VirtualCircuit::FarCleared(std::uint8_t cause, std::uint8_t diagnostic) {
  // Comes before the state check, so the link also goes when this side is already clearing.
  Unlink();
  if (state_ == S::DceClearing || state_ == S::Finished) return;
  ClearDte(cause, diagnostic, std::nullopt);
}

void VirtualCircuit::FarData(PacketData data) {
  if (state_ != S::DataTransfer) return;
  waiting_.push_back(std::move(data));
  SendWaiting();
}

void VirtualCircuit::FarReset(std::uint8_t cause, std::uint8_t diagnostic) {
  if (state_ != S::DataTransfer) return;
  ResetDte(cause, diagnostic, std::nullopt);
}

void VirtualCircuit::FarTook() {
  // With a window of 2, RNR goes out when two packets wait at the far end, and RR once fewer than
  // two do.
  if (!ownBusy_ || Far() == nullptr || Far()->Waiting() >= owner_.Config().window) return;
  ownBusy_ = false;
  SendReceiverState();
}

// Clearing and resetting -----------------------------------------------------

void VirtualCircuit::ClearDte(std::uint8_t cause, std::uint8_t diagnostic, std::optional<std::uint8_t> farCause) {
  // Set first, so a FarCleared that comes in meanwhile does not clear a second time.
  state_ = S::DceClearing;
  waiting_.clear();
  Send(MakeX25Cause(P::ClearRequest, lcn_, cause, diagnostic));
  StartTimer(owner_.Config().t13, &VirtualCircuit::T13Expired);
  PacketCallEnd* far = Far();
  Unlink();
  if (far != nullptr && farCause) far->FarCleared(*farCause, diagnostic);
}

void VirtualCircuit::Abandon(std::uint8_t cause) {
  StopTimer();
  state_ = S::Finished;
  PacketCallEnd* far = Far();
  Unlink();
  if (far != nullptr) far->FarCleared(cause, DIAG_NONE);
}

void VirtualCircuit::ResetDte(std::uint8_t cause, std::uint8_t diagnostic, std::optional<std::uint8_t> farCause) {
  Send(MakeX25Cause(P::ResetRequest, lcn_, cause, diagnostic));
  ResetVariables();
  // The far end is told only when the reset began on this side; FarReset passes no far cause, so a
  // reset does not bounce between the two ends.
  if (Far() != nullptr && farCause) Far()->FarReset(*farCause, diagnostic);
}

// A reset discards the data in transit in both directions.
void VirtualCircuit::ResetVariables() {
  vs_ = acked_ = vr_ = 0;
  dteBusy_ = ownBusy_ = false;
  waiting_.clear();
}

// Flow control ------------------------------------------------------------

bool VirtualCircuit::TakePr(std::uint8_t pr) {
  // P(R) must lie from acked_ up to vs_, counted modulo 8. With acked_ 6 and vs_ 1 three packets
  // are open: P(R) 0 gives 2 and is taken, P(R) 2 gives 4 and resets the circuit.
  if (Mod8(pr - acked_) > Mod8(vs_ - acked_)) {
    ResetDte(RESET_LOCAL_PROCEDURE_ERROR, DIAG_INVALID_PR, RESET_REMOTE_PROCEDURE_ERROR);
    return false;
  }
  acked_ = pr;
  return true;
}

void VirtualCircuit::SendWaiting() {
  bool sent = false;
  // With a window of 2, vs_ 1 and acked_ 7 the difference is 2 and sending stops. The window has
  // to stay below the modulus, since the difference never reaches 8.
  while (!dteBusy_ && !waiting_.empty() && Mod8(vs_ - acked_) < owner_.Config().window) {
    PacketData data = std::move(waiting_.front());
    waiting_.pop_front();
    X25Packet packet = MakeX25Packet(P::Data, lcn_);
    packet.q = data.q;
    packet.more = data.more;
    packet.ps = vs_;
    packet.pr = vr_;
    packet.userData = std::move(data.bytes);
    vs_ = Mod8(vs_ + 1);
    Send(std::move(packet));
    sent = true;
  }
  // Told after the loop, when the queue has shrunk, so that the far end can lift its RNR.
  if (sent && Far() != nullptr) Far()->FarTook();
}

// RR for what the DTE sent, or RNR while the far end holds a window's worth
// that its DTE has not taken.
void VirtualCircuit::SendReceiverState() {
  ownBusy_ = Far() != nullptr && Far()->Waiting() >= owner_.Config().window;
  X25Packet answer = MakeX25Packet(ownBusy_ ? P::ReceiveNotReady : P::ReceiveReady, lcn_);
  answer.pr = vr_;
  Send(std::move(answer));
}

void VirtualCircuit::Send(X25Packet packet) { owner_.SendToDte(packet); }

// Timers -----------------------------------------------------------------

void VirtualCircuit::StartTimer(SimTime delay, void (VirtualCircuit::*expired)()) {
  StopTimer();
  timer_ = owner_.GetScheduler().ScheduleAfter(delay, [this, expired] {
    // Forgotten before the handler runs, so that T13Expired can start the timer again without
    // cancelling the one that just ran out.
    timer_.reset();
    (this->*expired)();
  });
}

void VirtualCircuit::StopTimer() {
  if (timer_) owner_.GetScheduler().Cancel(*timer_);
  timer_.reset();
}

void VirtualCircuit::T11Expired() {
  if (state_ != S::DceWaiting) return;
  ClearDte(CLEAR_LOCAL_PROCEDURE_ERROR, DIAG_INCOMING_CALL_TIMER, CLEAR_REMOTE_PROCEDURE_ERROR);
}

// The DTE never confirmed: the network says so again and keeps waiting.
void VirtualCircuit::T13Expired() {
  if (state_ != S::DceClearing) return;
  Send(MakeX25Cause(P::ClearRequest, lcn_, CLEAR_LOCAL_PROCEDURE_ERROR, DIAG_CLEAR_INDICATION_TIMER));
  // Repeats at each T13 until a clear confirmation, a clear request or Abandon ends the state.
  StartTimer(owner_.Config().t13, &VirtualCircuit::T13Expired);
}

}  // namespace sim::network
