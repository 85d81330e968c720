/*
 * Runs the network end of one LAPD link from a table of states and events. Receive, the request
 * calls and the timer callbacks feed Handle, which runs the matching row's action, stores the
 * state and then delivers the queued reports to the user. A message moves from requested_ to
 * pending_ and, once sent, to unacknowledged_, where it stays until an N(R) covers it or it is put
 * back for repetition. T200 guards an awaited answer and T203 a quiet link, and the actions switch
 * between the two.
 */
#include "lapd_link.h"

#include <utility>

namespace sim::network {
namespace {

using E = LapdLink::Event;
using S = LinkState;

// Brings negative differences back into range as well: 0 - 1 gives 127.
std::uint8_t Mod128(int value) { return static_cast<std::uint8_t>(value & 0x7F); }

// RR, RNR and REJ share the default and are told apart later by the frame's type. UI and XID would
// end up there too, so Receive has to drop them first.
LapdLink::Event EventOf(FrameType type) {
  switch (type) {
    case FrameType::SABME: return E::Sabme;
    case FrameType::DISC: return E::Disc;
    case FrameType::UA: return E::Ua;
    case FrameType::DM: return E::Dm;
    case FrameType::FRMR: return E::Frmr;
    case FrameType::I: return E::ICommand;
    default: return E::Supervisory;
  }
}

}  // namespace

using L = LapdLink;

// The network's data link procedures. A (state, event) pair that has no row
// is ignored, as the procedures ignore frames that make no sense in a state.
const LapdLink::Transition LapdLink::TRANSITIONS[] = {
    {S::TeiAssigned, E::Sabme, &L::AcceptEstablishment, S::MultipleFrameEstablished},
    {S::TeiAssigned, E::Disc, &L::AnswerDmFinal, S::TeiAssigned},
    {S::TeiAssigned, E::Ua, &L::UnsolicitedUa, S::TeiAssigned},
    {S::TeiAssigned, E::ICommand, &L::AnswerDmIfPolled, S::TeiAssigned},
    {S::TeiAssigned, E::Supervisory, &L::AnswerDmIfPolled, S::TeiAssigned},
    {S::TeiAssigned, E::EstablishReq, &L::StartEstablishment, S::AwaitingEstablishment},
    {S::TeiAssigned, E::DataReq, &L::QueueAndEstablish, S::AwaitingEstablishment},

    {S::AwaitingEstablishment, E::Sabme, &L::AnswerUaFinal, S::AwaitingEstablishment},
    {S::AwaitingEstablishment, E::Disc, &L::AnswerDmFinal, S::AwaitingEstablishment},
    {S::AwaitingEstablishment, E::Ua, &L::EstablishmentAnswered, S::MultipleFrameEstablished},
    {S::AwaitingEstablishment, E::Dm, &L::EstablishmentRefused, S::TeiAssigned},
    {S::AwaitingEstablishment, E::T200, &L::RetryEstablishment, S::AwaitingEstablishment},
    {S::AwaitingEstablishment, E::DataReq, &L::Queue, S::AwaitingEstablishment},
    {S::AwaitingEstablishment, E::EstablishReq, &L::Ignore, S::AwaitingEstablishment},

    {S::AwaitingRelease, E::Sabme, &L::AnswerDmFinal, S::AwaitingRelease},
    {S::AwaitingRelease, E::Disc, &L::AnswerUaFinal, S::AwaitingRelease},
    {S::AwaitingRelease, E::Ua, &L::ReleaseAnswered, S::TeiAssigned},
    {S::AwaitingRelease, E::Dm, &L::ReleaseAnswered, S::TeiAssigned},
    {S::AwaitingRelease, E::T200, &L::RetryRelease, S::AwaitingRelease},
    {S::AwaitingRelease, E::EstablishReq, &L::StartEstablishment, S::AwaitingEstablishment},
    {S::AwaitingRelease, E::DataReq, &L::QueueAndEstablish, S::AwaitingEstablishment},

    {S::MultipleFrameEstablished, E::Sabme, &L::AcceptReestablishment, S::MultipleFrameEstablished},
    {S::MultipleFrameEstablished, E::Disc, &L::PeerRelease, S::TeiAssigned},
    {S::MultipleFrameEstablished, E::Ua, &L::UnsolicitedUa, S::MultipleFrameEstablished},
    {S::MultipleFrameEstablished, E::Dm, &L::UnsolicitedDm, S::MultipleFrameEstablished},
    {S::MultipleFrameEstablished, E::Frmr, &L::FrameRejected, S::AwaitingEstablishment},
    {S::MultipleFrameEstablished, E::ICommand, &L::ReceiveI, S::MultipleFrameEstablished},
    {S::MultipleFrameEstablished, E::Supervisory, &L::ReceiveSupervisory, S::MultipleFrameEstablished},
    {S::MultipleFrameEstablished, E::T200, &L::EnterRecoveryOnT200, S::TimerRecovery},
    {S::MultipleFrameEstablished, E::T203, &L::EnterRecoveryOnT203, S::TimerRecovery},
    {S::MultipleFrameEstablished, E::DataReq, &L::QueueAndSend, S::MultipleFrameEstablished},
    {S::MultipleFrameEstablished, E::ReleaseReq, &L::StartRelease, S::AwaitingRelease},
    {S::MultipleFrameEstablished, E::EstablishReq, &L::StartEstablishment, S::AwaitingEstablishment},
    {S::MultipleFrameEstablished, E::BusySet, &L::EnterOwnBusy, S::MultipleFrameEstablished},
    {S::MultipleFrameEstablished, E::BusyClear, &L::LeaveOwnBusy, S::MultipleFrameEstablished},

    {S::TimerRecovery, E::Sabme, &L::AcceptReestablishment, S::MultipleFrameEstablished},
    {S::TimerRecovery, E::Disc, &L::PeerRelease, S::TeiAssigned},
    {S::TimerRecovery, E::Ua, &L::UnsolicitedUa, S::TimerRecovery},
    {S::TimerRecovery, E::Dm, &L::UnsolicitedDm, S::TimerRecovery},
    {S::TimerRecovery, E::Frmr, &L::FrameRejected, S::AwaitingEstablishment},
    {S::TimerRecovery, E::ICommand, &L::ReceiveI, S::TimerRecovery},
    {S::TimerRecovery, E::Supervisory, &L::RecoveryReceiveSupervisory, S::TimerRecovery},
    {S::TimerRecovery, E::T200, &L::RecoveryT200, S::TimerRecovery},
    {S::TimerRecovery, E::DataReq, &L::Queue, S::TimerRecovery},
    {S::TimerRecovery, E::ReleaseReq, &L::StartRelease, S::AwaitingRelease},
    {S::TimerRecovery, E::EstablishReq, &L::StartEstablishment, S::AwaitingEstablishment},
    {S::TimerRecovery, E::BusySet, &L::EnterOwnBusy, S::TimerRecovery},
    {S::TimerRecovery, E::BusyClear, &L::LeaveOwnBusy, S::TimerRecovery},

    // A link released by the user keeps what layer 3 has asked to send.
    {S::TeiAssigned, E::ReleaseReq, &L::Ignore, S::TeiAssigned},
    {S::AwaitingEstablishment, E::ReleaseReq, &L::Ignore, S::AwaitingEstablishment},
    {S::AwaitingRelease, E::ReleaseReq, &L::Ignore, S::AwaitingRelease},
    {S::AwaitingEstablishment, E::Frmr, &L::Ignore, S::AwaitingEstablishment},
    {S::TeiAssigned, E::Dm, &L::Ignore, S::TeiAssigned},
};

LapdLink::LapdLink(Scheduler& scheduler, std::uint8_t sapi, std::uint8_t tei, const LapdParameters& parameters,
                   Transmit transmit, LapdLinkUser& user)
    : scheduler_(scheduler), sapi_(sapi), tei_(tei), parameters_(parameters), transmit_(std::move(transmit)),
      user_(user) {}

LapdLink::~LapdLink() {
  // The timer callbacks hold this, so neither timer may outlive the link.
  StopT200();
  StopT203();
}

void LapdLink::Receive(const LapdFrame& frame) {
  // User commands carry C/R 0. An I frame is always a command; one marked
  // as a response is not a frame of this procedure.
  bool isCommand = !frame.cr;
  if (frame.type == FrameType::I && !isCommand) return;
  // SABME and DISC count only as commands, UA and DM only as responses. Supervisory frames pass
  // either way, because their actions weigh C/R together with P/F.
  if ((frame.type == FrameType::SABME || frame.type == FrameType::DISC) && !isCommand) return;
  if ((frame.type == FrameType::UA || frame.type == FrameType::DM) && isCommand) return;
  if (frame.type == FrameType::UI || frame.type == FrameType::XID) return;
  Handle(EventOf(frame.type), &frame);
}

void LapdLink::EstablishRequest() { Handle(E::EstablishReq, nullptr); }
void LapdLink::ReleaseRequest() { Handle(E::ReleaseReq, nullptr); }

void LapdLink::DataRequest(std::vector<std::uint8_t> message) {
  // Handle carries no message, so it waits here for the action of the DataReq row. All five states
  // in the table have such a row, so no message is left over for a later request.
  requested_ = std::move(message);
  Handle(E::DataReq, nullptr);
}

// Bypasses the table and sends the peer nothing. The user hears of a release only if the link had
// left TeiAssigned, and state_ is already changed when that report arrives.
void LapdLink::Reset() {
  StopT200();
  StopT203();
  DiscardQueues();
  bool wasUp = state_ != S::TeiAssigned;
  state_ = S::TeiAssigned;
  if (wasUp) Report([this] { user_.DlReleased(sapi_, tei_); });
  DeliverReports();
}

// An action returns nullopt to accept the row's next state, or a state of its own to override it.
// Reports go out after the state is stored, so a user who calls back into the link from one meets
// the new state.
void LapdLink::Handle(Event event, const LapdFrame* frame) {
  for (const auto& row : TRANSITIONS) {
    if (row.state != state_ || row.event != event) continue;
    std::optional<LinkState> chosen = (this->*row.action)(frame);
    state_ = chosen.value_or(row.next);
    // Needed because state_ has just changed: after EstablishReq in TeiAssigned, the later row for
    // AwaitingEstablishment and the same event would match too.
    break;
  }
  DeliverReports();
}

void LapdLink::Report(std::function<void()> report) { reports_.push_back(std::move(report)); }

// Reports made while one is being delivered further up the stack wait for
// that delivery's loop, so they arrive in the order they were made.
void LapdLink::DeliverReports() {
  if (reporting_) return;
  reporting_ = true;
  while (!reports_.empty()) {
    // Taken off the queue before the call, since the call may add reports or lead back into
    // DeliverReports.
    auto next = std::move(reports_.front());
    reports_.pop_front();
    next();
  }
  reporting_ = false;
}

std::optional<LinkState> LapdLink::Ignore(const LapdFrame*) { return std::nullopt; }

std::optional<LinkState> LapdLink::AnswerUaFinal(const LapdFrame* frame) {
  Send(FrameType::UA, false, frame->pf);
  return std::nullopt;
}

std::optional<LinkState> LapdLink::AnswerDmFinal(const LapdFrame* frame) {
  Send(FrameType::DM, false, frame->pf);
  return std::nullopt;
}

std::optional<LinkState> LapdLink::AnswerDmIfPolled(const LapdFrame* frame) {
  // Only a user command with P set is owed this answer.
  if (!frame->cr && frame->pf) Send(FrameType::DM, false, true);
  return std::nullopt;
}

std::optional<LinkState> LapdLink::AcceptEstablishment(const LapdFrame* frame) {
  Send(FrameType::UA, false, frame->pf);
  ResetVariables();
  StartT203();
  Report([this] { user_.DlEstablished(sapi_, tei_); });
  // Handle stores the new state only after the action returns, but SendPending does nothing
  // outside MultipleFrameEstablished, so the state is set here first.
  state_ = S::MultipleFrameEstablished;
  SendPending();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::AcceptReestablishment(const LapdFrame* frame) {
  Send(FrameType::UA, false, frame->pf);
  Report([this] { user_.MdlError(sapi_, tei_, 'F'); });
  // What the old link had not delivered is lost; layer 3 hears of the new link.
  bool lost = vs_ != va_;
  DiscardQueues();
  if (lost) Report([this] { user_.DlEstablished(sapi_, tei_); });
  // Has to follow the comparison of vs_ and va_ above, because it makes them equal.
  ResetVariables();
  StopT200();
  StartT203();
  return std::nullopt;
}

// Drops sent and waiting messages alike before asking for a new link. The error actions call it
// too; the frame is not read, so they pass null.
std::optional<LinkState> LapdLink::StartEstablishment(const LapdFrame*) {
  DiscardQueues();
  return QueueAndEstablish(nullptr);
}

std::optional<LinkState> LapdLink::QueueAndEstablish(const LapdFrame*) {
  // Empty when StartEstablishment calls. A message from DataRequest waits in pending_ until the
  // peer's UA lets EstablishmentAnswered send it.
  if (!requested_.empty()) pending_.push_back(std::move(requested_));
  requested_.clear();
  rc_ = 0;
  peerBusy_ = false;
  rejectException_ = false;
  Send(FrameType::SABME, true, true);
  StopT203();
  StartT200();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::Queue(const LapdFrame*) {
  pending_.push_back(std::move(requested_));
  requested_.clear();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::QueueAndSend(const LapdFrame*) {
  Queue(nullptr);
  SendPending();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::RetryEstablishment(const LapdFrame*) {
  // rc_ counts the repeats, not the first SABME. With n200 at 3 the timer sends three more, four
  // in all, and the fourth expiry gives up.
  if (rc_ == parameters_.n200) {
    Report([this] { user_.MdlError(sapi_, tei_, 'G'); });
    DiscardQueues();
    Report([this] { user_.DlReleased(sapi_, tei_); });
    return S::TeiAssigned;
  }
  ++rc_;
  Send(FrameType::SABME, true, true);
  StartT200();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::EstablishmentAnswered(const LapdFrame* frame) {
  // The SABME went out with P set, so its answer must carry F. A UA without F is reported, and
  // T200 runs on.
  if (!frame->pf) {
    Report([this] { user_.MdlError(sapi_, tei_, 'D'); });
    return S::AwaitingEstablishment;
  }
  StopT200();
  StartT203();
  ResetVariables();
  Report([this] { user_.DlEstablished(sapi_, tei_); });
  state_ = S::MultipleFrameEstablished;
  SendPending();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::EstablishmentRefused(const LapdFrame* frame) {
  // Without F this DM does not answer the SABME, so the wait goes on under the running T200.
  if (!frame->pf) return S::AwaitingEstablishment;
  StopT200();
  DiscardQueues();
  Report([this] { user_.DlReleased(sapi_, tei_); });
  return std::nullopt;
}

std::optional<LinkState> LapdLink::StartRelease(const LapdFrame*) {
  DiscardQueues();
  rc_ = 0;
  Send(FrameType::DISC, true, true);
  StopT203();
  StartT200();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::RetryRelease(const LapdFrame*) {
  // Counted as in RetryEstablishment. When the repeats are used up, the link counts as released
  // although the peer has not confirmed it.
  if (rc_ == parameters_.n200) {
    Report([this] { user_.MdlError(sapi_, tei_, 'H'); });
    Report([this] { user_.DlReleased(sapi_, tei_); });
    return S::TeiAssigned;
  }
  ++rc_;
  Send(FrameType::DISC, true, true);
  StartT200();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::ReleaseAnswered(const LapdFrame* frame) {
  // The DISC carried P, so only an answer with F ends the wait.
  if (!frame->pf) return S::AwaitingRelease;
  StopT200();
  Report([this] { user_.DlReleased(sapi_, tei_); });
  return std::nullopt;
}

std::optional<LinkState> LapdLink::PeerRelease(const LapdFrame* frame) {
  DiscardQueues();
  Send(FrameType::UA, false, frame->pf);
  // Either timer may be running here: T203 on a quiet link, T200 with a frame or a poll
  // outstanding.
  StopT200();
  StopT203();
  Report([this] { user_.DlReleased(sapi_, tei_); });
  return std::nullopt;
}

std::optional<LinkState> LapdLink::UnsolicitedUa(const LapdFrame*) {
  Report([this] { user_.MdlError(sapi_, tei_, 'C'); });
  return std::nullopt;
}

std::optional<LinkState> LapdLink::UnsolicitedDm(const LapdFrame* frame) {
  if (frame->pf) {
    Report([this] { user_.MdlError(sapi_, tei_, 'B'); });
    return std::nullopt;
  }
  Report([this] { user_.MdlError(sapi_, tei_, 'E'); });
  StartEstablishment(nullptr);
  // The rows with this action name the state they start from, so the change must be returned.
  return S::AwaitingEstablishment;
}

std::optional<LinkState> LapdLink::FrameRejected(const LapdFrame*) {
  Report([this] { user_.MdlError(sapi_, tei_, 'K'); });
  StartEstablishment(nullptr);
  return std::nullopt;
}

// Works in two halves. N(S) decides whether the information is delivered and what is answered;
// N(R) then acknowledges our own frames, even when the information was discarded.
std::optional<LinkState> LapdLink::ReceiveI(const LapdFrame* frame) {
  if (ownBusy_) {
    // The information is discarded; a poll still gets its answer.
    if (frame->pf) Send(FrameType::RNR, false, true);
  } else if (frame->ns == vr_) {
    vr_ = Mod128(vr_ + 1);
    rejectException_ = false;
    std::vector<std::uint8_t> message = frame->info;
    Report([this, message = std::move(message)] { user_.DlData(sapi_, tei_, message); });
    if (frame->pf) {
      Send(FrameType::RR, false, true);
    } else {
      // A waiting I frame carries the acknowledgement; otherwise an RR does.
      std::uint8_t before = vs_;
      if (state_ == S::MultipleFrameEstablished) SendPending();
      if (vs_ == before) Send(FrameType::RR, false, false);
    }
  } else if (rejectException_) {
    if (frame->pf) Send(FrameType::RR, false, true);
  } else {
    // One REJ for each gap. With vr_ at 4, frames 5 and 6 bring a single REJ with N(R) 4; until
    // frame 4 arrives, only a poll gets a further answer.
    rejectException_ = true;
    Send(FrameType::REJ, false, frame->pf);
  }
  if (!ValidNr(frame->nr)) return NrError();
  // In recovery an N(R) only frees frames. Timers and sending wait for the answer to our poll,
  // which RecoveryReceiveSupervisory handles.
  if (state_ == S::TimerRecovery) {
    Acknowledge(frame->nr);
    return std::nullopt;
  }
  if (peerBusy_) {
    Acknowledge(frame->nr);
  } else if (frame->nr == vs_) {
    Acknowledge(frame->nr);
    StopT200();
    StartT203();
  } else if (frame->nr != va_) {
    Acknowledge(frame->nr);
    // Some frames are still outstanding, so T200 starts afresh for them. An N(R) equal to va_
    // brings nothing new and leaves the timer alone.
    StartT200();
  }
  SendPending();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::ReceiveSupervisory(const LapdFrame* frame) {
  bool isCommand = !frame->cr;
  // Settled anew by each supervisory frame: RNR sets it, RR and REJ clear it.
  peerBusy_ = frame->type == FrameType::RNR;
  if (isCommand && frame->pf) {
    SendReceiverState(false, true);
  } else if (!isCommand && frame->pf) {
    // No poll of ours is open in this state, so the F bit answers nothing. It is reported, and the
    // rest of the frame still counts.
    Report([this] { user_.MdlError(sapi_, tei_, 'A'); });
  }
  if (!ValidNr(frame->nr)) return NrError();
  if (frame->type == FrameType::REJ) {
    Acknowledge(frame->nr);
    // SendPending starts T200 only if it is not running. Stopping it here gives the first repeated
    // frame a full period.
    StopT200();
    StartT203();
    RequeueUnacknowledged();
  } else if (frame->type == FrameType::RNR) {
    Acknowledge(frame->nr);
    StopT203();
    StartT200();
  } else if (frame->nr == vs_) {
    Acknowledge(frame->nr);
    StopT200();
    StartT203();
  } else if (frame->nr != va_) {
    Acknowledge(frame->nr);
    StartT200();
  }
  SendPending();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::RecoveryReceiveSupervisory(const LapdFrame* frame) {
  bool isCommand = !frame->cr;
  peerBusy_ = frame->type == FrameType::RNR;
  if (isCommand && frame->pf) SendReceiverState(false, true);
  if (!ValidNr(frame->nr)) return NrError();
  Acknowledge(frame->nr);
  // Only a response with F ends recovery; after anything else T200 keeps running for the open
  // poll.
  if (isCommand || !frame->pf) return std::nullopt;
  // The answer to our poll: resume from what the peer has.
  StopT200();
  StartT203();
  RequeueUnacknowledged();
  // Set for SendPending, which needs this state, and returned below as well, because the row's
  // next state is TimerRecovery and Handle would put that back.
  state_ = S::MultipleFrameEstablished;
  SendPending();
  return S::MultipleFrameEstablished;
}

std::optional<LinkState> LapdLink::EnterRecoveryOnT200(const LapdFrame*) {
  rc_ = 0;
  RetransmitLastOrEnquire();
  // The transmission above counts as the first try, whereas EnterRecoveryOnT203 leaves rc_ at 0.
  // With n200 at 3, recovery entered here polls three times before error I, and recovery entered
  // from T203 four times.
  ++rc_;
  StartT200();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::EnterRecoveryOnT203(const LapdFrame*) {
  TransmitEnquiry();
  rc_ = 0;
  StartT200();
  return std::nullopt;
}

std::optional<LinkState> LapdLink::RecoveryT200(const LapdFrame*) {
  if (rc_ == parameters_.n200) {
    Report([this] { user_.MdlError(sapi_, tei_, 'I'); });
    StartEstablishment(nullptr);
    return S::AwaitingEstablishment;
  }
  RetransmitLastOrEnquire();
  ++rc_;
  StartT200();
  return std::nullopt;
}

// Without a valid N(R) the two ends share no count to resume from, so the link is set up anew and
// its queues are dropped. Callers must return the result, or their row would keep the old state.
std::optional<LinkState> LapdLink::NrError() {
  Report([this] { user_.MdlError(sapi_, tei_, 'J'); });
  StartEstablishment(nullptr);
  return S::AwaitingEstablishment;
}

void LapdLink::Send(FrameType type, bool isCommand, bool pf) {
  LapdFrame frame = isCommand ? NetworkCommand(sapi_, tei_, type, pf) : NetworkResponse(sapi_, tei_, type, pf);
  frame.nr = vr_;
  transmit_(frame);
}

void LapdLink::SendI(const std::vector<std::uint8_t>& info, std::uint8_t ns, bool poll) {
  LapdFrame frame = NetworkCommand(sapi_, tei_, FrameType::I, poll);
  frame.ns = ns;
  frame.nr = vr_;
  frame.info = info;
  transmit_(frame);
}

void LapdLink::SendReceiverState(bool isCommand, bool pf) {
  Send(ownBusy_ ? FrameType::RNR : FrameType::RR, isCommand, pf);
}

void LapdLink::TransmitEnquiry() { SendReceiverState(true, true); }

std::optional<LinkState> LapdLink::EnterOwnBusy(const LapdFrame*) {
  // Only a change is announced, so a repeated BusySet sends no second RNR.
  if (!ownBusy_) {
    ownBusy_ = true;
    Send(FrameType::RNR, false, false);
  }
  return std::nullopt;
}

std::optional<LinkState> LapdLink::LeaveOwnBusy(const LapdFrame*) {
  if (ownBusy_) {
    ownBusy_ = false;
    Send(FrameType::RR, false, false);
  }
  return std::nullopt;
}

// Builds the FRMR but does not send it or touch the link. The control octets are recovered by
// encoding the frame again, where they follow the two address octets.
LapdFrame LapdLink::FrameReject(const LapdFrame& frame, bool shortForm) const {
  constexpr std::uint8_t UNDEFINED_CONTROL = 0x01;  // W
  std::vector<std::uint8_t> encoded = EncodeLapdFrame(frame);
  std::uint8_t control1 = encoded[2];
  // U frames have one control octet; I and S frames two.
  bool twoOctets = (control1 & 0x01) == 0 || (control1 & 0x03) == 0x01;
  std::uint8_t control2 = twoOctets ? encoded[3] : 0;
  std::uint8_t response = frame.cr ? 1 : 0;  // the rejected frame was a user response
  LapdFrame reject = NetworkResponse(sapi_, tei_, FrameType::FRMR, frame.pf);
  if (shortForm) {
    // The short form packs both counters modulo 8 into one octet. With vr_ 10, vs_ 5 and a
    // rejected response this is 0x40 | 0x10 | 0x0A, or 0x5A; the long form has 0x0A and 0x15
    // instead.
    reject.info = {control1, static_cast<std::uint8_t>((vr_ & 0x07) << 5 | response << 4 | (vs_ & 0x07) << 1),
                   UNDEFINED_CONTROL};
  } else {
    reject.info = {control1, control2, static_cast<std::uint8_t>(vs_ << 1),
                   static_cast<std::uint8_t>(vr_ << 1 | response), UNDEFINED_CONTROL};
  }
  return reject;
}

void LapdLink::RetransmitLastOrEnquire() {
  if (peerBusy_ || unacknowledged_.empty()) {
    TransmitEnquiry();
  } else {
    // The newest unacknowledged frame went out with N(S) one below vs_, which is 127 when vs_ is
    // 0. P is set so that the peer has to answer with F.
    SendI(unacknowledged_.back(), Mod128(vs_ - 1), true);
  }
}

void LapdLink::SendPending() {
  if (state_ != S::MultipleFrameEstablished) return;
  // The difference is the number of unacknowledged frames, also across the wrap: vs_ 2 and va_ 126
  // give 4. Sending stops when it reaches k.
  while (!peerBusy_ && !pending_.empty() && Mod128(vs_ - va_) < parameters_.k) {
    // Sent before the message is moved away, and with vs_ not yet advanced.
    SendI(pending_.front(), vs_, false);
    unacknowledged_.push_back(std::move(pending_.front()));
    pending_.pop_front();
    vs_ = Mod128(vs_ + 1);
    // A running T200 is not restarted, so it keeps timing the earlier frames.
    if (!t200_) {
      StopT203();
      StartT200();
    }
  }
}

// Accepts va_ to vs_ inclusive, counted from va_. With va_ 126 and vs_ 2, N(R) 1 lies 3 ahead and
// passes, while 3 lies 5 ahead and fails.
bool LapdLink::ValidNr(std::uint8_t nr) const { return Mod128(nr - va_) <= Mod128(vs_ - va_); }

// Expects an N(R) that ValidNr has accepted; any other would empty the whole queue before the loop
// ends.
void LapdLink::Acknowledge(std::uint8_t nr) {
  while (va_ != nr && !unacknowledged_.empty()) {
    unacknowledged_.pop_front();
    va_ = Mod128(va_ + 1);
  }
  va_ = nr;
}

// Moves from the back of one queue to the front of the other, which keeps the order: 5 and 6
// before a waiting 7 become 5, 6, 7. With vs_ back at va_ they get their old N(S) again.
void LapdLink::RequeueUnacknowledged() {
  while (!unacknowledged_.empty()) {
    pending_.push_front(std::move(unacknowledged_.back()));
    unacknowledged_.pop_back();
  }
  vs_ = va_;
}

void LapdLink::DiscardQueues() {
  unacknowledged_.clear();
  pending_.clear();
}

void LapdLink::ResetVariables() {
  vs_ = va_ = vr_ = 0;
  rc_ = 0;
  peerBusy_ = false;
  ownBusy_ = false;
  rejectException_ = false;
}

void LapdLink::StartT200() {
  StopT200();
  t200_ = scheduler_.ScheduleAfter(parameters_.t200, [this] {
    // Cleared before Handle, as the timer has fired: the actions take a set t200_ to mean that it
    // is still running.
    t200_.reset();
    Handle(E::T200, nullptr);
  });
}

void LapdLink::StopT200() {
  if (t200_) scheduler_.Cancel(*t200_);
  t200_.reset();
}

void LapdLink::StartT203() {
  StopT203();
  t203_ = scheduler_.ScheduleAfter(parameters_.t203, [this] {
    t203_.reset();
    Handle(E::T203, nullptr);
  });
}

void LapdLink::StopT203() {
  if (t203_) scheduler_.Cancel(*t203_);
  t203_.reset();
}

}  // namespace sim::network
