// The manufacturer extension and the North American terminal procedures end
// to end: CAPI applications through capi2032, the driver, the simulated
// board and the simulated exchange's variants, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "end_to_end_support.h"
#include "network/frame_observer.h"
#include "network/hdlc_framer.h"
#include "network/scripted_far_end.h"
#include "ntctl/clock.h"
#include "testsupport/hex.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_application.h"
#include "testsupport/machine/capi_caller.h"
#include "testsupport/regedit4_text.h"
#include "testsupport/row_name.h"

namespace {

using testsupport::BootedMachine;
using testsupport::CapiApplication;
using testsupport::CapiBytes;
using testsupport::CapiMessage;
using testsupport::CapiWord;
using testsupport::PartyNumber;
using Caller = testsupport::CapiCaller;
using Kind = sim::network::FarEndScript::Kind;
using endtoend::MS;
using endtoend::SECOND;

constexpr const char* FAR_NUMBER = "300";
// Messages carry it low byte first, so it goes out as 52 61 78 5F, the characters R, a, x and _ in
// reading order.
constexpr std::uint32_t MFR_ID = 0x5F786152;  // "Rax_"
constexpr std::uint16_t CLASS_TRACE = 25;
constexpr std::uint16_t CLASS_SELF_TEST = 28;
constexpr std::uint16_t CLASS_LINE = 32;
constexpr std::uint16_t CLASS_CONFIG_PATH = 33;
constexpr std::uint16_t SELF_TEST_LIST = 0x102;
constexpr std::uint16_t REASON_ENDPOINT_NOT_READY = 0x3302;

// Lays the request out as the tests read the answers: after the 8-byte header the controller is at
// offset 8, the maker id at 12, the class at 16 and the first of `words` at 18. Each class gives
// its own meaning to those words, often a kind or sub-operation first. The last two parameters
// exist for the rows that send a wrong controller or maker id.
CapiBytes ManufacturerReq(std::uint16_t mfrClass, const std::vector<std::uint16_t>& words, std::uint32_t controller = 1,
                          std::uint32_t mfrId = MFR_ID) {
  CapiMessage message(CAPI_MANUFACTURER_REQ, 7);
  message.Dword(controller).Dword(mfrId).Word(mfrClass);
  for (std::uint16_t word : words) message.Word(word);
  return message.Done();
}

// The next message of `app`, which must be `command` of `mfrClass`.
std::optional<CapiBytes> NextManufacturer(CapiApplication& app, std::uint16_t command, std::uint16_t mfrClass,
                                          std::int64_t within = 2 * SECOND) {
  // Nothing within the time yields nullopt, which callers must test before they read fields. A
  // message of the wrong command, length or class is still returned after its failures are
  // recorded, so the test can go on to show what else differs.
  std::optional<CapiBytes> message = app.Get(within);
  if (!message) {
    ADD_FAILURE() << "no message, awaiting 0x" << std::hex << command;
    return std::nullopt;
  }
  EXPECT_EQ(CapiWord(*message, CAPI_MSG_COMMAND), command);
  EXPECT_EQ(CapiWord(*message, CAPI_MSG_LENGTH), message->size()) << "length word and bytes differ";
  EXPECT_EQ(CapiWord(*message, 16), mfrClass);
  return message;
}

// Puts a request and reads its MANUFACTURER_CONF's info.
std::uint16_t Confirmed(CapiApplication& app, std::uint16_t mfrClass, const std::vector<std::uint16_t>& words) {
  // The put's own answer and the confirmation's info are separate results: this helper expects the
  // put to be accepted with 0 and hands back the info. Cases where the put is refused have to call
  // Put themselves.
  EXPECT_EQ(app.Put(ManufacturerReq(mfrClass, words)), 0u);
  std::optional<CapiBytes> conf = NextManufacturer(app, CAPI_MANUFACTURER_CONF, mfrClass);
  // A missing confirmation gives 0xFFFF, so it cannot pass for the success value 0.
  return conf ? CapiWord(*conf, 18) : 0xFFFF;
}

// Reads a CAPI struct, a length byte followed by that many bytes, whose length byte is at `at`.
// With a 4 at offset 30 the text is bytes 31 to 34 and the next struct starts at 35. A struct that
// would run beyond the message gives a marker text, so a short message fails the comparison
// instead of being read past its end.
std::string StructText(const CapiBytes& message, std::size_t at) {
  if (at >= message.size() || at + 1 + message[at] > message.size()) return "<past the end>";
  return std::string(message.begin() + static_cast<long>(at) + 1,
                     message.begin() + static_cast<long>(at) + 1 + message[at]);
}

// The controller's line and the simulated line as a North American line
// with one SPID and its number.
std::string NorthAmericanLine(std::uint32_t protocol, const std::string& variant, const std::string& spidAnswer) {
  // A dword in registry text is hexadecimal: protocol 10 becomes 0000000a. Eight digits and the
  // terminator fit the 16 bytes.
  char protocolValue[16];
  std::snprintf(protocolValue, sizeof protocolValue, "%08x", protocol);
  // Two keys are written, and they must agree: the driver's Line1 key holds the SPID and number
  // the terminal uses, the simulated line's entries hold the SPID the exchange knows and how it
  // answers it. A SPID changed on one side alone would test a mismatch instead of the chosen
  // answer.
  return std::string("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Sorvant1\\Parameters\\Line1]\r\n") +
         "\"DProtocol\"=dword:" + protocolValue +
         "\r\n\"SPID1\"=\"0123\"\r\n\"DN1\"=" + testsupport::MultiSzValue({"5551234"}) + "\r\n\r\n" +
         testsupport::LineEntries(1, {"5551234"},
                                  "\"Variant\"=\"" + variant +
                                      "\"\r\n\"SPIDs\"=" + testsupport::MultiSzValue({"0123"}) +
                                      "\r\n\"SpidAnswers\"=" + testsupport::MultiSzValue({spidAnswer}) + "\r\n");
}

class Manufacturer : public endtoend::EndToEndCalls {
 protected:
  // Has to run before a test dials FAR_NUMBER. The exchange belongs to the simulation, so it is
  // changed inside InSimulation, as the observers and injected octets are.
  static void AddFarEnd(BootedMachine& machine) {
    machine.InSimulation([&] { machine.Exchange().AddFarEnd(FAR_NUMBER, {.kind = Kind::AnswerAndHold}); });
  }
};

// The protocol sets up the driver's side, while variant and answer set up the exchange's side of
// the same line. callGoesOut is the outcome expected of both together.
struct InitialisationRow {
  const char* name;
  std::uint32_t protocol;
  const char* variant;
  const char* answer;
  bool callGoesOut;
};

// A SPID asked for again still ends in a usable line, so "repeat" expects a call just as "accept"
// does. Rejected and unanswered SPIDs both leave the line unable to place one.
const InitialisationRow kInitialisation[] = {
    {"NI-1 SPID accepted", 10, "NI-1", "accept", true},      {"NI-1 SPID rejected", 10, "NI-1", "reject", false},
    {"NI-1 SPID unanswered", 10, "NI-1", "ignore", false},   {"NI-1 SPID asked again", 10, "NI-1", "repeat", true},
    {"DMS-100 SPID accepted", 6, "DMS-100", "accept", true}, {"DMS-100 SPID unanswered", 6, "DMS-100", "ignore", false},
    {"5ESS SPID accepted", 4, "5ESS", "accept", true},
};

class TerminalInitialisation : public Manufacturer, public ::testing::WithParamInterface<InitialisationRow> {};

// CONNECT_REQ goes out once the network accepted the SPID; before that, it
// is refused with DISCONNECT_IND 0x3302.
TEST_P(TerminalInitialisation, DecidesWhetherACallMayBePlaced) {
  const InitialisationRow& row = GetParam();
  BootedMachine machine({.overrides = NorthAmericanLine(row.protocol, row.variant, row.answer)});
  AddFarEnd(machine);
  // Gives the SPID exchange time to reach its outcome, or to go unanswered, before the call is
  // tried. Without this wait the accepted rows could be refused as not ready.
  machine.Run(20 * SECOND);
  {
    Caller app("caller");
    // The request is confirmed with 0 in every row. A refusal shows up only afterwards, as the
    // DISCONNECT_IND awaited in the else branch.
    ASSERT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0);
    if (row.callGoesOut) {
      app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
      app.Disconnect();
      app.Until(CAPI_DISCONNECT_IND, 5 * SECOND);
    } else {
      app.Expect(CAPI_DISCONNECT_IND, REASON_ENDPOINT_NOT_READY);
    }
  }
  ExpectSoundCapture(machine);
  // Message type 0x05 is SETUP. Finding none in the refused rows shows that the refusal came from
  // the terminal's side and that nothing was dialled on the line.
  const auto setups = machine.Capture().Fields({"frame.number"}, "q931.message_type == 0x05");
  EXPECT_EQ(setups.size(), row.callGoesOut ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, TerminalInitialisation, ::testing::ValuesIn(kInitialisation),
                         testsupport::RowName{});

// The network side's frames of the line, by direction.
class FrameRecorder : public sim::network::FrameObserver {
 public:
  // Sorts by the terminal's point of view: what the network sent is `received`, the rest is
  // `sent`, which matches the direction value in the trace indications. The octets are copied, so
  // the lists stay valid after the observed frame is gone.
  void DFrameSeen(const sim::network::ObservedDFrame& frame) override {
    (frame.fromNetwork ? received : sent).emplace_back(frame.octets.begin(), frame.octets.end());
  }
  std::vector<CapiBytes> sent;
  std::vector<CapiBytes> received;
};

TEST_F(Manufacturer, MonitorReceivesEveryDChannelFrameOfACallAndTheLayer1Text) {
  BootedMachine machine(
      {.overrides = testsupport::LineEntries(1, {"4711"}, "\"IdleDeactivation\"=dword:000003e8\r\n")});
  AddFarEnd(machine);
  // The line settles before the recorder and the monitor join. Both lists are compared whole at
  // the end, so a frame seen by just one of the two would fail the test.
  machine.Run(3 * SECOND);
  FrameRecorder network;
  machine.InSimulation([&] { machine.Line(1).AddObserver(&network); });
  std::vector<CapiBytes> sent, received;
  std::vector<std::string> texts;
  {
    CapiApplication monitor("monitor");
    ASSERT_EQ(monitor.Register(16384), 0u);
    // Each kind of trace is asked for separately: kind 0 brings the D-channel frames, kind 2 the
    // layer 1 texts. The loop below has to expect both, mixed in one queue.
    EXPECT_EQ(Confirmed(monitor, CLASS_TRACE, {0}), 0);
    EXPECT_EQ(Confirmed(monitor, CLASS_TRACE, {2}), 0);
    {
      Caller app("caller");
      ASSERT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0);
      app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
      app.Disconnect();
      app.Until(CAPI_DISCONNECT_IND, 5 * SECOND);
    }
    // The call's last frames may still be under way when DISCONNECT_IND arrives, so the line runs
    // on before the recorder is taken off.
    machine.Run(500 * MS);
    // The recorder comes off before the queue is drained, because each Get below may let virtual
    // time pass. It is also declared after the machine and so destroyed first, which means the
    // line must have let go of it by then.
    machine.InSimulation([&] { machine.Line(1).RemoveObserver(&network); });
    while (std::optional<CapiBytes> ind = monitor.Get(100 * MS)) {
      ASSERT_EQ(CapiWord(*ind, CAPI_MSG_COMMAND), CAPI_MANUFACTURER_IND);
      ASSERT_EQ(CapiWord(*ind, CAPI_MSG_LENGTH), ind->size());
      ASSERT_EQ(CapiWord(*ind, 16), CLASS_TRACE);
      const std::uint16_t kind = CapiWord(*ind, 18);
      const std::uint16_t value = CapiWord(*ind, 20);
      // The layout is kind at 18, value at 20, a length byte at 22 and the data from 23. A frame
      // of 4 octets therefore makes an indication of 27 bytes.
      ASSERT_EQ(ind->size(), 23u + (*ind)[22]) << "kind " << kind;
      const CapiBytes data(ind->begin() + 23, ind->end());
      // For frames the value is the direction: 0x80 for one the terminal sent, 0 for one it
      // received.
      if (kind == 0) {
        ASSERT_TRUE(value == 0x80 || value == 0) << value;
        (value == 0x80 ? sent : received).push_back(data);
      } else {
        ASSERT_EQ(kind, 2);
        // Stored as value, space and text. The text keeps the terminating zero it was delivered
        // with, which is why the string searched for below has a '\0' appended.
        texts.push_back(std::to_string(value) + " " + std::string(data.begin(), data.end()));
      }
      // Each indication is answered, and the put of that answer is expected to return
      // CAPI_UNKNOWN_NOTIFICATION, not 0. A change that made it return 0 would be a change of
      // behaviour this test catches.
      EXPECT_EQ(monitor.Put(CapiMessage(CAPI_MANUFACTURER_RESP).Dword(1).Dword(MFR_ID).Word(CLASS_TRACE).Done()),
                CAPI_UNKNOWN_NOTIFICATION);
    }
  }
  // Two empty lists would be equal, so this makes sure the comparisons below have frames to
  // compare. They check content and order, and also that no frame is missing or extra.
  EXPECT_FALSE(network.sent.empty());
  EXPECT_EQ(sent, network.sent);
  EXPECT_EQ(received, network.received);
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::string("1 layer 1 activated") + '\0'), texts.end())
      << ::testing::PrintToString(texts);
  ExpectSoundCapture(machine);
}

