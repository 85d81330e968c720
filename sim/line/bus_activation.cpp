/*
 * Decides how a bus moves from one state to the next. A table row names a state, an event and an
 * optional condition on the line settings, and gives the signal to send, the state to enter and
 * the timer to run. FindBusRow picks the row, and IndicationCode turns its signal into the C/I
 * code for a terminal. Nothing here remembers the current state: the caller holds it and has to
 * carry out the row it gets.
 */
#include "bus_activation.h"

#include <array>

#include "chips/isac_s.h"

namespace sim::line {
namespace {

using S = BusState;
using E = BusEvent;
using G = BusSignal;
using T = StepTimer;

// These conditions separate rows that share a state and an event. When a terminal asks for
// activation on a deactivated bus, Direct leads to Active at once, Resync goes through Resyncing,
// and Full goes through Synchronising and Pending; a Step event ends each of those stages.
bool TeDirect(const LineSettings& s) { return s.terminalActivation == ActivationSequence::Direct; }
bool TeResync(const LineSettings& s) { return s.terminalActivation == ActivationSequence::Resync; }
bool TeFull(const LineSettings& s) { return s.terminalActivation == ActivationSequence::Full; }
// The exchange has its own activation setting, so a line can come up differently from either side.
// These conditions also serve a bus in Deactivating, which the exchange can take back before the
// last Step; a terminal request has no row there.
bool NetDirect(const LineSettings& s) { return s.networkActivation == ActivationSequence::Direct; }
bool NetResync(const LineSettings& s) { return s.networkActivation == ActivationSequence::Resync; }
bool NetFull(const LineSettings& s) { return s.networkActivation == ActivationSequence::Full; }
// An announced deactivation sends DeactivationRequest and waits in Deactivating for a Step before
// it sends Deactivated. An abrupt one sends Deactivated at once and needs no timer.
bool Announced(const LineSettings& s) { return s.deactivation == DeactivationSequence::Announced; }
bool Abrupt(const LineSettings& s) { return s.deactivation == DeactivationSequence::Abrupt; }
// The four loss conditions choose what the Step in FramingLost does. Regain leads straight back to
// Active, while Resynchronise returns to Pending and needs one more Step to get there.
bool LossRegains(const LineSettings& s) { return s.framingLossEnd == FramingLossEnd::Regain; }
bool LossResyncs(const LineSettings& s) { return s.framingLossEnd == FramingLossEnd::Resynchronise; }
// When lost framing ends in deactivation, the deactivation setting decides between the announced
// and the abrupt way, just as it does when the exchange takes the bus down.
bool LossAnnounced(const LineSettings& s) { return s.framingLossEnd == FramingLossEnd::Deactivate && Announced(s); }
bool LossAbrupt(const LineSettings& s) { return s.framingLossEnd == FramingLossEnd::Deactivate && Abrupt(s); }

// Rows of one (state, event) are tried in order; the first that applies wins.
constexpr std::array kRows{
    // An idle bus: a terminal sends INFO 1, or the exchange sends INFO 2.
    BusRow{S::Deactivated, E::TerminalRequest, TeDirect, G::Activated, S::Active, T::None},
    BusRow{S::Deactivated, E::TerminalRequest, TeResync, G::Resync, S::Resyncing, T::Signal},
    BusRow{S::Deactivated, E::TerminalRequest, TeFull, G::Resync, S::Synchronising, T::Signal},
    BusRow{S::Deactivated, E::NetworkActivate, NetDirect, G::Activated, S::Active, T::None},
    BusRow{S::Deactivated, E::NetworkActivate, NetResync, G::Resync, S::Resyncing, T::Signal},
    BusRow{S::Deactivated, E::NetworkActivate, NetFull, G::Resync, S::Synchronising, T::Signal},
    // Activation under way.
    BusRow{S::Synchronising, E::Step, nullptr, G::ActivationRequest, S::Pending, T::Signal},
    BusRow{S::Synchronising, E::NetworkDeactivate, Announced, G::DeactivationRequest, S::Deactivating, T::Signal},
    BusRow{S::Synchronising, E::NetworkDeactivate, Abrupt, G::Deactivated, S::Deactivated, T::None},
    BusRow{S::Resyncing, E::Step, nullptr, G::Activated, S::Active, T::None},
    BusRow{S::Resyncing, E::NetworkDeactivate, Announced, G::DeactivationRequest, S::Deactivating, T::Signal},
    BusRow{S::Resyncing, E::NetworkDeactivate, Abrupt, G::Deactivated, S::Deactivated, T::None},
    BusRow{S::Pending, E::Step, nullptr, G::Activated, S::Active, T::None},
    BusRow{S::Pending, E::TerminalsLoseFraming, nullptr, G::Resync, S::FramingLost, T::FramingLoss},
    BusRow{S::Pending, E::NetworkDeactivate, Announced, G::DeactivationRequest, S::Deactivating, T::Signal},
    BusRow{S::Pending, E::NetworkDeactivate, Abrupt, G::Deactivated, S::Deactivated, T::None},
    // Active.
    BusRow{S::Active, E::TerminalsLoseFraming, nullptr, G::Resync, S::FramingLost, T::FramingLoss},
    BusRow{S::Active, E::NetworkLosesFraming, nullptr, G::ActivationRequest, S::Pending, T::Signal},
    BusRow{S::Active, E::NetworkDeactivate, Announced, G::DeactivationRequest, S::Deactivating, T::Signal},
    BusRow{S::Active, E::NetworkDeactivate, Abrupt, G::Deactivated, S::Deactivated, T::None},
    // Framing lost: it returns, starts over from INFO 2, or the bus goes.
    BusRow{S::FramingLost, E::Step, LossRegains, G::Activated, S::Active, T::None},
    BusRow{S::FramingLost, E::Step, LossResyncs, G::ActivationRequest, S::Pending, T::Signal},
    BusRow{S::FramingLost, E::Step, LossAnnounced, G::DeactivationRequest, S::Deactivating, T::Signal},
    BusRow{S::FramingLost, E::Step, LossAbrupt, G::Deactivated, S::Deactivated, T::None},
    BusRow{S::FramingLost, E::NetworkDeactivate, Announced, G::DeactivationRequest, S::Deactivating, T::Signal},
    BusRow{S::FramingLost, E::NetworkDeactivate, Abrupt, G::Deactivated, S::Deactivated, T::None},
    // Deactivation: DI follows DR; the exchange may want the line back first.
    BusRow{S::Deactivating, E::Step, nullptr, G::Deactivated, S::Deactivated, T::None},
    BusRow{S::Deactivating, E::NetworkActivate, NetDirect, G::Activated, S::Active, T::None},
    BusRow{S::Deactivating, E::NetworkActivate, NetResync, G::Resync, S::Resyncing, T::Signal},
    BusRow{S::Deactivating, E::NetworkActivate, NetFull, G::Resync, S::Synchronising, T::Signal},
};

}  // namespace

// Returns null when the event has no transition in that state, as for a terminal request on an
// active bus. Otherwise the result points into the constant table, so it stays valid and must not
// be freed.
const BusRow* FindBusRow(BusState state, BusEvent event, const LineSettings& settings) {
  for (const BusRow& row : kRows) {
    // A row without a condition applies under any settings, and the null test must come before the
    // call through the pointer.
    if (row.state == state && row.event == event && (row.applies == nullptr || row.applies(settings))) return &row;
  }
  return nullptr;
}

// The priority matters only for Activated, where it selects between AI10 and AI8; the other
// signals have a single code.
UCHAR IndicationCode(BusSignal signal, bool priority10) {
  switch (signal) {
    case BusSignal::Deactivated: return IsacS::CI_DI;
    case BusSignal::DeactivationRequest: return IsacS::CI_DR;
    case BusSignal::Resync: return IsacS::CI_RSY;
    case BusSignal::ActivationRequest: return IsacS::CI_AR;
    case BusSignal::Activated: return priority10 ? IsacS::CI_AI10 : IsacS::CI_AI8;
  }
  // A value that no case names is reported as deactivated.
  return IsacS::CI_DI;
}

// Returns string literals, so the caller can keep the pointer and has nothing to free.
const char* BusStateName(BusState state) {
  switch (state) {
    case BusState::Deactivated: return "Deactivated";
    case BusState::Synchronising: return "Synchronising";
    case BusState::Resyncing: return "Resyncing";
    case BusState::Pending: return "Pending";
    case BusState::Active: return "Active";
    case BusState::FramingLost: return "FramingLost";
    case BusState::Deactivating: return "Deactivating";
  }
  return "?";
}

}  // namespace sim::line
