// What the end-to-end call tests share: the default machine's numbers, the
// fixture that skips without tshark and reads every run's capture back, and
// the layer-3 messages of a capture as the line sent and received them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capi/capi_message.h"
#include "network/line_port.h"
#include "network/network_call.h"
#include "network/scripted_far_end.h"
#include "ntctl/clock.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"
#include "testsupport/tshark.h"

namespace endtoend {

using Row = std::vector<std::string>;
using testsupport::BootedMachine;
using Caller = testsupport::CapiCaller;
using Kind = sim::network::FarEndScript::Kind;

inline constexpr std::int64_t MS = ntctl::kClockMillisecond;
inline constexpr std::int64_t SECOND = ntctl::kClockSecond;
// The data blocks the tests send: an application's default maxBDataLen.
inline constexpr std::uint16_t BLOCK = 2048;
// The default machine's line and its number.
inline constexpr const char* OWN_NUMBER = "4711";
inline constexpr const char* FAR_NUMBER = "300";
inline constexpr std::uint16_t CIP_SPEECH = Caller::CIP_SPEECH;
inline constexpr std::uint16_t CIP_TELEPHONY = 16;
// The reason of a call the application cleared itself with normal clearing.
inline constexpr std::uint16_t OWN_CLEARING = 0;

// How tshark shows a frame's direction, the network's frames going outbound.
inline constexpr const char* FROM_NETWORK = "0x00000002";

// A layer-3 message of the capture, "in" when it came from the network.
struct Seen {
  std::string direction;
  std::string type;
  std::string causes;
};

inline std::vector<Seen> Layer3(const BootedMachine& machine) {
  std::vector<Seen> seen;
  for (const Row& row : machine.Capture().Fields(
           {"frame.packet_flags_direction", "q931.message_type", "q931.cause_value"}, "q931")) {
    seen.push_back({row[0] == FROM_NETWORK ? "in" : "out", row[1], row[2]});
  }
  return seen;
}

// The messages the line sent, with their causes, as "type cause".
inline std::vector<std::string> SentByTheLine(const BootedMachine& machine) {
  std::vector<std::string> sent;
  for (const Seen& s : Layer3(machine))
    if (s.direction == "out") sent.push_back(s.type + " " + s.causes);
  return sent;
}

inline std::size_t Frames(const BootedMachine& machine, const std::string& filter) {
  return machine.Capture().Fields({"frame.number"}, filter).size();
}

inline std::vector<std::string> Types(const std::vector<Seen>& seen, const std::string& direction) {
  std::vector<std::string> types;
  for (const Seen& s : seen)
    if (s.direction == direction) types.push_back(s.type);
  return types;
}

// The call reference octet the network sends for the line's running call
// that `origin` placed; 0 when there is none.
inline std::uint8_t NetworkReference(BootedMachine& machine, sim::network::NetworkCall::Origin origin) {
  return machine.InSimulation([&]() -> std::uint8_t {
    for (const auto& call : machine.Line(1).Calls().Calls()) {
      if (call->Finished() || call->Side() != origin) continue;
      const bool userChose = origin == sim::network::NetworkCall::Origin::User;
      return static_cast<std::uint8_t>(call->CallReference() | (userChose ? 0x80 : 0));
    }
    return 0;
  });
}

// `message` from the network to the line's terminal in the next I frame,
// as the network's codec would never build it.
inline void SendFromNetwork(BootedMachine& machine, const std::vector<std::uint8_t>& message) {
  machine.InSimulation([&] {
    sim::network::LinePort& line = machine.Line(1);
    const std::vector<std::uint8_t> assigned = line.DataLinks().Tei().Assigned();
    const std::uint8_t tei = assigned.empty() ? 0 : assigned.front();  // a point-to-point line uses TEI 0
    line.SendData(0, tei, message);
  });
}

// A call from the line to its own number: `callee` listens for speech and
// hears the offer of the call `caller` places; false when either fails.
inline bool OfferOwnCall(Caller& caller, Caller& callee) {
  callee.Listen(1u << CIP_SPEECH);
  if (caller.Connect(testsupport::PartyNumber(OWN_NUMBER)) != 0) {
    ADD_FAILURE() << "CONNECT_REQ to the own number refused";
    return false;
  }
  return callee.Next(CAPI_CONNECT_IND, 3 * SECOND).has_value();
}

class EndToEndCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  }
  // Shuts the machine down; its capture must decode without a malformed frame.
  static void ExpectSoundCapture(BootedMachine& machine) {
    machine.Shutdown();
    EXPECT_EQ(machine.Capture().Problems(), std::vector<std::string>{});
  }
  static void AddFarEnd(BootedMachine& machine, sim::network::FarEndScript script,
                        const std::string& number = FAR_NUMBER) {
    machine.InSimulation([&] { machine.Exchange().AddFarEnd(number, script); });
  }
};

}  // namespace endtoend