// The message goes to the signalling link as it is; the link carries it
// while it is up, here during a call.
TEST_F(Manufacturer, TraceKind5SendsTheRawMessageOnTheLine) {
  BootedMachine machine;
  AddFarEnd(machine);
  FrameRecorder network;
  machine.InSimulation([&] { machine.Line(1).AddObserver(&network); });
  {
    Caller caller("caller");
    ASSERT_EQ(caller.Connect(PartyNumber(FAR_NUMBER)), 0);
    caller.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
    CapiApplication app("raw");
    ASSERT_EQ(app.Register(), 0u);
    // Kind 5, then a count of 4 and STATUS ENQUIRY on the global call reference.
    CapiMessage raw(CAPI_MANUFACTURER_REQ, 3);
    // Words go out low byte first, so the last three become 04 08 01 00 75 00: the count 4, the
    // message 08 01 00 75, and a filler zero outside the count.
    raw.Dword(1).Dword(MFR_ID).Word(CLASS_TRACE).Word(5).Word(0x0804).Word(0x0001).Word(0x0075);
    EXPECT_EQ(app.Put(raw.Done()), 0u);
    std::optional<CapiBytes> conf = NextManufacturer(app, CAPI_MANUFACTURER_CONF, CLASS_TRACE);
    ASSERT_TRUE(conf);
    EXPECT_EQ(CapiWord(*conf, 18), 0);
    // The frame needs time to leave while the call still holds the link up, so the caller
    // disconnects only after this run.
    machine.Run(500 * MS);
    caller.Disconnect();
    caller.Until(CAPI_DISCONNECT_IND, 5 * SECOND);
  }
  machine.InSimulation([&] { machine.Line(1).RemoveObserver(&network); });
  const CapiBytes message{0x08, 0x01, 0x00, 0x75};
  // Compares the last four octets of each frame, which skips the link header in front of the
  // message. The size test comes first, so that end() - 4 stays inside the frame.
  const bool sent = std::any_of(network.sent.begin(), network.sent.end(), [&](const CapiBytes& frame) {
    return frame.size() >= message.size() && std::equal(message.begin(), message.end(), frame.end() - 4);
  });
  EXPECT_TRUE(sent) << network.sent.size() << " frames sent";
  ExpectSoundCapture(machine);
}

