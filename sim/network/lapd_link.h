// The network's end of one LAPD data link (one SAPI and TEI): link
// establishment and release, and multiple-frame operation with the network's
// own T200, T203, N200 and window k.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/scheduler.h"
#include "lapd_frame.h"

namespace sim::network {

struct LapdParameters {
  SimTime t200 = 1 * kSecond;
  SimTime t203 = 10 * kSecond;
  int n200 = 3;
  int k = 1;  // outstanding I frames the network allows itself
};

enum class LinkState : std::uint8_t {
  TeiAssigned = 4,
  AwaitingEstablishment = 5,
  AwaitingRelease = 6,
  MultipleFrameEstablished = 7,
  TimerRecovery = 8,
};

// What the link reports upwards. Reports are made after the link has finished
// handling the frame or timer that caused them, so the user may call back
// into the link from inside a report.
class LapdLinkUser {
 public:
  virtual ~LapdLinkUser() = default;
  virtual void DlEstablished(std::uint8_t sapi, std::uint8_t tei) = 0;
  virtual void DlReleased(std::uint8_t sapi, std::uint8_t tei) = 0;
  virtual void DlData(std::uint8_t sapi, std::uint8_t tei, std::span<const std::uint8_t> message) = 0;
  // Management errors A..O; the network only counts them.
  virtual void MdlError(std::uint8_t sapi, std::uint8_t tei, char code) = 0;
};

class LapdLink {
 public:
  using Transmit = std::function<void(const LapdFrame&)>;

  LapdLink(Scheduler& scheduler, std::uint8_t sapi, std::uint8_t tei, const LapdParameters& parameters,
           Transmit transmit, LapdLinkUser& user);
  ~LapdLink();
  LapdLink(const LapdLink&) = delete;
  LapdLink& operator=(const LapdLink&) = delete;

  // A frame from the user addressed to this link's SAPI and TEI.
  void Receive(const LapdFrame& frame);
  void EstablishRequest();
  void ReleaseRequest();
  // Sent as soon as the link and the window allow; a request on a released
  // link establishes it first.
  void DataRequest(std::vector<std::uint8_t> message);
  // Layer 1 went down or the TEI was removed: back to TEI-assigned without a frame.
  void Reset();
  // Own receiver busy: while set, an established link answers RNR and
  // discards the I frames it receives; clearing it sends RR. A link not
  // established takes no notice.
  void SetOwnReceiverBusy(bool busy) { Handle(busy ? Event::BusySet : Event::BusyClear, nullptr); }
  // The FRMR response that rejects `frame`, as this link's state stands: the
  // standard form with five information octets (modulo 128), or the short
  // form with three. It names the frame's control field undefined (W).
  LapdFrame FrameReject(const LapdFrame& frame, bool shortForm) const;

  LinkState State() const { return state_; }
  std::uint8_t Sapi() const { return sapi_; }
  std::uint8_t Tei() const { return tei_; }
  std::uint8_t VS() const { return vs_; }
  std::uint8_t VA() const { return va_; }
  std::uint8_t VR() const { return vr_; }
  bool OwnReceiverBusy() const { return ownBusy_; }
  bool PeerReceiverBusy() const { return peerBusy_; }

  enum class Event : std::uint8_t {
    Sabme, Disc, Ua, Dm, Frmr, ICommand, Supervisory, T200, T203, EstablishReq, ReleaseReq, DataReq,
    BusySet, BusyClear,
  };
  using Action = std::optional<LinkState> (LapdLink::*)(const LapdFrame*);
  struct Transition {
    LinkState state;
    Event event;
    Action action;
    LinkState next;
  };

 private:
  static const Transition TRANSITIONS[];

  void Handle(Event event, const LapdFrame* frame);

  // Actions of the table; a returned state overrides the table's next state.
  std::optional<LinkState> Ignore(const LapdFrame*);
  std::optional<LinkState> AnswerUaFinal(const LapdFrame* frame);
  std::optional<LinkState> AnswerDmFinal(const LapdFrame* frame);
  std::optional<LinkState> AnswerDmIfPolled(const LapdFrame* frame);
  std::optional<LinkState> AcceptEstablishment(const LapdFrame* frame);
  std::optional<LinkState> AcceptReestablishment(const LapdFrame* frame);
  std::optional<LinkState> StartEstablishment(const LapdFrame*);
  std::optional<LinkState> QueueAndEstablish(const LapdFrame*);
  std::optional<LinkState> Queue(const LapdFrame*);
  std::optional<LinkState> QueueAndSend(const LapdFrame*);
  std::optional<LinkState> RetryEstablishment(const LapdFrame*);
  std::optional<LinkState> EstablishmentAnswered(const LapdFrame* frame);
  std::optional<LinkState> EstablishmentRefused(const LapdFrame* frame);
  std::optional<LinkState> StartRelease(const LapdFrame*);
  std::optional<LinkState> RetryRelease(const LapdFrame*);
  std::optional<LinkState> ReleaseAnswered(const LapdFrame* frame);
  std::optional<LinkState> PeerRelease(const LapdFrame* frame);
  std::optional<LinkState> UnsolicitedUa(const LapdFrame*);
  std::optional<LinkState> UnsolicitedDm(const LapdFrame* frame);
  std::optional<LinkState> FrameRejected(const LapdFrame*);
  std::optional<LinkState> ReceiveI(const LapdFrame* frame);
  std::optional<LinkState> ReceiveSupervisory(const LapdFrame* frame);
  std::optional<LinkState> RecoveryReceiveSupervisory(const LapdFrame* frame);
  std::optional<LinkState> EnterRecoveryOnT200(const LapdFrame*);
  std::optional<LinkState> EnterRecoveryOnT203(const LapdFrame*);
  std::optional<LinkState> RecoveryT200(const LapdFrame*);
  std::optional<LinkState> EnterOwnBusy(const LapdFrame*);
  std::optional<LinkState> LeaveOwnBusy(const LapdFrame*);

  void Send(FrameType type, bool isCommand, bool pf);
  // RR, or RNR while the own receiver is busy.
  void SendReceiverState(bool isCommand, bool pf);
  void SendI(const std::vector<std::uint8_t>& info, std::uint8_t ns, bool poll);
  void TransmitEnquiry();
  void RetransmitLastOrEnquire();
  void SendPending();
  bool ValidNr(std::uint8_t nr) const;
  void Acknowledge(std::uint8_t nr);
  void RequeueUnacknowledged();
  void DiscardQueues();
  void ResetVariables();
  std::optional<LinkState> NrError();
  void StartT200();
  void StopT200();
  void StartT203();
  void StopT203();
  void Report(std::function<void()> report);
  void DeliverReports();

  Scheduler& scheduler_;
  std::uint8_t sapi_;
  std::uint8_t tei_;
  LapdParameters parameters_;
  Transmit transmit_;
  LapdLinkUser& user_;

  LinkState state_ = LinkState::TeiAssigned;
  std::uint8_t vs_ = 0, va_ = 0, vr_ = 0;
  int rc_ = 0;
  bool peerBusy_ = false;
  bool ownBusy_ = false;
  bool rejectException_ = false;
  std::deque<std::vector<std::uint8_t>> unacknowledged_;  // V(A) .. V(S)-1
  std::deque<std::vector<std::uint8_t>> pending_;         // not yet sent
  std::vector<std::uint8_t> requested_;                   // the DataRequest being handled
  std::optional<Scheduler::EventId> t200_, t203_;
  std::deque<std::function<void()>> reports_;
  bool reporting_ = false;
};

}  // namespace sim::network
