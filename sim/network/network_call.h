// One call on a line as the network side of DSS1 call control sees it:
// a call the line's user places (its answers go out with the call
// reference flag set) or a call the network offers to the line.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/scheduler.h"
#include "call_information.h"
#include "call_leg.h"
#include "q931_codes.h"
#include "q931_message.h"

namespace sim::network {

class CallControl;

// Overlap receiving on a point-to-point line: an offered SETUP carries the
// first digits of the called number without Sending Complete, and the
// rest follow one by one in INFORMATION once the terminal acknowledges it.
struct OverlapReceiving {
  std::uint8_t firstDigits = 0;  // 0: numbers go en bloc
  bool operator==(const OverlapReceiving&) const = default;
};

// The channel identification of a SETUP the network offers to a line.
enum class OfferedChannel : std::uint8_t { Exclusive, Preferred };

struct CallTimers {
  SimTime t301 = 180 * kSecond;
  SimTime t302 = 15 * kSecond;
  SimTime t303 = 4 * kSecond;
  SimTime t305 = 30 * kSecond;
  SimTime t308 = 4 * kSecond;
  SimTime t309 = 90 * kSecond;
  SimTime t310 = 10 * kSecond;
  SimTime t316 = 120 * kSecond;
  SimTime t322 = 4 * kSecond;
  // When a line's link or layer 1 goes away, its active calls are cleared
  // towards the other side with cause 27 after this hold time, and calls
  // being set up at once; 0: active calls wait for T309 as the standard has it.
  SimTime lineLossHold = 0;
  // How often an unanswered RESTART goes out again before the network gives up.
  int restartRepeats = 2;
};

// Overlap sending: a SETUP whose number is not yet complete is acknowledged
// and the digits that follow in INFORMATION are collected under T302.
struct OverlapSending {
  bool enabled = false;
  // The digits of a complete number; 0: complete once it reaches a line or far end.
  std::uint8_t numberLength = 0;
  bool operator==(const OverlapSending&) const = default;
};

class NetworkCall : public CallLeg {
 public:
  enum class Origin : std::uint8_t { User, Network };
  enum class Event : std::uint8_t {
    Setup, SetupAck, Alerting, CallProceeding, Progress, Connect, ConnectAck, Disconnect, Release, ReleaseComplete,
    StatusEnquiry, Status, Information, Notify, Offer, FarAlerting, FarConnected, FarProgress, FarCleared,
    LinkFailed, LinkRestored, T301, T302, T303, T305, T308, T309, T310, T322, ChargingInterval, LineLossHold,
  };
  struct EventData {
    std::uint8_t tei = 0;
    const Q931Message* message = nullptr;
    const Cause* cause = nullptr;
    std::uint8_t description = 0;
    const std::vector<std::uint8_t>* progress = nullptr;
    const PassedElements* passed = nullptr;
  };
  using Action = std::optional<CallState> (NetworkCall::*)(const EventData&);
  struct Transition {
    CallState state;
    Event event;
    Action action;
    CallState next;
  };

  NetworkCall(CallControl& control, Origin origin, std::uint16_t crValue);
  ~NetworkCall() override;

  // A message on this call's reference from the terminal with `tei`.
  // Returns false when the call has no procedure for it in its state.
  bool Receive(std::uint8_t tei, const Q931Message& message);
  // Offers the call to the line; the exchange has linked it to the caller.
  void Offer(const CallOffer& offer, std::uint8_t channel);
  // Asks the call's terminal for its call state with STATUS ENQUIRY, under T322.
  void EnquireStatus();
  // Sends STATUS with `causeValue` and the call state to `tei`.
  void SendStatus(std::uint8_t tei, std::uint8_t causeValue, std::vector<std::uint8_t> diagnostics = {});
  // The call is torn down without a message (restart, layer 1 loss).
  void ReleaseLocally(std::uint8_t causeValue);
  // The data link the call's terminal used went down, or came back.
  void LinkFailed(std::uint8_t tei) { Handle(Event::LinkFailed, {tei, nullptr, nullptr, 0}); }
  void LinkRestored(std::uint8_t tei) { Handle(Event::LinkRestored, {tei, nullptr, nullptr, 0}); }

  void FarAlerting(const std::vector<std::uint8_t>& progress) override;
  void FarConnected(const PassedElements& passed) override;
  void FarProgress(std::uint8_t description) override;
  void FarCleared(const Cause& cause, const PassedElements& passed) override;
  OctetEndpoint& BEndpoint() override;

  CallState State() const { return state_; }
  // The cause the call is being cleared with: the first a clearing message
  // carried, from the user or the network; none while nobody clears.
  const std::optional<Cause>& ClearingCause() const { return cause_; }
  Origin Side() const { return origin_; }
  std::uint16_t CallReference() const { return crValue_; }
  std::uint8_t Channel() const { return channel_; }
  bool ServesTei(std::uint8_t tei) const;
  bool Finished() const { return state_ == CallState::N0_Null; }