TEST_F(Manufacturer, LineConfigurationIsReadWrittenAndNotified) {
  BootedMachine machine({.overrides = NorthAmericanLine(10, "NI-1", "accept")});
  machine.Run(20 * SECOND);
  {
    CapiApplication watcher("watcher");
    ASSERT_EQ(watcher.Register(), 0u);
    // Sub-operation 4 subscribes the watcher to changes of the line. It has to precede the
    // rewrite, whose notification is awaited further down.
    EXPECT_EQ(Confirmed(watcher, CLASS_LINE, {4, 1}), 0);
    CapiApplication helper("spidhelper");
    ASSERT_EQ(helper.Register(), 0u);
    // Sub-operation 1 reads the configuration. The report arrives as an indication ahead of the
    // confirmation, so the put is made directly: Confirmed would take the report for the
    // confirmation.
    EXPECT_EQ(helper.Put(ManufacturerReq(CLASS_LINE, {1, 0})), 0u);
    std::optional<CapiBytes> report = NextManufacturer(helper, CAPI_MANUFACTURER_IND, CLASS_LINE);
    ASSERT_TRUE(report);
    EXPECT_EQ(CapiWord(*report, 18), 1);
    EXPECT_EQ(CapiWord(*report, 20), 1);
    EXPECT_EQ(CapiWord(*report, 22), 6) << "SPID 1 initialised";
    // The SPID's length byte is at 30 and its four characters end at 34, so the first number
    // starts at 35. Its seven digits end at 42, which puts a second number at 43, where the
    // notification is read below.
    EXPECT_EQ(StructText(*report, 30), "0123");
    EXPECT_EQ(StructText(*report, 35), "5551234");
    // Takes the confirmation out of the queue; left there, it would be mistaken for the answer to
    // the rewrite.
    NextManufacturer(helper, CAPI_MANUFACTURER_CONF, CLASS_LINE);

    // Rewrites endpoint 1 with the same SPID and a second number.
    CapiMessage write(CAPI_MANUFACTURER_REQ, 8);
    // Sub-operation 3 for endpoint 1. Six words from offset 18 bring the first struct to 18 + 12 =
    // 30, the same place the SPID has in the report.
    write.Dword(1).Dword(MFR_ID).Word(CLASS_LINE).Word(3).Word(1).Word(0).Word(0).Word(4).Word(4);
    write.Struct({'0', '1', '2', '3'})
        .Struct({'5', '5', '5', '1', '2', '3', '4'})
        .Struct({'5', '5', '5', '9', '9', '9', '9'});
    write.Empty(3).Empty(1).Empty(5);
    EXPECT_EQ(helper.Put(write.Done()), 0u);
    std::optional<CapiBytes> conf = NextManufacturer(helper, CAPI_MANUFACTURER_CONF, CLASS_LINE);
    ASSERT_TRUE(conf);
    EXPECT_EQ(CapiWord(*conf, 18), 0);
    // The terminal initialises again; the watcher hears of it.
    std::optional<CapiBytes> changed = NextManufacturer(watcher, CAPI_MANUFACTURER_IND, CLASS_LINE, 5 * SECOND);
    ASSERT_TRUE(changed);
    EXPECT_EQ(CapiWord(*changed, 18), 3);
    // The watcher's first notification must already show state 6, the initialised state seen in
    // the report. An earlier notification with another state would fail here.
    EXPECT_EQ(CapiWord(*changed, 22), 6);
    EXPECT_EQ(StructText(*changed, 43), "5559999");
  }
  ExpectSoundCapture(machine);
  // Counts INFORMATION messages from the terminal with an empty call reference: one from the
  // initialisation after start, one from that after the rewrite. A count of 1 would mean the new
  // configuration never reached the network.
  EXPECT_EQ(machine.Capture()
                .Fields({"frame.number"},
                        "q931.message_type == 0x7b && q931.call_ref_len == 0 && "
                        "frame.packet_flags_direction == 1")
                .size(),
            2u)
      << "SPID sent once more";
}

