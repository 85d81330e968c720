// Call control of one line at the network side: takes the call control
// messages its data links deliver to the call they belong to, opens calls
// for new SETUPs and for calls the exchange offers, answers what belongs to
// no call, and keeps the line's B channels.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "b_channel_port.h"
#include "call_leg.h"
#include "data_link_layer.h"
#include "misbehaviour.h"
#include "network_call.h"
#include "network_restarts.h"
#include "protocol_variant.h"
#include "q931_elements.h"
#include "q931_message.h"
#include "spid_procedures.h"

namespace sim::network {

struct CallControlConfig {
  bool pointToPoint = false;
  // The line's numbers; the first is the one the network gives a caller
  // who names none of them.
  std::vector<std::string> numbers;
  CallTimers timers;
  ProtocolVariant variant = ProtocolVariant::Dss1;
  std::vector<SpidSetting> spids;
  OverlapSending overlapSending{};
  OfferedChannel offeredChannel = OfferedChannel::Exclusive;
  OverlapReceiving overlapReceiving{};
  // Display texts and charges for the calls the line's users place.
  CallInformation information{};
  // The network restarts the interface of every established link this often; 0: never.
  SimTime restartInterval = 0;
};

// A call that has reached the null state, as tests and traces ask after it.
struct EndedCall {
  NetworkCall::Origin origin;
  std::uint16_t callReference;
  std::uint8_t channel;  // 0: the call never had one
  std::optional<Cause> cause;
  SimTime time;
};

class CallControl : public DataLinkUser {
 public:
  CallControl(Scheduler& scheduler, CallControlConfig config, CallRouter& router,
              std::array<BChannelPort*, 2> channels);
  ~CallControl() override;

  void AttachDataLinks(DataLinkLayer& layer2) { layer2_ = &layer2; }

  void DlEstablished(std::uint8_t sapi, std::uint8_t tei) override;
  void DlReleased(std::uint8_t sapi, std::uint8_t tei) override;
  void DlData(std::uint8_t sapi, std::uint8_t tei, std::span<const std::uint8_t> bytes) override;

  // The exchange offers a call to this line; on success the new call is linked to `caller`.
  RouteResult Offer(CallLeg& caller, const CallOffer& offer);

  // What the calls use.
  Scheduler& GetScheduler() { return scheduler_; }
  const CallTimers& Timers() const { return config_.timers; }
  bool PointToPoint() const { return config_.pointToPoint; }
  const OverlapSending& Overlap() const { return config_.overlapSending; }
  OfferedChannel ChannelOffered() const { return config_.offeredChannel; }
  const CallInformation& Information() const { return config_.information; }
  const OverlapReceiving& OverlapOffered() const { return config_.overlapReceiving; }
  const VariantRules& Rules() const { return rules_; }
  std::optional<std::vector<std::uint8_t>> EndpointIdentifierFor(const std::string& number) const {
    return spids_.EndpointIdentifierFor(number);
  }
  CallRouter& Router() { return router_; }
  void Send(std::uint8_t tei, const Q931Message& message);
  // Picks a free B channel as the user asked; nullopt with the refusal cause when none fits.
  std::optional<std::uint8_t> AllocateChannel(const std::optional<ChannelIdentification>& wanted,
                                              std::uint8_t& refusal);
  void FreeChannel(std::uint8_t channel);
  // A call moves from one B channel to the other when that one is free.
  bool MoveChannel(std::uint8_t from, std::uint8_t to);
  BChannelPort& Channel(std::uint8_t channel) { return *channels_.at(channel - 1); }
  PartyNumber ScreenCalling(const std::optional<PartyNumber>& given) const;
  bool OwnsNumber(const std::string& digits) const;
  // A call reached the null state; it is dropped once the current event is over.
  void CallFinished(EndedCall ended);

  // RESTART of channel 1 or 2, or of the whole interface (0), to `tei`; the
  // calls on what is restarted are released at once.
  void SendRestart(std::uint8_t tei, std::uint8_t channel);
  const NetworkRestarts& Restarts() const { return restarts_; }

  // The next message `armed` meets goes wrong as it says, once.
  void Arm(const ArmedMisbehaviour& armed) { armed_.push_back(armed); }
  bool Armed() const { return !armed_.empty(); }

  // For tests and traces.
  const std::vector<std::unique_ptr<NetworkCall>>& Calls() const { return calls_; }
  bool ChannelBusy(std::uint8_t channel) const { return channelBusy_.at(channel - 1); }
  // The calls ended last, oldest first; the oldest are forgotten beyond a few dozen.
  const std::deque<EndedCall>& EndedCalls() const { return ended_; }

 private:
  NetworkCall* Find(std::uint8_t tei, const Q931Message& message);
  void Dispatch(std::uint8_t tei, const Q931Decoded& decoded);
  void AnswerUnknownReference(std::uint8_t tei, const Q931Message& message);
  void AnswerGlobal(std::uint8_t tei, const Q931Message& message);
  void Restart(std::uint8_t tei, const Q931Message& message);
  void ReplyWithCause(std::uint8_t tei, const Q931Message& to, std::uint16_t type, std::uint8_t causeValue,
                      std::vector<std::uint8_t> diagnostics = {});
  std::uint16_t NewCallReference() const;
  std::uint16_t UnusedCallReference() const;
  bool TakeArmed(Misbehaviour what);
  void Transmit(std::uint8_t tei, const Q931Message& message);
  void Sweep();
  void ScheduleRestart();

  Scheduler& scheduler_;
  CallControlConfig config_;
  const VariantRules& rules_;
  SpidProcedures spids_;
  CallRouter& router_;
  std::array<BChannelPort*, 2> channels_;
  std::array<bool, 2> channelBusy_{};
  DataLinkLayer* layer2_ = nullptr;
  std::vector<std::unique_ptr<NetworkCall>> calls_;
  std::optional<Scheduler::EventId> sweep_;
  std::deque<EndedCall> ended_;
  std::vector<ArmedMisbehaviour> armed_;
  NetworkRestarts restarts_;
  std::optional<Scheduler::EventId> restartTimer_;
};

}  // namespace sim::network
