// Test support: user-side terminals on a bus, speaking just enough LAPD and
// call control to drive the network through a line port. Frames go both
// ways through the scheduler, as a line would pace them, so neither side is
// ever called back from inside its own send.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "lapd_frame.h"
#include "line_port.h"
#include "q931_elements.h"
#include "q931_message.h"
#include "tei_management.h"
#include "testsupport/hex.h"

namespace sim::network::testing {

struct Heard {
  Q931Message message;
  bool broadcast = false;
};

class TestTerminal {
 public:
  // A terminal on `sapi`; TEI management is the signalling terminal's.
  TestTerminal(ManualScheduler& scheduler, LinePort& port, std::uint16_t ri, std::optional<std::uint8_t> fixedTei,
               std::uint8_t sapi = SAPI_SIGNALLING)
      : tei(fixedTei), scheduler_(scheduler), port_(port), ri_(ri), sapi_(sapi) {}

  void RequestTei() { SendUi(SAPI_TEI_MANAGEMENT, EncodeTeiManagement({ri_, TeiMessage::IdentityRequest, {TEI_GROUP}})); }
  void Establish() {
    asked_ = FrameType::SABME;
    Send(FrameType::SABME, false, true);
  }
  void Release() {
    asked_ = FrameType::DISC;
    Send(FrameType::DISC, false, true);
  }

  void SendQ931(const Q931Message& message) {
    SendRaw(EncodeQ931(message));
  }
  void SendRaw(std::vector<std::uint8_t> info) {
    LapdFrame frame{sapi_, false, *tei, FrameType::I, false, vs, vr, std::move(info)};
    vs = static_cast<std::uint8_t>((vs + 1) & 0x7F);
    SendFrame(frame);
  }

  // A frame on the bus; each terminal takes what is addressed to it.
  void Hear(const LapdFrame& frame) {
    if (frame.sapi == SAPI_TEI_MANAGEMENT && sapi_ == SAPI_SIGNALLING) return HearManagement(frame);
    if (frame.sapi != sapi_) return;
    if (frame.tei == TEI_GROUP && frame.type == FrameType::UI) {
      if (auto decoded = DecodeQ931(frame.info); decoded.message) heard.push_back({*decoded.message, true});
      return;
    }
    if (!tei || frame.tei != *tei) return;
    frames.push_back(frame);
    switch (frame.type) {
      case FrameType::SABME:
        vs = vr = 0;
        established = true;
        Send(FrameType::UA, true, frame.pf);
        break;
      case FrameType::DISC:
        established = false;
        Send(FrameType::UA, true, frame.pf);
        break;
      case FrameType::UA:
        established = asked_ == FrameType::SABME;
        if (established) vs = vr = 0;
        break;
      case FrameType::I:
        if (frame.ns == vr) {
          vr = static_cast<std::uint8_t>((vr + 1) & 0x7F);
          infos.push_back(frame.info);
          if (auto decoded = DecodeQ931(frame.info); decoded.message) heard.push_back({*decoded.message, false});
        }
        if (!silent) Send(FrameType::RR, true, frame.pf);
        break;
      case FrameType::RR:
      case FrameType::RNR:
      case FrameType::REJ:
        if (frame.cr && frame.pf) Send(FrameType::RR, true, true);
        break;
      default:
        break;
    }
  }

  // The message types heard since the last call, by name.
  std::vector<std::string> TakeTypes() {
    std::vector<std::string> out;
    for (const auto& h : heard) out.emplace_back(MessageTypeName(h.message.type));
    heard.clear();
    return out;
  }
  const Heard* Last(std::uint16_t type) const {
    for (auto it = heard.rbegin(); it != heard.rend(); ++it)
      if (it->message.type == type) return &*it;
    return nullptr;
  }

  std::optional<std::uint8_t> tei;
  bool established = false;
  bool silent = false;  // stops acknowledging I frames
  std::uint8_t vs = 0, vr = 0;
  std::vector<Heard> heard;
  // The information fields of the I frames taken in sequence.
  std::vector<std::vector<std::uint8_t>> infos;
  std::vector<LapdFrame> frames;
  int checkAnswers = 0;

