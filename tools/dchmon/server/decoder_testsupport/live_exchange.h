// Test support: the simulated exchange writing the D-channel traffic the
// decoders are checked and measured on. Three lines, the 1TR6 line C among
// them, each with a terminal that holds a TEI and an established link; a
// far end that gives progress and display texts; every frame captured as
// the exchange writes it, at the network side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "network/exchange.h"
#include "network/network_capture.h"
#include "network/passed_elements.h"
#include "network/variant_fixture.h"

namespace dchmon::testing {

class LiveExchange : private sim::network::FrameObserver {
  // First, so that it outlives the exchange that writes to it.
  sim::network::NetworkCapture recorder_;
  std::size_t frames_ = 0;

 public:
  static constexpr char FAR_END_NUMBER[] = "906";

  explicit LiveExchange(const std::string& capturePath) : recorder_(capturePath) {
    using namespace sim::network;
    FarEndScript script{FarEndScript::Kind::AnswerAndHold, 0};
    script.progress = {IN_BAND_INFORMATION};
    script.progressIn = FarEndScript::ProgressIn::Proceeding;
    CallInformation information;
    information.alertingDisplay = "Ringing";
    information.connectDisplay = "Connected";
    script.information = information;
    exchange.AddFarEnd(FAR_END_NUMBER, script);
    exchange.AddObserver(&recorder_);
    exchange.AddObserver(this);
    for (LinePort* line : {&lineA, &lineB, &lineC}) line->Layer1Activated();
    for (sim::network::testing::TestTerminal* terminal : {&a, &b, &c}) {
      terminal->RequestTei();
      Settle();
      if (terminal->tei) terminal->Establish();
      Settle();
    }
  }

  // Every terminal holds a TEI and an established link.
  bool Ready() const { return a.established && b.established && c.established; }
  std::size_t Frames() const { return frames_; }
  void Settle() { scheduler.AdvanceBy(1 * sim::kMillisecond); }

  // A to B with compatibility, subaddresses and user-user, answered with
  // user-user and cleared by A; false when B is not offered the call.
  bool PassingCall() {
    using namespace sim::network;
    using namespace sim::network::testing;
    Q931Message setup = UserSetup(1, "222", "111");
    AddInOrder(setup, {0, IE_CALLING_PARTY_SUBADDRESS, {0x80, 0x50, '4', '2'}});
    AddInOrder(setup, {0, IE_CALLED_PARTY_SUBADDRESS, {0x80, 0x50, '1', '7'}});
    AddInOrder(setup, {0, IE_LOW_LAYER_COMPATIBILITY, {0x88, 0x90, 0x21, 0x8F}});
    AddInOrder(setup, {0, IE_HIGH_LAYER_COMPATIBILITY, {0x91, 0x84}});
    AddInOrder(setup, {0, IE_USER_USER, {0x04, 'h', 'i'}});
    b.heard.clear();
    a.SendQ931(setup);
    Settle();
    const Heard* offered = b.Last(MT_SETUP);
    if (offered == nullptr) return false;
    const std::uint16_t cr = offered->message.crValue;
    b.SendQ931(UserMessage(MT_ALERTING, cr, true));
    Settle();
    b.SendQ931(UserMessage(MT_CONNECT, cr, true).Add(IE_USER_USER, {0x04, 'y', 'e', 's'}));
    Settle();
    a.SendQ931(WithCause(UserMessage(MT_DISCONNECT, 1, false), CAUSE_NORMAL_CLEARING));
    Settle();
    a.SendQ931(UserMessage(MT_RELEASE_COMPLETE, 1, false));
    b.SendQ931(UserMessage(MT_RELEASE, cr, true));
    Settle();
    return true;
  }

  // A to the far end: progress, display, and a STATUS for A's enquiry.
  void FarEndCall() {
    using namespace sim::network;
    using namespace sim::network::testing;
    a.SendQ931(UserSetup(2, FAR_END_NUMBER));
    scheduler.AdvanceBy(FarEndScript::ALERT_DELAY + FarEndScript::ANSWER_DELAY + 1 * sim::kMillisecond);
    a.SendQ931(UserMessage(MT_STATUS_ENQUIRY, 2, false));
    Settle();
    a.SendQ931(WithCause(UserMessage(MT_DISCONNECT, 2, false), CAUSE_NORMAL_CLEARING));
    Settle();
    a.SendQ931(UserMessage(MT_RELEASE_COMPLETE, 2, false));
    Settle();
  }

  // A 1TR6 call from C to B, cleared by C.
  void Tr6Call() {
    using namespace sim::network;
    using namespace sim::network::testing;
    b.heard.clear();
    c.SendQ931(Tr6Setup(1, "222"));
    Settle();
    Q931Message disconnect = Tr6Message(MT_DISCONNECT, 1, false);
    disconnect.Add(IE_CAUSE, {});
    c.SendQ931(disconnect);
    Settle();
    c.SendQ931(Tr6Message(TR6_RELEASE_ACKNOWLEDGE, 1, false));
    if (const Heard* offered = b.Last(MT_SETUP)) b.SendQ931(UserMessage(MT_RELEASE, offered->message.crValue, true));
    Settle();
  }

  // A's link busy at the network (RNR, then RR), then a frame of A's out
  // of sequence (REJ); A's link is of no further use.
  void BusyThenOutOfSequence() {
    using namespace sim::network;
    using namespace sim::network::testing;
    lineA.DataLinks().SetReceiverBusy(SAPI_SIGNALLING, *a.tei, 1 * sim::kSecond);
    a.SendQ931(UserMessage(MT_INFORMATION, 0, false));
    scheduler.AdvanceBy(1 * sim::kSecond + 1 * sim::kMillisecond);
    a.SendQ931(UserMessage(MT_INFORMATION, 0, false));
    Settle();
  }

  sim::ManualScheduler scheduler;
  sim::network::Exchange exchange{scheduler};
  sim::network::LinePort& lineA = exchange.AddLine(Line("A", "111", sim::network::ProtocolVariant::Dss1));
  sim::network::LinePort& lineB = exchange.AddLine(Line("B", "222", sim::network::ProtocolVariant::Dss1));
  sim::network::LinePort& lineC = exchange.AddLine(Line("C", "333", sim::network::ProtocolVariant::Tr6));
  sim::network::testing::TestBus busA{scheduler, lineA};
  sim::network::testing::TestBus busB{scheduler, lineB};
  sim::network::testing::TestBus busC{scheduler, lineC};
  sim::network::testing::TestTerminal& a = busA.AddTerminal();
  sim::network::testing::TestTerminal& b = busB.AddTerminal();
  sim::network::testing::TestTerminal& c = busC.AddTerminal();

 private:
  static constexpr std::uint8_t IN_BAND_INFORMATION = 0x08;

  static sim::network::LineConfig Line(const std::string& name, const std::string& number,
                                       sim::network::ProtocolVariant variant) {
    sim::network::LineConfig config;
    config.name = name;
    config.numbers = {number};
    config.variant = variant;
    return config;
  }
  void DFrameSeen(const sim::network::ObservedDFrame&) override { ++frames_; }
};

}  // namespace dchmon::testing