 private:
  static const Transition TRANSITIONS[];

  bool Handle(Event event, const EventData& data);

  std::optional<CallState> Ignore(const EventData&);
  std::optional<CallState> AcceptSetup(const EventData& data);
  std::optional<CallState> AddDigits(const EventData& data);
  std::optional<CallState> IncompleteNumber(const EventData&);
  std::optional<CallState> SendSetup(const EventData&);
  std::optional<CallState> SendAlerting(const EventData&);
  std::optional<CallState> SendConnect(const EventData&);
  std::optional<CallState> SendProgress(const EventData& data);
  std::optional<CallState> DisconnectUsers(const EventData& data);
  std::optional<CallState> ResponderAlerting(const EventData& data);
  std::optional<CallState> ResponderProceeding(const EventData& data);
  std::optional<CallState> ResponderConnect(const EventData& data);
  std::optional<CallState> ResponderCleared(const EventData& data);
  std::optional<CallState> PassProgress(const EventData& data);
  std::optional<CallState> UserDisconnect(const EventData& data);
  std::optional<CallState> UserRelease(const EventData& data);
  std::optional<CallState> UserReleaseComplete(const EventData& data);
  std::optional<CallState> AnswerStatusEnquiry(const EventData& data);
  std::optional<CallState> CheckStatus(const EventData& data);
  std::optional<CallState> RepeatStatusEnquiry(const EventData&);
  std::optional<CallState> ChargeInterval(const EventData&);
  std::optional<CallState> ReleaseIncompatible(std::uint8_t causeValue);
  std::optional<CallState> NoAnswerToSetup(const EventData&);
  std::optional<CallState> NoAnswerFromAlertedUser(const EventData&);
  std::optional<CallState> NoProgressAfterProceeding(const EventData&);
  std::optional<CallState> ReleaseAfterT305(const EventData&);
  std::optional<CallState> RepeatRelease(const EventData&);
  std::optional<CallState> AwaitLinkRestoration(const EventData&);
  std::optional<CallState> ReportStateAfterRestoration(const EventData&);
  std::optional<CallState> ClearAfterLinkLoss(const EventData&);
  std::optional<CallState> ReleaseAfterLinkLoss(const EventData& data);

  Q931Message Message(std::uint16_t type) const;
  void SendToUsers(const Q931Message& message);
  void SendTo(std::uint8_t tei, const Q931Message& message);
  std::optional<CallState> Proceed();
  bool NumberComplete(const Q931Message& message) const;
  std::optional<CallState> Reject(std::uint8_t tei, std::uint8_t causeValue, std::vector<std::uint8_t> diagnostics = {});
  std::optional<CallState> Disconnect(const Cause& cause, const PassedElements& passed = {});
  void TakeNamedChannel(const Q931Message& message);
  void SendRemainingDigits();
  void AddDisplay(Q931Message& message, const std::string& text) const;
  void StartCharging();
  void SendCharges();
  // The end of the call's display and charges, once.
  void AddEndOfCall(Q931Message& message);
  void AddResponder(std::uint8_t tei);
  bool RemoveTei(std::uint8_t tei);
  Cause FarCause(const Q931Message* message) const;
  void NoteCause(const Cause& cause) {
    if (!cause_) cause_ = cause;
  }
  void NoteUserCause(const Q931Message* message);
  void StartTimer(Event timer, SimTime delay);
  void StopTimer(Event timer);
  void StopTimers();
  void EnterNull();

  CallControl& control_;
  Origin origin_;
  std::uint16_t crValue_;
  CallState state_ = CallState::N0_Null;
  std::uint8_t channel_ = 0;  // 0 none, 1 B1, 2 B2
  std::vector<std::uint8_t> teis_;  // the user's TEI; before a network call is answered, every responder
  bool selected_ = false;
  int t303Expiries_ = 0;
  int t308Expiries_ = 0;
  int t322Expiries_ = 0;
  std::optional<Cause> rejectCause_;
  std::optional<Cause> cause_;
  Cause clearingCause_;
  Q931Message setup_;  // kept to be repeated on T303
  PartyNumber called_;  // the called number; of a call the user places, what it has dialled so far
  std::string digitsToSend_;  // of an offered call whose number goes in overlap
  std::vector<std::uint8_t> bearer_;  // of a call the user places
  PartyNumber calling_;
  PassedElements passedOn_;
  CallInformation information_;  // of a call the user places
  std::uint32_t units_ = 0;
  bool endTold_ = false;
  std::map<Event, Scheduler::EventId> timers_;
  // Stands in for the B channel while the call has none.
  struct NoChannel : OctetEndpoint {
    void Deliver(std::span<const std::uint8_t>) override {}
  } noChannel_;
};

}  // namespace sim::network