TEST_F(Manufacturer, ConfigurationPathIsTheLinesRegistryKey) {
  BootedMachine machine;
  {
    CapiApplication app("config");
    ASSERT_EQ(app.Register(), 0u);
    EXPECT_EQ(app.Put(ManufacturerReq(CLASS_CONFIG_PATH, {})), 0u);
    std::optional<CapiBytes> path = NextManufacturer(app, CAPI_MANUFACTURER_IND, CLASS_CONFIG_PATH);
    ASSERT_TRUE(path);
    // This class has no sub-operation word, so the path's struct follows the class directly at
    // offset 18.
    const std::string text = StructText(*path, 18);
    EXPECT_NE(text.find("Sorvant1"), std::string::npos) << text;
    // The length byte leaves out the terminating zero: 18 bytes, the length byte, the text and
    // then the zero. A length that counted the zero would make the sum one too large.
    EXPECT_EQ(path->size(), 18u + 1 + text.size() + 1);
    EXPECT_EQ(path->back(), 0);
    NextManufacturer(app, CAPI_MANUFACTURER_CONF, CLASS_CONFIG_PATH);
  }
  ExpectSoundCapture(machine);
}

TEST_F(Manufacturer, SelfTestRunsAndIsRefusedDuringACall) {
  BootedMachine machine;
  AddFarEnd(machine);
  {
    CapiApplication tester("selftest");
    ASSERT_EQ(tester.Register(), 0u);
    // Asked first on an idle line, so the refusal during the call below can be put down to the
    // call and not to the request.
    EXPECT_EQ(tester.Put(ManufacturerReq(CLASS_SELF_TEST, {SELF_TEST_LIST})), 0u);
    std::optional<CapiBytes> list = NextManufacturer(tester, CAPI_MANUFACTURER_CONF, CLASS_SELF_TEST);
    ASSERT_TRUE(list);
    // A confirmation without extra data has 22 bytes, as the request table's test checks, so
    // anything longer carries list data.
    EXPECT_GT(list->size(), 22u) << "the test list";
    {
      Caller app("caller");
      ASSERT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0);
      app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
      EXPECT_EQ(Confirmed(tester, CLASS_SELF_TEST, {SELF_TEST_LIST}), CAPI_WRONG_STATE);
      app.Disconnect();
      app.Until(CAPI_DISCONNECT_IND, 5 * SECOND);
    }
  }
  ExpectSoundCapture(machine);
}

