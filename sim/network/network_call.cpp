/*
 * Runs the network side of one Q.931 call as a state machine. Terminals' messages, news from the
 * other end and expired timers become events for Handle, which takes the first fitting row of a
 * table, runs its action and sets the next state. Actions send messages through the call control,
 * announce alerting, answer or clearing to the other end, and start or stop timers. A call that
 * reaches the null state goes through EnterNull, which reports it and gives back its channel.
 */
#include "network_call.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "call_control.h"
#include "charging_forms.h"
#include "passed_elements.h"

namespace sim::network {
namespace {

using E = NetworkCall::Event;
using S = CallState;

// Rows for any state but the null state.
constexpr S ANY = static_cast<S>(0xFF);

// A type with no event makes Receive return false, which leaves the message to the caller.
std::optional<E> EventOf(std::uint16_t type) {
  switch (type) {
    case MT_SETUP: return E::Setup;
    case MT_SETUP_ACKNOWLEDGE: return E::SetupAck;
    case MT_ALERTING: return E::Alerting;
    case MT_CALL_PROCEEDING: return E::CallProceeding;
    case MT_PROGRESS: return E::Progress;
    case MT_CONNECT: return E::Connect;
    case MT_CONNECT_ACKNOWLEDGE: return E::ConnectAck;
    case MT_DISCONNECT: return E::Disconnect;
    case MT_RELEASE: return E::Release;
    case MT_RELEASE_COMPLETE: return E::ReleaseComplete;
    case MT_STATUS_ENQUIRY: return E::StatusEnquiry;
    case MT_STATUS: return E::Status;
    case MT_INFORMATION: return E::Information;
    case MT_NOTIFY: return E::Notify;
    default: return std::nullopt;
  }
}

// Rests on the order of the enumerators: message events come first and Notify is the last of them.
// A message event added after it would be ignored where it has no row, instead of being answered
// with STATUS.
bool IsMessageEvent(E event) { return event <= E::Notify; }

// The user's call states a STATUS may report while the network's call is in
// a state, messages on their way included; a call being cleared takes any.
struct Compatible {
  S network;
  std::initializer_list<std::uint8_t> user;
};
// In N4 a user may still report state 3, because the ALERTING can be on its way; state 10 is not
// listed there, so CheckStatus releases the call.
const Compatible COMPATIBLE[] = {
    {S::N2_OverlapSending, {1, 2}},
    {S::N3_OutgoingCallProceeding, {1, 2, 3}},
    {S::N4_CallDelivered, {3, 4}},
    {S::N6_CallPresent, {6, 7, 8, 9, 25}},
    {S::N7_CallReceived, {7, 8}},
    {S::N9_IncomingCallProceeding, {7, 8, 9}},
    {S::N25_OverlapReceiving, {7, 8, 9, 25}},
    {S::N10_Active, {4, 8, 10}},
};

bool CompatibleStates(S network, std::uint8_t user) {
  for (const auto& row : COMPATIBLE) {
    if (row.network != network) continue;
    return std::find(row.user.begin(), row.user.end(), user) != row.user.end();
  }
  // States without a row, such as N12 and N19, accept whatever the user reports.
  return true;
}

}  // namespace

using C = NetworkCall;

// The network side of a call. The first row that matches the state (or ANY)
// and the event applies; a message with no row gets STATUS 101.
const NetworkCall::Transition NetworkCall::TRANSITIONS[] = {
    // A call the user places.
    {S::N0_Null, E::Setup, &C::AcceptSetup, S::N3_OutgoingCallProceeding},
    {S::N2_OverlapSending, E::Information, &C::AddDigits, S::N2_OverlapSending},
    {S::N2_OverlapSending, E::T302, &C::IncompleteNumber, S::N12_DisconnectIndication},
    {S::N3_OutgoingCallProceeding, E::FarAlerting, &C::SendAlerting, S::N4_CallDelivered},
    {S::N3_OutgoingCallProceeding, E::FarConnected, &C::SendConnect, S::N10_Active},
    {S::N4_CallDelivered, E::FarConnected, &C::SendConnect, S::N10_Active},
    {S::N3_OutgoingCallProceeding, E::FarProgress, &C::SendProgress, S::N3_OutgoingCallProceeding},
    {S::N4_CallDelivered, E::FarProgress, &C::SendProgress, S::N4_CallDelivered},
    {S::N3_OutgoingCallProceeding, E::Information, &C::Ignore, S::N3_OutgoingCallProceeding},
    {S::N4_CallDelivered, E::Information, &C::Ignore, S::N4_CallDelivered},

    // A call the network offers.
    {S::N0_Null, E::Offer, &C::SendSetup, S::N6_CallPresent},
    {S::N6_CallPresent, E::Alerting, &C::ResponderAlerting, S::N7_CallReceived},
    {S::N9_IncomingCallProceeding, E::Alerting, &C::ResponderAlerting, S::N7_CallReceived},
    {S::N7_CallReceived, E::Alerting, &C::ResponderAlerting, S::N7_CallReceived},
    {S::N6_CallPresent, E::CallProceeding, &C::ResponderProceeding, S::N9_IncomingCallProceeding},
    {S::N7_CallReceived, E::CallProceeding, &C::ResponderProceeding, S::N7_CallReceived},
    {S::N9_IncomingCallProceeding, E::CallProceeding, &C::ResponderProceeding, S::N9_IncomingCallProceeding},
    {S::N6_CallPresent, E::Connect, &C::ResponderConnect, S::N10_Active},
    {S::N7_CallReceived, E::Connect, &C::ResponderConnect, S::N10_Active},
    {S::N9_IncomingCallProceeding, E::Connect, &C::ResponderConnect, S::N10_Active},
    {S::N7_CallReceived, E::Progress, &C::PassProgress, S::N7_CallReceived},
    {S::N9_IncomingCallProceeding, E::Progress, &C::PassProgress, S::N9_IncomingCallProceeding},
    {S::N6_CallPresent, E::Disconnect, &C::ResponderCleared, S::N6_CallPresent},
    {S::N7_CallReceived, E::Disconnect, &C::ResponderCleared, S::N7_CallReceived},
    {S::N9_IncomingCallProceeding, E::Disconnect, &C::ResponderCleared, S::N9_IncomingCallProceeding},
    {S::N6_CallPresent, E::Release, &C::ResponderCleared, S::N6_CallPresent},
    {S::N7_CallReceived, E::Release, &C::ResponderCleared, S::N7_CallReceived},
    {S::N9_IncomingCallProceeding, E::Release, &C::ResponderCleared, S::N9_IncomingCallProceeding},
    {S::N6_CallPresent, E::ReleaseComplete, &C::ResponderCleared, S::N6_CallPresent},
    {S::N7_CallReceived, E::ReleaseComplete, &C::ResponderCleared, S::N7_CallReceived},
    {S::N9_IncomingCallProceeding, E::ReleaseComplete, &C::ResponderCleared, S::N9_IncomingCallProceeding},
    {S::N6_CallPresent, E::T303, &C::NoAnswerToSetup, S::N0_Null},
    // A terminal that waits for more digits; the network sent them all, so
    // it only waits for the terminal to go on.
    {S::N6_CallPresent, E::SetupAck, &C::ResponderProceeding, S::N25_OverlapReceiving},
    {S::N25_OverlapReceiving, E::Alerting, &C::ResponderAlerting, S::N7_CallReceived},
    {S::N25_OverlapReceiving, E::CallProceeding, &C::ResponderProceeding, S::N9_IncomingCallProceeding},
    {S::N25_OverlapReceiving, E::Connect, &C::ResponderConnect, S::N10_Active},
    {S::N25_OverlapReceiving, E::Information, &C::Ignore, S::N25_OverlapReceiving},
    {S::N25_OverlapReceiving, E::Disconnect, &C::ResponderCleared, S::N25_OverlapReceiving},
    {S::N25_OverlapReceiving, E::Release, &C::ResponderCleared, S::N25_OverlapReceiving},
    {S::N25_OverlapReceiving, E::ReleaseComplete, &C::ResponderCleared, S::N25_OverlapReceiving},
    {S::N25_OverlapReceiving, E::FarCleared, &C::DisconnectUsers, S::N12_DisconnectIndication},
    {S::N7_CallReceived, E::T301, &C::NoAnswerFromAlertedUser, S::N12_DisconnectIndication},
    {S::N9_IncomingCallProceeding, E::T310, &C::NoProgressAfterProceeding, S::N12_DisconnectIndication},
    {S::N6_CallPresent, E::FarCleared, &C::DisconnectUsers, S::N12_DisconnectIndication},
    {S::N7_CallReceived, E::FarCleared, &C::DisconnectUsers, S::N12_DisconnectIndication},
    {S::N9_IncomingCallProceeding, E::FarCleared, &C::DisconnectUsers, S::N12_DisconnectIndication},

    // The active call, either way.
    {S::N10_Active, E::ConnectAck, &C::Ignore, S::N10_Active},
    {S::N10_Active, E::ChargingInterval, &C::ChargeInterval, S::N10_Active},
    {S::N10_Active, E::FarProgress, &C::SendProgress, S::N10_Active},
    {S::N10_Active, E::Progress, &C::Ignore, S::N10_Active},
    {S::N10_Active, E::Information, &C::Ignore, S::N10_Active},
    {S::N10_Active, E::Notify, &C::Ignore, S::N10_Active},
    // An active call outlives a short loss of its data link.
    {S::N10_Active, E::LinkFailed, &C::AwaitLinkRestoration, S::N10_Active},
    {S::N10_Active, E::LinkRestored, &C::ReportStateAfterRestoration, S::N10_Active},
    {S::N10_Active, E::T309, &C::ClearAfterLinkLoss, S::N0_Null},
    {S::N10_Active, E::LineLossHold, &C::ClearAfterLinkLoss, S::N0_Null},
    {ANY, E::LinkFailed, &C::ReleaseAfterLinkLoss, S::N0_Null},

    // Clearing.
    {S::N3_OutgoingCallProceeding, E::FarCleared, &C::DisconnectUsers, S::N12_DisconnectIndication},
    {S::N4_CallDelivered, E::FarCleared, &C::DisconnectUsers, S::N12_DisconnectIndication},
    {S::N10_Active, E::FarCleared, &C::DisconnectUsers, S::N12_DisconnectIndication},
    {S::N12_DisconnectIndication, E::T305, &C::ReleaseAfterT305, S::N19_ReleaseRequest},
    {S::N19_ReleaseRequest, E::T308, &C::RepeatRelease, S::N19_ReleaseRequest},
    {S::N19_ReleaseRequest, E::Disconnect, &C::Ignore, S::N19_ReleaseRequest},
    {S::N19_ReleaseRequest, E::Release, &C::UserReleaseComplete, S::N0_Null},
    {ANY, E::Disconnect, &C::UserDisconnect, S::N19_ReleaseRequest},
    {ANY, E::Release, &C::UserRelease, S::N0_Null},
    {ANY, E::ReleaseComplete, &C::UserReleaseComplete, S::N0_Null},
    {ANY, E::StatusEnquiry, &C::AnswerStatusEnquiry, ANY},
    {ANY, E::Status, &C::CheckStatus, ANY},
    {ANY, E::T322, &C::RepeatStatusEnquiry, ANY},
};

NetworkCall::NetworkCall(CallControl& control, Origin origin, std::uint16_t crValue)
    : control_(control), origin_(origin), crValue_(crValue) {}

// Timer callbacks hold a bare pointer to this call, so none may remain scheduled after it.
NetworkCall::~NetworkCall() { StopTimers(); }

bool NetworkCall::ServesTei(std::uint8_t tei) const {
  return std::find(teis_.begin(), teis_.end(), tei) != teis_.end();
}

OctetEndpoint& NetworkCall::BEndpoint() {
  if (channel_ == 0) return noChannel_;
  return control_.Channel(channel_);
}

// Returns false for a message the call makes nothing of: an unknown type, or one that has no row
// in the null state. The event data only points at `message`, so actions may not keep it.
bool NetworkCall::Receive(std::uint8_t tei, const Q931Message& message) {
  // Once a terminal has the call, the others that answered the broadcast are
  // let go; their clearing messages need no more than the usual answer.
  if (origin_ == Origin::Network && selected_ && !ServesTei(tei)) {
    // RELEASE gets its RELEASE COMPLETE, RELEASE COMPLETE needs no answer, and anything else is
    // met with RELEASE. State and timers stay untouched, so the selected terminal's call goes on.
    if (message.type == MT_RELEASE) {
      SendTo(tei, Message(MT_RELEASE_COMPLETE));
    } else if (message.type != MT_RELEASE_COMPLETE) {
      Q931Message release = Message(MT_RELEASE);
      release.Add(IE_CAUSE, EncodeCause({LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_NON_SELECTED_USER_CLEARING, {}}));
      SendTo(tei, release);
    }
    return true;
  }
  std::optional<Event> event = EventOf(message.type);
  if (!event) return false;
  return Handle(*event, {tei, &message, nullptr, 0});
}

// Builds the SETUP once and keeps it in `setup_`, because NoAnswerToSetup sends the same message
// again after the first T303.
void NetworkCall::Offer(const CallOffer& offer, std::uint8_t channel) {
  channel_ = channel;
  setup_ = Message(MT_SETUP);
  called_ = offer.called;
  PartyNumber called = offer.called;
  std::size_t first = control_.OverlapOffered().firstDigits;
  // The number is split only point-to-point. With three first digits, 12345 goes out as 123 and
  // "45" waits for SETUP ACKNOWLEDGE; a number of three digits or fewer goes whole, marked as
  // complete. `called_` keeps the full number either way.
  if (control_.PointToPoint() && first != 0 && called.digits.size() > first) {
    digitsToSend_ = called.digits.substr(first);
    called.digits.resize(first);
  } else {
    setup_.AddSingle(IE_SENDING_COMPLETE);
  }
  setup_.Add(IE_BEARER_CAPABILITY, offer.bearerCapability);
  setup_.Add(IE_CHANNEL_IDENTIFICATION,
             EncodeChannelIdentification({control_.ChannelOffered() == OfferedChannel::Exclusive, false, channel}));
  setup_.Add(IE_CALLING_PARTY_NUMBER, EncodePartyNumber(offer.calling));
  setup_.Add(IE_CALLED_PARTY_NUMBER, EncodePartyNumber(called));
  AddInOrder(setup_, offer.passedOn);
  // Looks the endpoint up by the full number, not by the shortened one in the SETUP.
  if (control_.Rules().endpointIdentifierInSetup) {
    if (auto endpoint = control_.EndpointIdentifierFor(offer.called.digits))
      setup_.Add(IE6_ENDPOINT_IDENTIFIER, *endpoint, 6);
  }
  Handle(Event::Offer, {});
}

// The data holds pointers to the arguments, here and in the functions below. That works because
// Handle runs the action before it returns.
void NetworkCall::FarAlerting(const std::vector<std::uint8_t>& progress) {
  EventData data;
  data.progress = &progress;
  Handle(Event::FarAlerting, data);
}

void NetworkCall::FarConnected(const PassedElements& passed) {
  EventData data;
  data.passed = &passed;
  Handle(Event::FarConnected, data);
}

void NetworkCall::FarProgress(std::uint8_t description) {
  EventData data;
  data.description = description;
  Handle(Event::FarProgress, data);
}

void NetworkCall::FarCleared(const Cause& cause, const PassedElements& passed) {
  EventData data;
  data.cause = &cause;
  data.passed = &passed;
  Handle(Event::FarCleared, data);
}

// The order of rows matters: a row for one state has to stand before an ANY row for the same
// event. In N19 a DISCONNECT finds Ignore first; otherwise the ANY row would send another RELEASE.
// The result is false only for a message without a row in the null state.
bool NetworkCall::Handle(Event event, const EventData& data) {
  for (const auto& row : TRANSITIONS) {
    // ANY leaves out the null state, so a late timer or far-end event cannot revive a finished
    // call.
    bool stateMatches = row.state == state_ || (row.state == ANY && state_ != S::N0_Null);
    if (!stateMatches || row.event != event) continue;
    // The action runs while `state_` is still the old state, unless it sets it itself. Several
    // actions use this to tell a first message from a later one.
    std::optional<CallState> chosen = (this->*row.action)(data);
    // An action that returns nothing accepts the row's next state; one that returns a state
    // overrides it, and ANY means the call stays where it is.
    CallState next = chosen.value_or(row.next);
    if (next != ANY) state_ = next;
    if (state_ == S::N0_Null) EnterNull();
    return true;
  }
  if (IsMessageEvent(event) && state_ != S::N0_Null) {
    SendStatus(data.tei, CAUSE_MESSAGE_NOT_COMPATIBLE_WITH_STATE);
    return true;
  }
  return !IsMessageEvent(event);
}

// Gives harmless messages a row. Without one, a CONNECT ACKNOWLEDGE in the active state would be
// answered with STATUS.
std::optional<CallState> NetworkCall::Ignore(const EventData&) { return std::nullopt; }

// Checks the SETUP before taking a channel, so the earlier refusals have nothing to give back. The
// members are all filled before Proceed, which builds the offer for the far end from them.
std::optional<CallState> NetworkCall::AcceptSetup(const EventData& data) {
  const Q931Message& setup = *data.message;
  teis_ = {data.tei};
  const InformationElement* bcElement = setup.Find(IE_BEARER_CAPABILITY);
  if (bcElement == nullptr) return Reject(data.tei, CAUSE_MANDATORY_IE_MISSING, {IE_BEARER_CAPABILITY});
  auto bc = DecodeBearerCapability(bcElement->contents);
  if (!bc) return Reject(data.tei, CAUSE_INVALID_IE_CONTENTS, {IE_BEARER_CAPABILITY});
  if (bc->modeAndRate != BC_CIRCUIT_64K) return Reject(data.tei, CAUSE_BEARER_CAPABILITY_NOT_IMPLEMENTED);

  // Stays empty when the SETUP names no channel, leaving the choice to AllocateChannel. An element
  // that cannot be decoded is refused, not treated as absent.
  std::optional<ChannelIdentification> wanted;
  if (const InformationElement* element = setup.Find(IE_CHANNEL_IDENTIFICATION)) {
    wanted = DecodeChannelIdentification(element->contents);
    if (!wanted) return Reject(data.tei, CAUSE_INVALID_IE_CONTENTS, {IE_CHANNEL_IDENTIFICATION});
  }
  // Keypad digits count as the called number only when that element is absent and the line's rules
  // allow it. They are taken over octet by octet.
  std::optional<PartyNumber> called;
  if (const InformationElement* element = setup.Find(IE_CALLED_PARTY_NUMBER)) {
    called = DecodePartyNumber(element->contents);
    if (!called) return Reject(data.tei, CAUSE_INVALID_IE_CONTENTS, {IE_CALLED_PARTY_NUMBER});
  } else if (const InformationElement* keypad = setup.Find(IE_KEYPAD_FACILITY);
             keypad != nullptr && control_.Rules().calledNumberAsKeypad) {
    called = PartyNumber{};
    called->digits.assign(keypad->contents.begin(), keypad->contents.end());
  }
  // Without overlap sending a number is taken en bloc.
  bool overlap = control_.Overlap().enabled;
  // With overlap sending an empty number is fine here, since digits may follow in INFORMATION.
  if (!overlap && (!called || called->digits.empty())) return Reject(data.tei, CAUSE_INVALID_NUMBER_FORMAT);
  // Unlike the called number, a calling number that cannot be decoded does not refuse the call;
  // screening then gets no number.
  std::optional<PartyNumber> calling;
  if (const InformationElement* element = setup.Find(IE_CALLING_PARTY_NUMBER))
    calling = DecodePartyNumber(element->contents);

  std::uint8_t refusal = 0;
  std::optional<std::uint8_t> channel = control_.AllocateChannel(wanted, refusal);
  if (!channel) return Reject(data.tei, refusal);
  channel_ = *channel;
  called_ = called.value_or(PartyNumber{});
  bearer_ = bc->raw;
  calling_ = control_.ScreenCalling(calling);
  passedOn_ = PassedInSetup(setup);
  if (!overlap || NumberComplete(setup)) return Proceed();

  // The user learns its channel now and goes on sending digits. T302 limits the wait for them, and
  // its expiry clears the call as an incomplete number.
  Q931Message acknowledge = Message(MT_SETUP_ACKNOWLEDGE);
  acknowledge.Add(IE_CHANNEL_IDENTIFICATION, EncodeChannelIdentification({true, false, channel_}));
  SendToUsers(acknowledge);
  StartTimer(Event::T302, control_.Timers().t302);
  return S::N2_OverlapSending;
}

// Three tests in turn. Sending complete ends the number, even an empty one. A fixed length, when
// set, decides alone: with 4, "471" waits and "4711" goes on. Without a length the number is
// complete once routing reaches a destination with it.
bool NetworkCall::NumberComplete(const Q931Message& message) const {
  if (message.Find(IE_SENDING_COMPLETE) != nullptr) return true;
  if (called_.digits.empty()) return false;
  std::uint8_t length = control_.Overlap().numberLength;
  if (length != 0) return called_.digits.size() >= length;
  return control_.Router().Preview(called_.digits).reaches;
}

std::optional<CallState> NetworkCall::AddDigits(const EventData& data) {
  const Q931Message& information = *data.message;
  if (const InformationElement* element = information.Find(IE_CALLED_PARTY_NUMBER)) {
    std::optional<PartyNumber> more = DecodePartyNumber(element->contents);
    if (!more) return Reject(data.tei, CAUSE_INVALID_IE_CONTENTS, {IE_CALLED_PARTY_NUMBER});
    // Type and plan come from the first digits received; later messages only lengthen the number,
    // so "47" and then "11" make 4711.
    if (called_.digits.empty()) called_.typeAndPlan = more->typeAndPlan;
    called_.digits += more->digits;
  } else if (const InformationElement* keypad = information.Find(IE_KEYPAD_FACILITY);
             keypad != nullptr && control_.Rules().calledNumberAsKeypad) {
    called_.digits.append(keypad->contents.begin(), keypad->contents.end());
  }
  if (!NumberComplete(information)) {
    // StartTimer replaces the running T302, so the limit applies to each pause between messages,
    // not to the whole number.
    StartTimer(Event::T302, control_.Timers().t302);
    return std::nullopt;
  }
  StopTimer(Event::T302);
  return Proceed();
}

std::optional<CallState> NetworkCall::IncompleteNumber(const EventData&) {
  return Disconnect({LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_INVALID_NUMBER_FORMAT, {}});
}

// CALL PROCEEDING goes out before the call is routed, so an ALERTING or CONNECT that the route
// brings about cannot overtake it.
std::optional<CallState> NetworkCall::Proceed() {
  RoutePreview preview = control_.Router().Preview(called_.digits);
  // Charging and display settings found with the route replace the line's own.
  information_ = preview.information.value_or(control_.Information());
  Q931Message proceeding = Message(MT_CALL_PROCEEDING);
  proceeding.Add(IE_CHANNEL_IDENTIFICATION, EncodeChannelIdentification({true, false, channel_}));
  AddProgress(proceeding, preview.progress);
  SendToUsers(proceeding);
  state_ = S::N3_OutgoingCallProceeding;

  RouteResult route = control_.Router().Route(*this, CallOffer{bearer_, called_, calling_, passedOn_});
  // The user has already been told that the call proceeds, so a failed route is cleared with
  // DISCONNECT and the route's cause, not with the RELEASE COMPLETE that Reject sends.
  if (route.leg == nullptr) return Disconnect(route.cause);
  return S::N3_OutgoingCallProceeding;
}

// Serves a faulty SETUP and, in overlap sending, faulty later digits. By then a channel may be
// held; returning the null state makes Handle run EnterNull, which frees it.
std::optional<CallState> NetworkCall::Reject(std::uint8_t tei, std::uint8_t causeValue,
                                             std::vector<std::uint8_t> diagnostics) {
  Q931Message complete = Message(MT_RELEASE_COMPLETE);
  Cause cause{LOCATION_LOCAL_PUBLIC_NETWORK, causeValue, std::move(diagnostics)};
  NoteCause(cause);
  complete.Add(IE_CAUSE, EncodeCause(cause));
  SendTo(tei, complete);
  return S::N0_Null;
}

// Point-to-point, TEI 0 is the call's terminal from the start. After a broadcast `teis_` stays
// empty until someone answers, and DisconnectUsers relies on that.
std::optional<CallState> NetworkCall::SendSetup(const EventData&) {
  if (control_.PointToPoint()) {
    teis_ = {0};
    SendTo(0, setup_);
  } else {
    SendTo(TEI_GROUP, setup_);
  }
  t303Expiries_ = 0;
  StartTimer(Event::T303, control_.Timers().t303);
  return std::nullopt;
}

std::optional<CallState> NetworkCall::SendAlerting(const EventData& data) {
  Q931Message alerting = Message(MT_ALERTING);
  if (data.progress != nullptr) AddProgress(alerting, *data.progress);
  AddDisplay(alerting, information_.alertingDisplay);
  SendToUsers(alerting);
  return std::nullopt;
}

// The only place that starts charging, so a call is charged only if the user placed it and it was
// answered. A display text for INFORMATION follows the CONNECT in a message of its own.
std::optional<CallState> NetworkCall::SendConnect(const EventData& data) {
  Q931Message connect = Message(MT_CONNECT);
  if (data.passed != nullptr) AddInOrder(connect, *data.passed);
  // The number the caller reached, presentation allowed, provided by the network.
  AddDisplay(connect, information_.connectDisplay);
  if (control_.Rules().connectedNumberInCodeset5)
    connect.Add(IE5_CONNECTED_NUMBER, EncodePartyNumber({called_.typeAndPlan, 0x03, called_.digits}), 5);
  SendToUsers(connect);
  if (!information_.informationDisplay.empty()) {
    Q931Message information = Message(MT_INFORMATION);
    AddDisplay(information, information_.informationDisplay);
    SendToUsers(information);
  }
  StartCharging();
  return std::nullopt;
}

std::optional<CallState> NetworkCall::SendProgress(const EventData& data) {
  Q931Message progress = Message(MT_PROGRESS);
  progress.Add(IE_PROGRESS_INDICATOR, EncodeProgressIndicator(LOCATION_REMOTE_PUBLIC_NETWORK, data.description));
  SendToUsers(progress);
  return std::nullopt;
}

// With no terminal in `teis_` a DISCONNECT would reach nobody, and the call would only wait for
// T305 to expire.
std::optional<CallState> NetworkCall::DisconnectUsers(const EventData& data) {
  // A broadcast nobody has answered yet is simply withdrawn.
  if (teis_.empty()) return S::N0_Null;
  return Disconnect(*data.cause, data.passed != nullptr ? *data.passed : PassedElements{});
}

// The old state's timers, charging included, stop before T305 starts; the other way round T305
// would be stopped too. The cause is kept in `clearingCause_`, because ReleaseAfterT305 repeats it
// if the user does not react.
std::optional<CallState> NetworkCall::Disconnect(const Cause& cause, const PassedElements& passed) {
  StopTimers();
  BEndpoint().Unjoin();
  NoteCause(cause);
  clearingCause_ = cause;
  Q931Message disconnect = Message(MT_DISCONNECT);
  disconnect.Add(IE_CAUSE, EncodeCause(cause));
  AddInOrder(disconnect, passed);
  AddEndOfCall(disconnect);
  SendToUsers(disconnect);
  StartTimer(Event::T305, control_.Timers().t305);
  return S::N12_DisconnectIndication;
}

// Keeps `teis_` free of duplicates, so SendToUsers sends each terminal one copy.
void NetworkCall::AddResponder(std::uint8_t tei) {
  if (!ServesTei(tei)) teis_.push_back(tei);
}

bool NetworkCall::RemoveTei(std::uint8_t tei) {
  auto found = std::find(teis_.begin(), teis_.end(), tei);
  if (found == teis_.end()) return false;
  teis_.erase(found);
  return true;
}

// Only the first alerting starts T301 and is announced. In N7 another terminal merely joins
// `teis_`, so it neither prolongs the ringing nor reports it twice.
std::optional<CallState> NetworkCall::ResponderAlerting(const EventData& data) {
  AddResponder(data.tei);
  TakeNamedChannel(*data.message);
  StopTimer(Event::T303);
  StopTimer(Event::T310);
  if (state_ != S::N7_CallReceived) {
    StartTimer(Event::T301, control_.Timers().t301);
    AnnounceAlerting(ProgressDescriptionsOf(*data.message));
  }
  return std::nullopt;
}

// Handles SETUP ACKNOWLEDGE as well as CALL PROCEEDING. The terminal is added first, since the
// remaining digits go to whoever is in `teis_`. T310 starts only with the first CALL PROCEEDING,
// so further terminals do not extend it.
std::optional<CallState> NetworkCall::ResponderProceeding(const EventData& data) {
  AddResponder(data.tei);
  TakeNamedChannel(*data.message);
  StopTimer(Event::T303);
  if (data.message->type == MT_SETUP_ACKNOWLEDGE) SendRemainingDigits();
  bool firstProceeding = state_ == S::N6_CallPresent || state_ == S::N25_OverlapReceiving;
  if (data.message->type == MT_CALL_PROCEEDING && firstProceeding) StartTimer(Event::T310, control_.Timers().t310);
  return std::nullopt;
}

// The first CONNECT wins. With 64 and 65 in `teis_` and a CONNECT from 65, terminal 64 gets
// RELEASE and 65 alone remains. Once `selected_` is set, Receive turns away terminals that answer
// later. The winner need not have alerted before.
std::optional<CallState> NetworkCall::ResponderConnect(const EventData& data) {
  TakeNamedChannel(*data.message);
  StopTimers();
  selected_ = true;
  SendTo(data.tei, Message(MT_CONNECT_ACKNOWLEDGE));
  Q931Message release = Message(MT_RELEASE);
  release.Add(IE_CAUSE, EncodeCause({LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_NON_SELECTED_USER_CLEARING, {}}));
  for (std::uint8_t other : teis_)
    if (other != data.tei) SendTo(other, release);
  teis_ = {data.tei};
  // Set ahead of the row's transition, so the call is already active when the other end is told.
  state_ = S::N10_Active;
  AnnounceConnected(UserUserOf(data.message));
  return std::nullopt;
}

std::optional<CallState> NetworkCall::ResponderCleared(const EventData& data) {
  const Q931Message& message = *data.message;
  bool wasResponder = RemoveTei(data.tei);
  // RELEASE COMPLETE counts even from a terminal not yet in `teis_`, because it may be that
  // terminal's first and only answer to the SETUP.
  if (!wasResponder && message.type != MT_RELEASE_COMPLETE) return std::nullopt;
  NoteUserCause(&message);
  // Each answer is the next step of clearing: RELEASE for a DISCONNECT, RELEASE COMPLETE for a
  // RELEASE, and nothing for a RELEASE COMPLETE.
  if (message.type == MT_DISCONNECT) {
    SendTo(data.tei, Message(MT_RELEASE));
  } else if (message.type == MT_RELEASE) {
    SendTo(data.tei, Message(MT_RELEASE_COMPLETE));
  }
  // The latest refusal replaces an earlier one. If T303 expires with nobody having taken the call,
  // NoAnswerToSetup passes this cause on.
  rejectCause_ = FarCause(&message);
  // On a multipoint line another terminal may still take a call nobody
  // has answered; T303 decides.
  if (!teis_.empty() || (state_ == S::N6_CallPresent && !control_.PointToPoint())) return std::nullopt;
  AnnounceCleared(*rejectCause_, UserUserOf(&message));
  return S::N0_Null;
}

// The description is in the second octet, whose top bit is the extension bit: 0x88 gives 8. A
// missing or shorter element announces nothing.
std::optional<CallState> NetworkCall::PassProgress(const EventData& data) {
  if (const InformationElement* element = data.message->Find(IE_PROGRESS_INDICATOR);
      element != nullptr && element->contents.size() >= 2)
    AnnounceProgress(element->contents[1] & 0x7F);
  return std::nullopt;
}

// Stops the old timers before starting T308. The other end hears the user's own cause here; the
// announcement in EnterNull carries only a general one.
std::optional<CallState> NetworkCall::UserDisconnect(const EventData& data) {
  StopTimers();
  NoteUserCause(data.message);
  AnnounceCleared(FarCause(data.message), UserUserOf(data.message));
  BEndpoint().Unjoin();
  Q931Message release = Message(MT_RELEASE);
  AddEndOfCall(release);
  SendToUsers(release);
  t308Expiries_ = 0;
  StartTimer(Event::T308, control_.Timers().t308);
  return std::nullopt;
}

std::optional<CallState> NetworkCall::UserRelease(const EventData& data) {
  NoteUserCause(data.message);
  SendTo(data.tei, Message(MT_RELEASE_COMPLETE));
  AnnounceCleared(FarCause(data.message), UserUserOf(data.message));
  // While other terminals still have to finish clearing, the state stays. After a DISCONNECT to 64
  // and 65, a RELEASE from 64 leaves the call in N12 for 65; the last one ends it.
  if (RemoveTei(data.tei) && !teis_.empty()) return std::optional<CallState>(ANY);
  return std::nullopt;
}

// A RELEASE that crosses the network's own in N19 also comes here, so it gets no answer: both
// sides have then released.
std::optional<CallState> NetworkCall::UserReleaseComplete(const EventData& data) {
  NoteUserCause(data.message);
  AnnounceCleared(FarCause(data.message), UserUserOf(data.message));
  if (RemoveTei(data.tei) && !teis_.empty()) return std::optional<CallState>(ANY);
  return S::N0_Null;
}

std::optional<CallState> NetworkCall::AnswerStatusEnquiry(const EventData& data) {
  SendStatus(data.tei, CAUSE_RESPONSE_TO_STATUS_ENQUIRY);
  return std::nullopt;
}

std::optional<CallState> NetworkCall::CheckStatus(const EventData& data) {
  const InformationElement* element = data.message->Find(IE_CALL_STATE);
  // A STATUS without a readable call state still stops T322, since it proves that the user
  // answers, but it changes nothing else.
  std::optional<std::uint8_t> reported = element ? DecodeCallState(element->contents) : std::nullopt;
  StopTimer(Event::T322);
  // A user that has forgotten the call frees it at once.
  if (reported && *reported == 0) {
    // No RELEASE is sent, as the user has no call left to release.
    AnnounceCleared({LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_TEMPORARY_FAILURE, {}});
    return S::N0_Null;
  }
  if (reported && !CompatibleStates(state_, *reported)) return ReleaseIncompatible(CAUSE_MESSAGE_NOT_COMPATIBLE_WITH_STATE);
  return std::nullopt;
}

// Starts the count afresh, so each enquiry gets its own repetition. A call in the null state has
// nothing to ask.
void NetworkCall::EnquireStatus() {
  if (state_ == S::N0_Null) return;
  t322Expiries_ = 0;
  SendToUsers(Message(MT_STATUS_ENQUIRY));
  StartTimer(Event::T322, control_.Timers().t322);
}

std::optional<CallState> NetworkCall::RepeatStatusEnquiry(const EventData&) {
  // The first expiry sends the enquiry again and the second releases the call, so a silent user is
  // asked twice.
  if (++t322Expiries_ >= 2) return ReleaseIncompatible(CAUSE_TEMPORARY_FAILURE);
  SendToUsers(Message(MT_STATUS_ENQUIRY));
  StartTimer(Event::T322, control_.Timers().t322);
  return std::nullopt;
}

// Skips DISCONNECT and goes straight to RELEASE, with T308 guarding the answer. The cause value is
// the same both ways, but the other end hears it as coming from the remote network.
std::optional<CallState> NetworkCall::ReleaseIncompatible(std::uint8_t causeValue) {
  StopTimers();
  Cause cause{LOCATION_LOCAL_PUBLIC_NETWORK, causeValue, {}};
  NoteCause(cause);
  AnnounceCleared({LOCATION_REMOTE_PUBLIC_NETWORK, causeValue, {}});
  Q931Message release = Message(MT_RELEASE);
  release.Add(IE_CAUSE, EncodeCause(cause));
  SendToUsers(release);
  t308Expiries_ = 0;
  StartTimer(Event::T308, control_.Timers().t308);
  return S::N19_ReleaseRequest;
}

// The row leads to the null state, so returning nothing ends the call. After the first expiry it
// repeats the SETUP and returns N6 to keep waiting, but only if no terminal has refused; a refusal
// ends the call at once with its cause.
std::optional<CallState> NetworkCall::NoAnswerToSetup(const EventData&) {
  ++t303Expiries_;
  if (rejectCause_) {
    AnnounceCleared(*rejectCause_);
    return std::nullopt;
  }
  if (t303Expiries_ == 1) {
    SendTo(control_.PointToPoint() ? 0 : TEI_GROUP, setup_);
    StartTimer(Event::T303, control_.Timers().t303);
    return S::N6_CallPresent;
  }
  AnnounceCleared({LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_NO_USER_RESPONDING, {}});
  return std::nullopt;
}

// The two sides hear different causes: the caller that nobody answered, the alerted terminals that
// a timer expired. The T310 case below works the same way.
std::optional<CallState> NetworkCall::NoAnswerFromAlertedUser(const EventData&) {
  AnnounceCleared({LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_NO_ANSWER, {}});
  return Disconnect({LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_RECOVERY_ON_TIMER_EXPIRY, {}});
}

std::optional<CallState> NetworkCall::NoProgressAfterProceeding(const EventData&) {
  AnnounceCleared({LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_NO_USER_RESPONDING, {}});
  return Disconnect({LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_RECOVERY_ON_TIMER_EXPIRY, {}});
}

// The user did not react to DISCONNECT, so the same cause goes out again in a RELEASE. T308 starts
// with a fresh count.
std::optional<CallState> NetworkCall::ReleaseAfterT305(const EventData&) {
  Q931Message release = Message(MT_RELEASE);
  release.Add(IE_CAUSE, EncodeCause(clearingCause_));
  SendToUsers(release);
  t308Expiries_ = 0;
  StartTimer(Event::T308, control_.Timers().t308);
  return std::nullopt;
}

// The first expiry repeats the RELEASE; the second gives up and frees the call without an answer
// from the user.
std::optional<CallState> NetworkCall::RepeatRelease(const EventData&) {
  if (++t308Expiries_ >= 2) return S::N0_Null;
  Q931Message release = Message(MT_RELEASE);
  release.Add(IE_CAUSE, EncodeCause({LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_RECOVERY_ON_TIMER_EXPIRY, {}}));
  SendToUsers(release);
  StartTimer(Event::T308, control_.Timers().t308);
  return std::nullopt;
}

// Both timers lead to ClearAfterLinkLoss, so the shorter one decides. A `lineLossHold` of 0 leaves
// T309 alone.
std::optional<CallState> NetworkCall::AwaitLinkRestoration(const EventData&) {
  StartTimer(Event::T309, control_.Timers().t309);
  if (control_.Timers().lineLossHold != 0) StartTimer(Event::LineLossHold, control_.Timers().lineLossHold);
  return std::nullopt;
}

std::optional<CallState> NetworkCall::ReportStateAfterRestoration(const EventData&) {
  // A running T309 is the sign that the link was lost during this call; without it a restored link
  // needs no action.
  if (timers_.count(Event::T309) == 0) return std::nullopt;
  StopTimer(Event::T309);
  StopTimer(Event::LineLossHold);
  // The terminal may have lost the call with its link; STATUS lets it say so.
  for (std::uint8_t tei : teis_) SendStatus(tei, CAUSE_NORMAL_UNSPECIFIED);
  return std::nullopt;
}

// Nothing is sent to the terminal, since its link is gone; the row takes the call to the null
// state.
std::optional<CallState> NetworkCall::ClearAfterLinkLoss(const EventData&) {
  AnnounceCleared({LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_DESTINATION_OUT_OF_ORDER, {}});
  return std::nullopt;
}

// Active calls do not come here, because their own row stands before the ANY row. For the rest,
// losing the last terminal's link ends the call, and whether `lineLossHold` is set chooses the
// cause the other end hears.
std::optional<CallState> NetworkCall::ReleaseAfterLinkLoss(const EventData& data) {
  // One of several terminals answering a broadcast is simply gone.
  if (RemoveTei(data.tei) && !teis_.empty()) return std::optional<CallState>(ANY);
  bool quick = control_.Timers().lineLossHold != 0;
  AnnounceCleared({LOCATION_REMOTE_PUBLIC_NETWORK, quick ? CAUSE_DESTINATION_OUT_OF_ORDER : CAUSE_TEMPORARY_FAILURE, {}});
  return std::nullopt;
}

// Sends one digit per message: "45" becomes two, and the second carries sending complete.
// exchange() empties the store first, so the digits go out once only.
void NetworkCall::SendRemainingDigits() {
  std::string digits = std::exchange(digitsToSend_, {});
  for (std::size_t i = 0; i < digits.size(); ++i) {
    Q931Message information = Message(MT_INFORMATION);
    if (i + 1 == digits.size()) information.AddSingle(IE_SENDING_COMPLETE);
    information.Add(IE_CALLED_PARTY_NUMBER, EncodePartyNumber({called_.typeAndPlan, std::nullopt, digits.substr(i, 1)}));
    SendToUsers(information);
  }
}

void NetworkCall::AddDisplay(Q931Message& message, const std::string& text) const {
  if (!text.empty()) AddInOrder(message, {0, IE_DISPLAY, std::vector<std::uint8_t>(text.begin(), text.end())});
}

// The first units are due at the answer, not after the first interval: with 1 unit per interval
// the user is told 1 at once and 2 after the first interval.
void NetworkCall::StartCharging() {
  if (information_.charging == ChargingForm::None) return;
  units_ = information_.unitsPerInterval;
  SendCharges();
  StartTimer(Event::ChargingInterval, information_.interval);
}

std::optional<CallState> NetworkCall::ChargeInterval(const EventData&) {
  units_ += information_.unitsPerInterval;
  SendCharges();
  StartTimer(Event::ChargingInterval, information_.interval);
  return std::nullopt;
}

// Sends the running total, not the units just added. AddEndOfCall passes true in place of this
// false for the closing total.
void NetworkCall::SendCharges() {
  Q931Message message = Message(ChargingMessageType(information_.charging));
  AddCharging(message, information_, units_, false);
  SendToUsers(message);
}

// Display text and closing charges are told once. If the network's DISCONNECT carried them and the
// user then sends its own, the RELEASE that answers it goes without.
void NetworkCall::AddEndOfCall(Q931Message& message) {
  if (endTold_) return;
  endTold_ = true;
  AddDisplay(message, information_.disconnectDisplay);
  if (units_ > 0) AddCharging(message, information_, units_, true);
}

void NetworkCall::TakeNamedChannel(const Q931Message& message) {
  // Only a preferred channel leaves the terminal the choice.
  if (control_.ChannelOffered() != OfferedChannel::Preferred) return;
  const InformationElement* element = message.Find(IE_CHANNEL_IDENTIFICATION);
  std::optional<ChannelIdentification> named = element ? DecodeChannelIdentification(element->contents) : std::nullopt;
  // Only a definite B channel, 1 or 2, other than the present one is a change worth making.
  if (!named || (named->selection != 1 && named->selection != 2) || named->selection == channel_) return;
  // `channel_` follows only when the move succeeded, so it keeps naming the channel that EnterNull
  // will free.
  if (control_.MoveChannel(channel_, named->selection)) channel_ = named->selection;
}

// Reports `state_` as it is when called. Actions run before the transition, so that is the state
// in which the message arrived.
void NetworkCall::SendStatus(std::uint8_t tei, std::uint8_t causeValue, std::vector<std::uint8_t> diagnostics) {
  Q931Message status = Message(MT_STATUS);
  status.Add(IE_CAUSE, EncodeCause({LOCATION_LOCAL_PUBLIC_NETWORK, causeValue, std::move(diagnostics)}));
  status.Add(IE_CALL_STATE, EncodeCallState(static_cast<std::uint8_t>(state_)));
  SendTo(tei, status);
}

// Works outside Handle, so it has to set the state and call EnterNull itself. The terminals are
// told nothing.
void NetworkCall::ReleaseLocally(std::uint8_t causeValue) {
  NoteCause({LOCATION_LOCAL_PUBLIC_NETWORK, causeValue, {}});
  AnnounceCleared({LOCATION_LOCAL_PUBLIC_NETWORK, causeValue, {}});
  state_ = S::N0_Null;
  EnterNull();
}

Q931Message NetworkCall::Message(std::uint16_t type) const {
  // The network's answers on a call the user placed carry the flag.
  return MakeMessage(type, crValue_, origin_ == Origin::User);
}

void NetworkCall::SendToUsers(const Q931Message& message) {
  for (std::uint8_t tei : teis_) SendTo(tei, message);
}

void NetworkCall::SendTo(std::uint8_t tei, const Q931Message& message) { control_.Send(tei, message); }

// A missing or unreadable cause leaves the one noted before.
void NetworkCall::NoteUserCause(const Q931Message* message) {
  const InformationElement* element = message ? message->Find(IE_CAUSE) : nullptr;
  if (std::optional<Cause> cause = element ? DecodeCause(element->contents) : std::nullopt) NoteCause(*cause);
}

// Keeps only the cause value; the diagnostics and the user's own location are dropped. A missing
// or unreadable cause becomes normal, unspecified.
Cause NetworkCall::FarCause(const Q931Message* message) const {
  const InformationElement* element = message ? message->Find(IE_CAUSE) : nullptr;
  std::optional<Cause> cause = element ? DecodeCause(element->contents) : std::nullopt;
  // Heard at the other end, a user's cause comes from the network serving that user.
  Cause far{LOCATION_REMOTE_PUBLIC_NETWORK, cause ? cause->value : CAUSE_NORMAL_UNSPECIFIED, {}};
  return far;
}

// Each event has at most one timer, so starting it again cancels the earlier one.
void NetworkCall::StartTimer(Event timer, SimTime delay) {
  StopTimer(timer);
  timers_[timer] = control_.GetScheduler().ScheduleAfter(delay, [this, timer] {
    // Removed before Handle runs, so the action can start the same timer again and its new entry
    // survives. The event data is empty, so timer actions may not read a message from it.
    timers_.erase(timer);
    Handle(timer, {});
  });
}

void NetworkCall::StopTimer(Event timer) {
  auto found = timers_.find(timer);
  if (found == timers_.end()) return;
  control_.GetScheduler().Cancel(found->second);
  timers_.erase(found);
}

void NetworkCall::StopTimers() {
  for (auto& [timer, id] : timers_) control_.GetScheduler().Cancel(id);
  timers_.clear();
}

// The order counts: CallFinished needs the channel number, so it comes before the channel is freed
// and set to 0. The cause announced here is a general one, for calls that end without a better
// one; paths that know the reason announce it earlier.
void NetworkCall::EnterNull() {
  StopTimers();
  AnnounceCleared({LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_NORMAL_UNSPECIFIED, {}});
  control_.CallFinished({origin_, crValue_, channel_, cause_, control_.GetScheduler().Now()});
  if (channel_ != 0) control_.FreeChannel(channel_);
  channel_ = 0;
  teis_.clear();
}

}  // namespace sim::network
