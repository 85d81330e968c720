// Test support: an exchange with a line V speaking the variant under test
// (numbers 333 and 334) and a DSS1 line B (222), one terminal on each that
// holds a TEI and an established link, all on a manual clock; and the
// messages of the variants' user side as a terminal sends them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exchange.h"
#include "test_terminal.h"
#include "tr6_dialect.h"

namespace sim::network::testing {

using Bytes = std::vector<std::uint8_t>;

class VariantExchange {
 public:
  explicit VariantExchange(ProtocolVariant variant, std::vector<SpidSetting> spids = {})
      : line(exchange.AddLine({"V", {"333", "334"}, false, {}, variant, {}, {}, std::move(spids)})) {
    exchange.AddFarEnd("903", {FarEndScript::Kind::Busy, 0});
    exchange.AddFarEnd("904", {FarEndScript::Kind::Reject, CAUSE_CALL_REJECTED});
    exchange.AddFarEnd("905", {FarEndScript::Kind::Congestion, 0});
    line.Layer1Activated();
    lineB.Layer1Activated();
  }
  VariantExchange(const VariantExchange&) = delete;
  VariantExchange& operator=(const VariantExchange&) = delete;

  void Settle() { scheduler.AdvanceBy(1 * kMillisecond); }
  // Gets a TEI and establishes the link; false (with a failure) when either fails.
  bool Ready(TestTerminal& terminal) {
    terminal.RequestTei();
    Settle();
    EXPECT_TRUE(terminal.tei) << "no TEI assigned";
    if (!terminal.tei) return false;
    terminal.Establish();
    Settle();
    EXPECT_TRUE(terminal.established) << "link not established";
    return terminal.established;
  }
  bool ReadyBoth() { return Ready(v) && Ready(b); }

  // The information fields of the I frames the network sent `terminal` since the last call.
  static std::vector<Bytes> TakeInfos(TestTerminal& terminal) {
    std::vector<Bytes> out;
    for (const auto& frame : terminal.frames)
      if (frame.type == FrameType::I) out.push_back(frame.info);
    terminal.frames.clear();
    terminal.heard.clear();
    return out;
  }
  // The message types heard since the last call, as codes.
  static std::vector<std::uint16_t> TakeCodes(TestTerminal& terminal) {
    std::vector<std::uint16_t> out;
    for (const auto& heard : terminal.heard) out.push_back(heard.message.type);
    terminal.heard.clear();
    return out;
  }

  ManualScheduler scheduler;
  Exchange exchange{scheduler};
  LinePort& line;
  LinePort& lineB = exchange.AddLine({"B", {"222"}, false, {}, ProtocolVariant::Dss1, {}, {}, {}});
  TestBus bus{scheduler, line};
  TestBus busB{scheduler, lineB};
  TestTerminal& v = bus.AddTerminal();
  TestTerminal& b = busB.AddTerminal();
};

// Terminal initialisation as the terminal sends it.
inline Bytes SpidInformation(const std::string& spid) {
  Bytes out{PD_Q931, 0x00, MT_INFORMATION, IE_SPID, static_cast<std::uint8_t>(spid.size())};
  out.insert(out.end(), spid.begin(), spid.end());
  return out;
}
inline Bytes ManagementSpid(const std::string& spid) {
  Bytes out{PD_Q931, 0x01, 0x00, 0x00, 0xF7, 0x96, IE6_MANAGEMENT_INFORMATION,
            static_cast<std::uint8_t>(spid.size() + 6), 0x03, 0x80, 0x81, 0x81, 0x81,
            static_cast<std::uint8_t>(spid.size())};
  out.insert(out.end(), spid.begin(), spid.end());
  return out;
}

// A 1TR6 SETUP: data at 64 kbit/s, any B channel, the called number.
inline Q931Message Tr6Setup(std::uint16_t cr, const std::string& called) {
  Q931Message setup = MakeMessage(MT_SETUP, cr, false);
  setup.pd = PD_1TR6;
  setup.Add(IE_CHANNEL_IDENTIFICATION, {0x83});
  setup.Add(IE_CALLED_PARTY_NUMBER, EncodePartyNumber({0x01, std::nullopt, called}));
  setup.Add(IE6_SERVICE_INDICATOR, {0x07, 0x00}, 6);
  return setup;
}
inline Q931Message Tr6Message(std::uint16_t type, std::uint16_t cr, bool flag) {
  Q931Message message = MakeMessage(type, cr, flag);
  message.pd = PD_1TR6;
  return message;
}

}  // namespace sim::network::testing