// The put's answer and the confirmation are expected independently, because one does not settle
// the other: class 99 is refused by the put and yet confirmed, class 1 is accepted and gets no
// confirmation.
struct RequestRow {
  const char* name;
  CapiBytes message;
  std::uint16_t putAnswer;
  std::optional<std::uint16_t> confInfo;  // none: no MANUFACTURER_CONF
};

// Bad parameters inside a known class pass the put and fail in the confirmation's info, while a
// bad class or length already fails in the put. The short row has 8 header bytes and two words, 12
// in all.
const RequestRow kRequests[] = {
    {"foreign maker id", ManufacturerReq(CLASS_TRACE, {0}, 1, 0x12345678), CAPI_UNKNOWN_NOTIFICATION, 0},
    {"class 1", ManufacturerReq(1, {}), 0, std::nullopt},
    {"class 34", ManufacturerReq(34, {}), CAPI_ILLEGAL_COMMAND, std::nullopt},
    {"unknown class", ManufacturerReq(99, {}), CAPI_ILLEGAL_COMMAND, 0},
    {"trace kind 32", ManufacturerReq(CLASS_TRACE, {32}), 0, CAPI_ILLEGAL_PARAMETER_CODING},
    {"line sub-operation 5", ManufacturerReq(CLASS_LINE, {5, 0}), 0, CAPI_ILLEGAL_PARAMETER_CODING},
    {"line rewrite on DSS1", ManufacturerReq(CLASS_LINE, {3, 0}), 0, 0},
    {"controller 2", ManufacturerReq(CLASS_TRACE, {0}, 2), 0, CAPI_ILLEGAL_IDENTIFIER},
    {"shorter than 14 bytes", CapiMessage(CAPI_MANUFACTURER_REQ).Word(1).Word(0).Done(), CAPI_ILLEGAL_COMMAND,
     std::nullopt},
};

