// The information of a call end to end: INFO_IND for exactly what the
// application's info mask asks, message by message as the network sends
// them, and the limit an INS64 line puts on calls to one number.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capi/capi_message.h"
#include "end_to_end_support.h"
#include "network/call_information.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"
#include "testsupport/row_name.h"

namespace {

using namespace endtoend;
using testsupport::CapiBytes;
using testsupport::CapiWord;
using testsupport::PartyNumber;

struct InfoMaskCase {
  std::string name;
  std::uint32_t infoMask;
  std::vector<std::uint16_t> infoNumbers;  // of the INFO_INDs, in order
};

class InfoMask : public EndToEndCalls, public ::testing::WithParamInterface<InfoMaskCase> {};

// A far end that reports progress in its CALL PROCEEDING, shows texts in
// ALERTING, CONNECT and DISCONNECT, and clears after a second.
TEST_P(InfoMask, SelectsTheIndications) {
  BootedMachine machine;
  sim::network::FarEndScript script{.kind = Kind::AnswerAndHold,
                                    .progress = {8},
                                    .progressIn = sim::network::FarEndScript::ProgressIn::Proceeding,
                                    .clearAfter = 1 * sim::kSecond};
  sim::network::CallInformation information;
  information.alertingDisplay = "RINGING";
  information.connectDisplay = "HELLO";
  information.disconnectDisplay = "BYE";
  script.information = information;
  AddFarEnd(machine, script);
  std::vector<std::uint16_t> heard;
  {
    Caller app("caller");
    app.Listen(0, GetParam().infoMask);
    ASSERT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0);
    for (const CapiBytes& message : app.Collect(CAPI_DISCONNECT_IND, 10 * SECOND)) {
      if (CapiWord(message, CAPI_MSG_COMMAND) == CAPI_INFO_IND) heard.push_back(CapiWord(message, 12));
    }
    app.ExpectSilence(200 * MS);
  }
  ExpectSoundCapture(machine);
  EXPECT_EQ(heard, GetParam().infoNumbers);
}

constexpr std::uint32_t CAUSE = 1u << 0;
constexpr std::uint32_t DISPLAY = 1u << 2;
constexpr std::uint32_t MESSAGE_TYPES = 1u << 4;
constexpr std::uint32_t CHARGING = 1u << 6;
constexpr std::uint32_t CHANNEL = 1u << 8;
constexpr std::uint32_t DISCONNECT_TYPE = 1u << 9;

constexpr std::uint16_t IE_CAUSE = 0x08;
constexpr std::uint16_t IE_CHANNEL = 0x18;
constexpr std::uint16_t IE_PROGRESS = 0x1E;
constexpr std::uint16_t IE_DISPLAY = 0x28;
constexpr std::uint16_t CALL_PROCEEDING = 0x8002;
constexpr std::uint16_t ALERTING = 0x8001;
constexpr std::uint16_t DISCONNECT = 0x8045;

INSTANTIATE_TEST_SUITE_P(
    OfACall, InfoMask,
    ::testing::Values(
        InfoMaskCase{"Nothing", 0, {}},
        InfoMaskCase{"Cause", CAUSE, {IE_CAUSE}},
        InfoMaskCase{"Display", DISPLAY, {IE_DISPLAY, IE_DISPLAY, IE_DISPLAY}},
        // Texts without a charge stay displays; without the display bit they are not told.
        InfoMaskCase{"ChargingWithoutDisplay", CHARGING, {}},
        InfoMaskCase{"MessageTypesAndProgress", MESSAGE_TYPES, {CALL_PROCEEDING, IE_PROGRESS, ALERTING}},
        InfoMaskCase{"Channel", CHANNEL, {IE_CHANNEL}},
        InfoMaskCase{"DisconnectType", DISCONNECT_TYPE, {DISCONNECT}},
        InfoMaskCase{"Everything",
                     CAUSE | DISPLAY | MESSAGE_TYPES | CHARGING | CHANNEL | DISCONNECT_TYPE,
                     {CALL_PROCEEDING, IE_PROGRESS, IE_CHANNEL, IE_DISPLAY, ALERTING, IE_DISPLAY, IE_CAUSE,
                      IE_DISPLAY, DISCONNECT}}),
    testsupport::RowName());

constexpr const char* INS64_LINE =
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Sorvant1\\Parameters\\Line1]\r\n"
    "\"DProtocol\"=dword:00000012\r\n\r\n";

// One attempt to the far end that rejects: the CONNECT_CONF's info and the
// reason the call ended with.
struct Attempt {
  std::uint16_t info;
  std::uint16_t reason;
};

void RunUntil(BootedMachine& machine, std::int64_t when) {
  if (const std::int64_t left = when - ntctl::InterruptTime(); left > 0) machine.Run(left);
}

Attempt Dial(Caller& app) {
  const std::uint16_t info = app.Connect(PartyNumber(FAR_NUMBER));
  const std::optional<CapiBytes> end = app.Until(CAPI_DISCONNECT_IND, 10 * SECOND);
  return {info, end ? CapiWord(*end, 12) : std::uint16_t{0xFFFF}};
}

constexpr std::uint16_t REJECTED = 0x3400 | 21;

// The driver counts the window in 10 ms system ticks: whatever the phase of
// the first attempt, 180.990 s later lies inside the 181.001 s and 181.011 s
// later outside.
TEST_F(EndToEndCalls, Ins64LineAllowsThreeAttemptsToANumberWithin181Seconds) {
  BootedMachine machine({.overrides = testsupport::LineEntries(1, {OWN_NUMBER}, "\"Variant\"=\"INS64\"\r\n") +
                                      INS64_LINE});
  AddFarEnd(machine, {.kind = Kind::Reject, .cause = 21});
  {
    Caller app("caller");
    const std::int64_t first = ntctl::InterruptTime();
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const Attempt a = Dial(app);
      EXPECT_EQ(a.info, 0) << "attempt " << attempt;
      EXPECT_EQ(a.reason, REJECTED) << "attempt " << attempt;
    }
    for (const std::int64_t after : {std::int64_t{0}, 180'990 * MS}) {
      RunUntil(machine, first + after);
      const Attempt refused = Dial(app);
      EXPECT_EQ(refused.info, 0) << "a refused attempt still gets its PLCI";
      EXPECT_EQ(refused.reason, 0x3411) << "call attempts exhausted " << after / MS << " ms after the first";
    }
    RunUntil(machine, first + 181'011 * MS);
    const Attempt later = Dial(app);
    EXPECT_EQ(later.info, 0);
    EXPECT_EQ(later.reason, REJECTED) << "once the first attempt has expired the number may be called again";
  }
  ExpectSoundCapture(machine);
  EXPECT_EQ(Frames(machine, "q931.message_type == 0x05"), 4u) << "a refused attempt sends no SETUP";
}

}  // namespace