 private:
  void HearManagement(const LapdFrame& frame) {
    auto message = DecodeTeiManagement(frame.info);
    if (!message) return;
    std::uint8_t ai = message->ai.front();
    if (message->type == TeiMessage::IdentityAssigned && message->ri == ri_ && !tei) tei = ai;
    if (message->type == TeiMessage::CheckRequest && tei && (ai == TEI_GROUP || ai == *tei)) {
      ++checkAnswers;
      SendUi(SAPI_TEI_MANAGEMENT, EncodeTeiManagement({0x4242, TeiMessage::CheckResponse, {*tei}}));
    }
    if (message->type == TeiMessage::IdentityRemove && tei && (ai == TEI_GROUP || ai == *tei)) tei.reset();
  }
  void Send(FrameType type, bool cr, bool pf) {
    SendFrame(LapdFrame{sapi_, cr, *tei, type, pf, 0, vr, {}});
  }
  void SendUi(std::uint8_t sapi, std::vector<std::uint8_t> info) {
    SendFrame(LapdFrame{sapi, false, TEI_GROUP, FrameType::UI, false, 0, 0, std::move(info)});
  }
  void SendFrame(const LapdFrame& frame) {
    scheduler_.ScheduleAfter(0, [this, bytes = EncodeLapdFrame(frame)] { port_.ReceiveFrame(bytes); });
  }

  ManualScheduler& scheduler_;
  LinePort& port_;
  std::uint16_t ri_;
  std::uint8_t sapi_;
  FrameType asked_ = FrameType::SABME;
};

// The line as the port sees it: it activates layer 1 when asked and carries
// every frame to each terminal on the bus.
class TestBus : public LineSide {
 public:
  TestBus(ManualScheduler& scheduler, LinePort& port) : scheduler_(scheduler), port_(port) { port.Attach(this); }

  TestTerminal& AddTerminal(std::optional<std::uint8_t> fixedTei = std::nullopt,
                            std::uint8_t sapi = SAPI_SIGNALLING) {
    terminals_.push_back(std::make_unique<TestTerminal>(scheduler_, port_,
                                                        static_cast<std::uint16_t>(0x1000 + terminals_.size()),
                                                        fixedTei, sapi));
    return *terminals_.back();
  }
  void TransmitFrame(std::vector<std::uint8_t> frame, ReceiveFault fault) override {
    received.push_back(fault);
    // A terminal's receiver drops what it cannot take whole.
    if (fault != ReceiveFault::None) return;
    scheduler_.ScheduleAfter(0, [this, frame = std::move(frame)] {
      LapdDecoded decoded = DecodeLapdFrame(frame);
      ASSERT_TRUE(decoded.frame) << "network sent a frame that does not decode: " << testsupport::Hex(frame);
      for (auto& terminal : terminals_) terminal->Hear(*decoded.frame);
    });
  }
  void ActivateLayer1() override {
    ++activationRequests;
    scheduler_.ScheduleAfter(0, [this] { port_.Layer1Activated(); });
  }
  void DeactivateLayer1() override {
    ++deactivationRequests;
    scheduler_.ScheduleAfter(0, [this] { port_.Layer1Deactivated(); });
  }

  int activationRequests = 0;
  int deactivationRequests = 0;
  // The receive fault of every frame the network gave the bus, in order.
  std::vector<ReceiveFault> received;

 private:
  ManualScheduler& scheduler_;
  LinePort& port_;
  std::vector<std::unique_ptr<TestTerminal>> terminals_;
};

// Messages as a terminal builds them.
inline Q931Message UserMessage(std::uint16_t type, std::uint16_t cr, bool flag) { return MakeMessage(type, cr, flag); }

inline Q931Message UserSetup(std::uint16_t cr, const std::string& called, const std::string& calling = "") {
  Q931Message setup = MakeMessage(MT_SETUP, cr, false);
  setup.AddSingle(IE_SENDING_COMPLETE);
  setup.Add(IE_BEARER_CAPABILITY, {0x88, 0x90});  // unrestricted digital, circuit 64 kbit/s
  setup.Add(IE_CHANNEL_IDENTIFICATION, EncodeChannelIdentification({false, false, 3}));
  if (!calling.empty()) setup.Add(IE_CALLING_PARTY_NUMBER, EncodePartyNumber({0x01, 0x00, calling}));
  setup.Add(IE_CALLED_PARTY_NUMBER, EncodePartyNumber({0x01, std::nullopt, called}));
  return setup;
}

inline Q931Message WithCause(Q931Message message, std::uint8_t value) {
  message.Add(IE_CAUSE, EncodeCause({LOCATION_USER, value, {}}));
  return message;
}

inline std::optional<Cause> CauseOf(const Heard* heard) {
  if (heard == nullptr) return std::nullopt;
  const InformationElement* element = heard->message.Find(IE_CAUSE);
  return element ? DecodeCause(element->contents) : std::nullopt;
}

inline std::optional<ChannelIdentification> ChannelOf(const Heard* heard) {
  if (heard == nullptr) return std::nullopt;
  const InformationElement* element = heard->message.Find(IE_CHANNEL_IDENTIFICATION);
  return element ? DecodeChannelIdentification(element->contents) : std::nullopt;
}

}  // namespace sim::network::testing