class ManufacturerRequest : public Manufacturer, public ::testing::WithParamInterface<RequestRow> {};

TEST_P(ManufacturerRequest, AnswersThePutAndConfirmsAsItsClassSays) {
  const RequestRow& row = GetParam();
  BootedMachine machine;
  {
    CapiApplication app("requester");
    ASSERT_EQ(app.Register(), 0u);
    EXPECT_EQ(app.Put(row.message), row.putAnswer);
    // Rows without a confirmation wait out the full 500 ms of virtual time, so silence here means
    // that none came within that time.
    std::optional<CapiBytes> conf = app.Get(500 * MS);
    if (!row.confInfo) {
      // The failure text is evaluated only if the check fails, that is when conf holds a message,
      // so reading it there is valid.
      EXPECT_FALSE(conf) << "a message came: 0x" << std::hex << CapiWord(*conf, CAPI_MSG_COMMAND);
    } else {
      ASSERT_TRUE(conf);
      EXPECT_EQ(CapiWord(*conf, CAPI_MSG_COMMAND), CAPI_MANUFACTURER_CONF);
      EXPECT_EQ(conf->size(), 22u);
      EXPECT_EQ(CapiWord(*conf, 18), *row.confInfo);
    }
  }
  ExpectSoundCapture(machine);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManufacturerRequest, ::testing::ValuesIn(kRequests), testsupport::RowName{});

// The controller's line without D channel.
std::string LineWithoutDChannel() {
  return "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Sorvant1\\Parameters\\Line1]\r\n"
         "\"DProtocol\"=dword:00001f40\r\n";
}

