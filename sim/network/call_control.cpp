/*
 * Ties the signalling messages of one line to its calls. DlData decodes what arrives and Dispatch
 * gives it to the call that owns the reference, starts a new call for a SETUP, or answers for
 * references without a call. Messages going out pass Send, where an armed misbehaviour may replace
 * them, and then Transmit, which turns them into the line's dialect. The calls share calls_ and
 * the two entries of channelBusy_; a finished call stays in calls_ until Sweep, so loops over the
 * list skip it.
 */
#include "call_control.h"

#include <algorithm>
#include <utility>

#include "tr6_dialect.h"

namespace sim::network {
namespace {

// Identifiers below 0x10 in codeset 0 must be understood by the receiver.
bool ComprehensionRequired(const InformationElement& element) {
  // The three identifiers excepted here also lie below 0x10, but they are known and so never count
  // as an element that was not understood.
  return element.codeset == 0 && !element.SingleOctet() && element.id < 0x10 &&
         element.id != IE_SEGMENTED_MESSAGE && element.id != IE_BEARER_CAPABILITY && element.id != IE_CAUSE;
}

// Dispatch lets these through in spite of an unknown element, so that a call can still be cleared.
bool IsClearing(std::uint16_t type) {
  return type == MT_DISCONNECT || type == MT_RELEASE || type == MT_RELEASE_COMPLETE;
}

}  // namespace

// The initialisers read config_ and not config, which has been moved from by then.
CallControl::CallControl(Scheduler& scheduler, CallControlConfig config, CallRouter& router,
                         std::array<BChannelPort*, 2> channels)
    : scheduler_(scheduler), config_(std::move(config)), rules_(RulesOf(config_.variant)),
      spids_(rules_.initialisation, config_.spids,
             [this](std::uint8_t tei, const Q931Message& message) { Send(tei, message); }),
      router_(router), channels_(channels),
      restarts_(scheduler, config_.timers.t316, config_.timers.restartRepeats,
                [this](std::uint8_t tei, const Q931Message& message) { Send(tei, message); }) {
  ScheduleRestart();
}

// Both events capture this and would run on a destroyed object if they stayed scheduled.
CallControl::~CallControl() {
  if (sweep_) scheduler_.Cancel(*sweep_);
  if (restartTimer_) scheduler_.Cancel(*restartTimer_);
}

// Each event schedules the next one when it is done, so restarts repeat at the interval; an
// interval of 0 turns them off.
void CallControl::ScheduleRestart() {
  if (config_.restartInterval == 0) return;
  restartTimer_ = scheduler_.ScheduleAfter(config_.restartInterval, [this] {
    restartTimer_.reset();
    if (layer2_ != nullptr) {
      for (const LapdLink* link : layer2_->Links())
        if (link->Sapi() == SAPI_SIGNALLING && link->State() == LinkState::MultipleFrameEstablished)
          SendRestart(link->Tei(), 0);
    }
    ScheduleRestart();
  });
}

// Channel 0 stands for the whole interface and releases every unfinished call. The calls are
// released here before the RESTART goes out.
void CallControl::SendRestart(std::uint8_t tei, std::uint8_t channel) {
  for (auto& call : calls_) {
    if (call->Finished() || (channel != 0 && call->Channel() != channel)) continue;
    call->ReleaseLocally(CAUSE_TEMPORARY_FAILURE);
  }
  restarts_.Restart(tei, channel);
}

void CallControl::DlData(std::uint8_t sapi, std::uint8_t tei, std::span<const std::uint8_t> bytes) {
  if (sapi != SAPI_SIGNALLING) return;
  Q931Decoded decoded = DecodeQ931(bytes);
  // What is not even a call control message of this protocol gets no answer.
  if (!decoded.message || decoded.message->pd != rules_.protocolDiscriminator) return;
  // Asked before the length of the call reference is checked, so spids_ also sees messages whose
  // reference is not one octet long.
  if (spids_.Takes(*decoded.message)) {
    spids_.Receive(tei, *decoded.message);
    return;
  }
  if (decoded.message->crLength != 1) return;
  // From here on the code handles one set of messages only; Transmit translates the answers back.
  if (rules_.protocolDiscriminator == PD_1TR6) decoded.message = FromTr6(*decoded.message);
  Dispatch(tei, decoded);
}

// Only calls that this terminal takes part in hear of its link.
void CallControl::DlEstablished(std::uint8_t sapi, std::uint8_t tei) {
  if (sapi != SAPI_SIGNALLING) return;
  for (auto& call : calls_)
    if (!call->Finished() && call->ServesTei(tei)) call->LinkRestored(tei);
}

void CallControl::DlReleased(std::uint8_t sapi, std::uint8_t tei) {
  if (sapi != SAPI_SIGNALLING) return;
  spids_.Forget(tei);
  // Calls still waiting for an answer to a broadcast do not depend on one link.
  for (auto& call : calls_)
    if (!call->Finished() && call->ServesTei(tei)) call->LinkFailed(tei);
}

// The order of the checks decides the answer: the global reference first, then the call, then the
// message type, then elements not understood, and last whether the call's state allows the
// message.
void CallControl::Dispatch(std::uint8_t tei, const Q931Decoded& decoded) {
  const Q931Message& message = *decoded.message;
  if (message.IsGlobal()) {
    AnswerGlobal(tei, message);
    return;
  }
  // Remembers the first such element only; its identifier becomes the diagnostic of the answer.
  const InformationElement* unknown = nullptr;
  for (const auto& element : message.elements)
    if (ComprehensionRequired(element) && unknown == nullptr) unknown = &element;

  NetworkCall* call = Find(tei, message);
  if (call == nullptr) {
    // A clear flag marks a message from the side that chose the reference, so only such a SETUP
    // can open a call from the user.
    if (message.type == MT_SETUP && !message.crFlag) {
      // The SETUP is swallowed without an answer, and this uses up the armed entry.
      if (TakeArmed(Misbehaviour::IgnoreSetup)) return;
      if (unknown != nullptr) {
        ReplyWithCause(tei, message, MT_RELEASE_COMPLETE, CAUSE_MANDATORY_IE_MISSING, {unknown->id});
        return;
      }
      if (decoded.overrunElement == IE_BEARER_CAPABILITY) {
        ReplyWithCause(tei, message, MT_RELEASE_COMPLETE, CAUSE_INVALID_IE_CONTENTS, {IE_BEARER_CAPABILITY});
        return;
      }
      calls_.push_back(std::make_unique<NetworkCall>(*this, NetworkCall::Origin::User, message.crValue));
      calls_.back()->Receive(tei, message);
      return;
    }
    AnswerUnknownReference(tei, message);
    return;
  }
  if (MessageTypeName(message.type) == "unknown message") {
    call->SendStatus(tei, CAUSE_MESSAGE_TYPE_NONEXISTENT);
    return;
  }
  // Any other message with an element that was not understood is answered but does not reach the
  // call.
  if (unknown != nullptr && !IsClearing(message.type)) {
    call->SendStatus(tei, CAUSE_MANDATORY_IE_MISSING, {unknown->id});
    return;
  }
  if (!call->Receive(tei, message)) call->SendStatus(tei, CAUSE_MESSAGE_NOT_COMPATIBLE_WITH_STATE);
}

NetworkCall* CallControl::Find(std::uint8_t tei, const Q931Message& message) {
  // A user's own call references count per data link; the network's are
  // unique on the line and answered with the flag set.
  for (auto& call : calls_) {
    // A finished call no longer answers to its reference, even while it waits for the sweep.
    if (call->Finished() || call->CallReference() != message.crValue) continue;
    if (message.crFlag && call->Side() == NetworkCall::Origin::Network) return call.get();
    if (!message.crFlag && call->Side() == NetworkCall::Origin::User && call->ServesTei(tei)) return call.get();
  }
  return nullptr;
}

void CallControl::AnswerUnknownReference(std::uint8_t tei, const Q931Message& message) {
  switch (message.type) {
    case MT_RELEASE_COMPLETE:
      return;
    case MT_STATUS_ENQUIRY: {
      // The flag is turned round, because an answer goes to the side that chose the reference if
      // it came from there, and the other way about.
      Q931Message status = MakeMessage(MT_STATUS, message.crValue, !message.crFlag);
      status.Add(IE_CAUSE, EncodeCause({LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_RESPONSE_TO_STATUS_ENQUIRY, {}}));
      status.Add(IE_CALL_STATE, EncodeCallState(0));
      Send(tei, status);
      return;
    }
    case MT_STATUS: {
      const InformationElement* element = message.Find(IE_CALL_STATE);
      auto state = element ? DecodeCallState(element->contents) : std::nullopt;
      // The other side is in the null state as well, so both agree that there is no call. A STATUS
      // with another state, or with none that can be read, is answered with RELEASE COMPLETE.
      if (state && *state == 0) return;
      ReplyWithCause(tei, message, MT_RELEASE_COMPLETE, CAUSE_MESSAGE_NOT_COMPATIBLE_WITH_STATE);
      return;
    }
    case MT_SETUP:
      return;  // a SETUP with the flag set is nobody's call
    case MT_RELEASE:
      ReplyWithCause(tei, message, MT_RELEASE_COMPLETE, CAUSE_INVALID_CALL_REFERENCE);
      return;
    default:
      ReplyWithCause(tei, message, rules_.releaseForUnknownReference ? MT_RELEASE : MT_RELEASE_COMPLETE,
                     CAUSE_INVALID_CALL_REFERENCE);
      return;
  }
}

void CallControl::AnswerGlobal(std::uint8_t tei, const Q931Message& message) {
  switch (message.type) {
    case MT_RESTART:
      Restart(tei, message);
      return;
    case MT_RESTART_ACKNOWLEDGE:
      restarts_.Acknowledged(tei, message);
      return;
    // Gets no answer, since replying to a STATUS with a STATUS could go on without end.
    case MT_STATUS:
      return;
    default:
      ReplyWithCause(tei, message, MT_STATUS, CAUSE_INVALID_CALL_REFERENCE);
      return;
  }
}

void CallControl::Restart(std::uint8_t tei, const Q931Message& message) {
  const InformationElement* indicator = message.Find(IE_RESTART_INDICATOR);
  if (indicator == nullptr) {
    ReplyWithCause(tei, message, MT_STATUS, CAUSE_MANDATORY_IE_MISSING, {IE_RESTART_INDICATOR});
    return;
  }
  std::optional<std::uint8_t> restartClass = DecodeRestartClass(indicator->contents);
  const InformationElement* channelElement = message.Find(IE_CHANNEL_IDENTIFICATION);
  std::optional<ChannelIdentification> channel =
      channelElement ? DecodeChannelIdentification(channelElement->contents) : std::nullopt;
  // Both a missing and an unreadable channel identification end up as 0, meaning no channel was
  // named.
  std::uint8_t restartChannel = channel ? channel->selection : 0;
  // Class 0 restarts the channels named, so it needs channel 1 or 2; 0 names none and 3 leaves the
  // choice open. Other classes go on without a channel and release all calls.
  if (!restartClass || (*restartClass == 0 && (restartChannel == 0 || restartChannel == 3))) {
    ReplyWithCause(tei, message, MT_STATUS, CAUSE_INVALID_IE_CONTENTS, {IE_RESTART_INDICATOR});
    return;
  }
  for (auto& call : calls_) {
    if (call->Finished()) continue;
    if (*restartClass == 0 && call->Channel() != restartChannel) continue;
    call->ReleaseLocally(CAUSE_TEMPORARY_FAILURE);
  }
  Q931Message acknowledge = MakeMessage(MT_RESTART_ACKNOWLEDGE, 0, true);
  // The elements are returned as received, so the terminal can match the acknowledgement to its
  // request.
  if (channelElement != nullptr) acknowledge.elements.push_back(*channelElement);
  acknowledge.elements.push_back(*indicator);
  Send(tei, acknowledge);
}

void CallControl::ReplyWithCause(std::uint8_t tei, const Q931Message& to, std::uint16_t type,
                                 std::uint8_t causeValue, std::vector<std::uint8_t> diagnostics) {
  Q931Message reply = MakeMessage(type, to.crValue, !to.crFlag);
  reply.Add(IE_CAUSE, EncodeCause({LOCATION_LOCAL_PUBLIC_NETWORK, causeValue, std::move(diagnostics)}));
  // This answers messages that met no call, so the state reported is 0, the null state.
  if (type == MT_STATUS) reply.Add(IE_CALL_STATE, EncodeCallState(0));
  Send(tei, reply);
}

RouteResult CallControl::Offer(CallLeg& caller, const CallOffer& offer) {
  // 1TR6 describes a call by a service, so a bearer capability that maps to none cannot be offered
  // on such a line.
  if (rules_.protocolDiscriminator == PD_1TR6 && !ServiceOf(offer.bearerCapability))
    return {nullptr, {LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_INCOMPATIBLE_DESTINATION, {}}};
  std::uint8_t refusal = 0;
  // The channel is taken before the call is created, so a line with both channels in use is
  // reported busy and no call is left behind.
  std::optional<std::uint8_t> channel = AllocateChannel(std::nullopt, refusal);
  if (!channel) return {nullptr, {LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_USER_BUSY, {}}};
  calls_.push_back(std::make_unique<NetworkCall>(*this, NetworkCall::Origin::Network, NewCallReference()));
  NetworkCall& call = *calls_.back();
  // The legs are linked first, so the new call already has its partner when Offer runs.
  Link(caller, call);
  call.Offer(offer, *channel);
  return {&call, {}};
}

// Looks for the lowest free value from 1 to 127, the range of a one-octet reference. Finished
// calls not yet swept still occupy theirs, and references chosen by users do not matter here.
std::uint16_t CallControl::NewCallReference() const {
  for (std::uint16_t value = 1; value < 128; ++value) {
    bool used = std::any_of(calls_.begin(), calls_.end(), [value](const auto& call) {
      return call->Side() == NetworkCall::Origin::Network && call->CallReference() == value;
    });
    if (!used) return value;
  }
  return 127;
}

// Looks at the calls of both sides, unlike NewCallReference, because a wrong message must not hit
// a user's call by chance.
std::uint16_t CallControl::UnusedCallReference() const {
  for (std::uint16_t value = 1; value < 128; ++value) {
    bool used = std::any_of(calls_.begin(), calls_.end(), [value](const auto& call) { return call->CallReference() == value; });
    if (!used) return value;
  }
  return 127;
}

// An armed entry works once: it is removed when taken, and a second entry of the same kind serves
// the next occasion.
bool CallControl::TakeArmed(Misbehaviour what) {
  auto found = std::find_if(armed_.begin(), armed_.end(), [what](const auto& armed) { return armed.what == what; });
  if (found == armed_.end()) return false;
  armed_.erase(found);
  return true;
}

void CallControl::Send(std::uint8_t tei, const Q931Message& message) {
  auto armed = std::find_if(armed_.begin(), armed_.end(), [&message](const auto& a) { return Meets(a, message); });
  if (armed == armed_.end()) {
    Transmit(tei, message);
    return;
  }
  // Copied, because the erase below ends the life of the entry that armed points to.
  ArmedMisbehaviour taken = *armed;
  armed_.erase(armed);
  // The replacements go straight to Transmit, so they cannot set off another armed misbehaviour.
  for (const Q931Message& wrong : Misbehave(taken, message, UnusedCallReference())) Transmit(tei, wrong);
}

void CallControl::Transmit(std::uint8_t tei, const Q931Message& message) {
  if (layer2_ == nullptr) return;
  std::vector<std::uint8_t> bytes;
  if (rules_.protocolDiscriminator == PD_1TR6) {
    std::optional<Q931Message> translated = ToTr6(message);
    // A message without a counterpart in 1TR6 is not sent.
    if (!translated) return;
    bytes = EncodeQ931(*translated);
  } else {
    bytes = EncodeQ931(message);
  }
  // The group TEI reaches all terminals and has no link of its own, so the message goes out as
  // unnumbered data; any other TEI uses its acknowledged link.
  if (tei == TEI_GROUP) {
    layer2_->UnitDataRequest(SAPI_SIGNALLING, std::move(bytes));
  } else {
    layer2_->DataRequest(SAPI_SIGNALLING, tei, std::move(bytes));
  }
}

// Marks the channel it returns as busy; refusal is written only when nothing is returned. If
// channel 2 is wanted but busy, an exclusive wish is refused, while a mere preference gets channel
// 1 if that is free.
std::optional<std::uint8_t> CallControl::AllocateChannel(const std::optional<ChannelIdentification>& wanted,
                                                         std::uint8_t& refusal) {
  if (wanted && wanted->dChannel) {
    refusal = CAUSE_CHANNEL_NOT_AVAILABLE;
    return std::nullopt;
  }
  bool specific = wanted && (wanted->selection == 1 || wanted->selection == 2);
  if (specific && !channelBusy_[wanted->selection - 1]) {
    channelBusy_[wanted->selection - 1] = true;
    return wanted->selection;
  }
  if (specific && wanted->exclusive) {
    refusal = CAUSE_CHANNEL_NOT_AVAILABLE;
    return std::nullopt;
  }
  for (std::uint8_t channel = 1; channel <= 2; ++channel) {
    if (!channelBusy_[channel - 1]) {
      channelBusy_[channel - 1] = true;
      return channel;
    }
  }
  refusal = CAUSE_NO_CIRCUIT_AVAILABLE;
  return std::nullopt;
}

// Also cuts the port off from the old call and empties it, so the next call on this channel starts
// without leftover octets.
void CallControl::FreeChannel(std::uint8_t channel) {
  channelBusy_.at(channel - 1) = false;
  Channel(channel).Release();
}

// Claims the new channel before giving up the old one; if the new one is busy, nothing changes and
// the call keeps what it has.
bool CallControl::MoveChannel(std::uint8_t from, std::uint8_t to) {
  if (channelBusy_.at(to - 1)) return false;
  channelBusy_.at(to - 1) = true;
  FreeChannel(from);
  return true;
}

bool CallControl::OwnsNumber(const std::string& digits) const {
  return std::find(config_.numbers.begin(), config_.numbers.end(), digits) != config_.numbers.end();
}

// A number that is not one of the line's own is not passed on: the line's first number takes its
// place, or empty digits if the line has none.
PartyNumber CallControl::ScreenCalling(const std::optional<PartyNumber>& given) const {
  // Presentation allowed; screening 1 (user's number, verified) or 3 (given by the network).
  if (given && OwnsNumber(given->digits)) return {given->typeAndPlan, 0x01, given->digits};
  return {0x01, 0x03, config_.numbers.empty() ? std::string() : config_.numbers.front()};
}

void CallControl::CallFinished(EndedCall ended) {
  constexpr std::size_t REMEMBERED = 32;
  // Only the latest 32 ended calls are kept; the 33rd pushes out the oldest.
  ended_.push_back(std::move(ended));
  if (ended_.size() > REMEMBERED) ended_.pop_front();
  if (sweep_) return;
  // Loops such as the one in SendRestart call into the calls while walking calls_, so erasing
  // there would pull the list from under them. An event of its own does it later, and one event
  // serves all calls that finish before it runs.
  sweep_ = scheduler_.ScheduleAfter(0, [this] {
    sweep_.reset();
    Sweep();
  });
}

void CallControl::Sweep() {
  std::erase_if(calls_, [](const auto& call) { return call->Finished(); });
}

}  // namespace sim::network