// A frame as a line without D channel carries it: the HDLC bits two to a
// time slot, in the slot's first bits, the others idle ones.
std::vector<std::uint8_t> InTwoBitSlots(const CapiBytes& frame) {
  // Each encoded octet fills four slots, lowest bits first, with the upper six bits of each slot
  // set to one. The octet 0x7E gives FE FF FF FD.
  std::vector<std::uint8_t> slots;
  for (std::uint8_t octet : sim::network::HdlcEncode(frame)) {
    for (int bit = 0; bit < 8; bit += 2) slots.push_back(static_cast<std::uint8_t>(0xFC | ((octet >> bit) & 0x03)));
  }
  return slots;
}

// The frames of MfrTraceInd kind 0 that came within `within`, as "value: octets".
std::vector<std::string> FrameTraces(CapiApplication& app, std::int64_t within) {
  std::vector<std::string> traces;
  // `within` starts anew for each message, so reading stops after that long a silence and not
  // after a fixed total.
  while (std::optional<CapiBytes> ind = app.Get(within)) {
    EXPECT_EQ(CapiWord(*ind, CAPI_MSG_COMMAND), CAPI_MANUFACTURER_IND);
    EXPECT_EQ(CapiWord(*ind, 16), CLASS_TRACE);
    // Passes over the layer 1 texts, which share the queue once kind 2 is on. The size test also
    // keeps the subtraction of 23 below from wrapping around.
    if (CapiWord(*ind, 18) != 0 || ind->size() < 23) continue;
    traces.push_back(testsupport::HexNumber(CapiWord(*ind, 20), 2) + ": " +
                     testsupport::Hex(std::span<const std::uint8_t>(ind->data() + 23, ind->size() - 23)));
    EXPECT_EQ(app.Put(CapiMessage(CAPI_MANUFACTURER_RESP).Dword(1).Dword(MFR_ID).Word(CLASS_TRACE).Done()),
              CAPI_UNKNOWN_NOTIFICATION);
  }
  return traces;
}

TEST_F(Manufacturer, ALineWithoutDChannelTracesTheFramesOfBothBChannelsAsSentAndReceived) {
  BootedMachine machine({.overrides = LineWithoutDChannel()});
  {
    CapiApplication deaf("deaf");
    ASSERT_EQ(deaf.Register(), 0u);
    CapiApplication monitor("monitor");
    // The order of registration matters: deaf comes first and monitor second, so that the channels
    // follow monitor when deaf is released later.
    ASSERT_EQ(monitor.Register(), 0u) << "a second registration rebinds the channels";
    EXPECT_EQ(Confirmed(monitor, CLASS_TRACE, {0}), 0);
    // The B channels carry octets once layer 1 is active, which trace kind 2 asks for.
    EXPECT_EQ(Confirmed(monitor, CLASS_TRACE, {2}), 0);
    // Layer 1 needs time to come up; octets injected before that would not be carried.
    machine.Run(SECOND);
    const CapiBytes first{0x01, 0x03, 0x11, 0x22};
    // 0x7E has six ones in a row and 0xFF eight, so this frame arrives unchanged only if the zeros
    // HDLC inserts are taken out again.
    const CapiBytes second{0x03, 0x01, 0x7E, 0x7D, 0xFF};
    machine.InSimulation([&] {
      machine.Line(1).BChannel(1).InjectOctets(InTwoBitSlots(first));
      machine.Line(1).BChannel(2).InjectOctets(InTwoBitSlots(second));
    });
    // Both frames are injected from the line, yet the value differs by channel: B1 is reported as
    // 80, sent, and B2 as 00, received. In this mode the value names the side listened to, not a
    // transmission by the driver.
    EXPECT_EQ(FrameTraces(monitor, 500 * MS),
              (std::vector<std::string>{"80: 01 03 11 22", "00: 03 01 7E 7D FF"}));
    EXPECT_FALSE(deaf.Get(100 * MS)) << "an application without trace kind 0 sees nothing";
    ASSERT_EQ(deaf.Release(), 0u);
    // The same frame again after the release: had releasing deaf closed the channels, monitor's
    // list would now be empty.
    machine.InSimulation([&] { machine.Line(1).BChannel(1).InjectOctets(InTwoBitSlots(first)); });
    EXPECT_EQ(FrameTraces(monitor, 500 * MS), std::vector<std::string>{"80: 01 03 11 22"})
        << "the release of an application the channels no longer follow leaves them open";
  }
  ExpectSoundCapture(machine);
}

}  // namespace
