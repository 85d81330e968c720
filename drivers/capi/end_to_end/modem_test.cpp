// Modem connections end to end: an application's B1 modem connection
// through capi2032 and the driver's soft modem (entity 17 and the kit) to a
// far end that runs a spandsp modem, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basetsd.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "end_to_end_support.h"
#include "network/modem_far_end.h"
#include "nt/ex.h"
#include "ntctl/clock.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"
#include "testsupport/machine/modem_call.h"
#include "testsupport/row_name.h"
#include "testsupport/sanitizer_build.h"

namespace {

using testsupport::BootedMachine;
using testsupport::CapiBytes;
using testsupport::CapiDword;
using testsupport::CapiMessage;
using testsupport::CapiWord;
using testsupport::ModemCall;
using Caller = testsupport::CapiCaller;
using endtoend::BLOCK;
using endtoend::MS;
using endtoend::SECOND;

constexpr const char* MODEM_NUMBER = "700";
constexpr const char* SECOND_MODEM_NUMBER = "701";
constexpr std::uint16_t MODEM_IN_USE = 0x2802;
constexpr ULONG TEST_TAG = 0x6D644D45;  // "EMdm"
// B2 option: no V.42; the far end would see its detection pattern as characters.
constexpr std::uint16_t B2_NO_V42 = 0x0001;
constexpr std::uint16_t NCPI_PLAIN = 4;
constexpr std::uint16_t NCPI_V42 = 1;
constexpr int BLOCKS_IN_FLIGHT = 7;
constexpr std::size_t DATA_B3_IND_HANDLE = 18;

// Data blocks live below 4 GiB, where a DATA_B3_REQ's Data field reaches.
class LowContent {
 public:
  explicit LowContent(const std::vector<std::uint8_t>& content)
      : bytes_(static_cast<std::uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, content.size() + 1, TEST_TAG))) {
    std::copy(content.begin(), content.end(), bytes_);
  }
  ~LowContent() { ExFreePoolWithTag(bytes_, TEST_TAG); }
  LowContent(const LowContent&) = delete;
  LowContent& operator=(const LowContent&) = delete;
  std::uint32_t Address(std::size_t offset) const { return PtrToUlongChecked(bytes_ + offset); }

 private:
  std::uint8_t* bytes_;
};

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 13 + seed * 31 + (i >> 8)) & 0xFF);
  return bytes;
}

std::string ModemFarEndEntry(const std::string& script) {
  return testsupport::FarEndEntry(MODEM_NUMBER, script);
}

sim::network::ModemFarEnd* FarModem(BootedMachine& machine) {
  return machine.InSimulation(
      [&] { return dynamic_cast<sim::network::ModemFarEnd*>(machine.Exchange().FarEndOf(MODEM_NUMBER)); });
}

sim::network::FarEndCall* FarCall(BootedMachine& machine, sim::network::ModemFarEnd* far) {
  return machine.InSimulation([&]() -> sim::network::FarEndCall* {
    std::vector<sim::network::FarEndCall*> calls = far->Calls();
    return calls.empty() ? nullptr : calls.back();
  });
}

// Bytes both ways at once: the application's DATA_B3 blocks to the far
// end's modem, the far end's bytes to the application, until both arrived
// or the time is up.
struct Transfer {
  std::vector<std::uint8_t> toFar;
  std::vector<std::uint8_t> fromFar;
  std::vector<std::uint8_t> atFar{};
  std::vector<std::uint8_t> atApplication{};

  void Run(BootedMachine& machine, Caller& app, std::uint32_t ncci, std::int64_t within) {
    sim::network::ModemFarEnd* far = FarModem(machine);
    sim::network::FarEndCall* call = FarCall(machine, far);
    ASSERT_NE(call, nullptr);
    machine.InSimulation([&] { far->Send(*call, fromFar); });
    LowContent buffer(toFar);
    std::size_t sent = 0;
    int inFlight = 0;
    std::uint16_t handle = 0;
    const std::int64_t end = ntctl::InterruptTime() + within;
    while ((atFar.size() < toFar.size() || atApplication.size() < fromFar.size()) && ntctl::InterruptTime() < end) {
      while (inFlight < BLOCKS_IN_FLIGHT && sent < toFar.size()) {
        const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(BLOCK, toFar.size() - sent));
        app.Put(CapiMessage(CAPI_DATA_B3_REQ).Dword(ncci).Dword(buffer.Address(sent)).Word(length).Word(++handle).Word(0));
        sent += length;
        ++inFlight;
      }
      if (std::optional<CapiBytes> message = app.NextAny(100 * MS)) {
        const std::uint16_t command = CapiWord(*message, CAPI_MSG_COMMAND);
        if (command == CAPI_DATA_B3_CONF) {
          EXPECT_EQ(CapiWord(*message, 14), 0) << "DATA_B3_CONF info";
          --inFlight;
        } else if (command == CAPI_DATA_B3_IND) {
          const auto* data = static_cast<const std::uint8_t*>(UlongToPtr(CapiDword(*message, CAPI_DATA_B3_DATA)));
          atApplication.insert(atApplication.end(), data, data + CapiWord(*message, CAPI_DATA_B3_DATA_LENGTH));
          app.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(ncci).Word(CapiWord(*message, DATA_B3_IND_HANDLE)));
        } else {
          ADD_FAILURE() << "0x" << std::hex << command << " came during the transfer";
          return;
        }
      }
      machine.InSimulation([&] {
        std::vector<std::uint8_t> taken = far->TakeReceived(*call);
        atFar.insert(atFar.end(), taken.begin(), taken.end());
      });
    }
  }
};

struct ModemCase {
  const char* name;
  const char* farEnd;
  std::uint16_t maxRate;
  std::uint16_t b2Options;
  std::size_t toFar;
  std::size_t fromFar;
  std::uint16_t rate;
  std::uint16_t protocol;
  std::int64_t within;
};

class EndToEndModem : public ::testing::TestWithParam<ModemCase> {};

// The sanitizer build runs the modems several times slower: it moves a
// quarter of the bytes (at least 1 KB), so a run stays inside the test
// time-out.
std::size_t TransferSize(std::size_t bytes) {
  return testsupport::kSanitizerBuild ? std::max<std::size_t>(bytes / 4, std::min<std::size_t>(bytes, 1024)) : bytes;
}

// Once the modems connect, the NCPI names the case's rate and protocol and
// its bytes pass both ways unchanged.
template <typename Case>
void ExpectConnectionCarriesBytes(BootedMachine& machine, Caller& app, ModemCall& call, const Case& c, unsigned seed) {
  ASSERT_TRUE(call.WaitForConnection(20 * SECOND));
  EXPECT_EQ(call.ncpiLength, 4);
  EXPECT_EQ(call.rate, c.rate);
  EXPECT_EQ(call.protocol, c.protocol);
  Transfer transfer{Pattern(TransferSize(c.toFar), seed), Pattern(TransferSize(c.fromFar), seed + 1)};
  transfer.Run(machine, app, call.ncci, c.within);
  EXPECT_TRUE(transfer.atFar == transfer.toFar)
      << transfer.atFar.size() << " of " << transfer.toFar.size() << " bytes arrived at the far end";
  EXPECT_TRUE(transfer.atApplication == transfer.fromFar)
      << transfer.atApplication.size() << " of " << transfer.fromFar.size() << " bytes arrived at the application";
}

TEST_P(EndToEndModem, BytesPassBothWaysUnchangedAndTheNcpiNamesRateAndProtocol) {
  const ModemCase& c = GetParam();
  BootedMachine machine({.overrides = ModemFarEndEntry(c.farEnd)});
  Caller app("modem");
  ModemCall call(app, MODEM_NUMBER, c.maxRate, c.b2Options);
  ASSERT_EQ(call.b3Info, 0);
  ExpectConnectionCarriesBytes(machine, app, call, c, 1);

  call.Release();
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, EndToEndModem,
    ::testing::Values(
        ModemCase{"V22bis", "modem v22bis", 2400, B2_NO_V42, 65536, 65536, 2400, NCPI_PLAIN, 400 * SECOND},
        ModemCase{"V22bisWithV42", "modem v22bis v42", 2400, 0, 8192, 8192, 2400, NCPI_V42, 60 * SECOND},
        ModemCase{"V21", "modem v21", 300, 0, 4096, 4096, 300, NCPI_PLAIN, 200 * SECOND},
        // The answering far end sends on the forward channel, the caller on the 75 bit/s back channel.
        ModemCase{"V23", "modem v23", 1201, 0, 256, 4096, 1200, NCPI_PLAIN, 60 * SECOND}),
    testsupport::RowName());

// A far end's modem calls the machine's line; the application answers with
// B1 8, so the driver's modem starts as the answering one.
struct IncomingCase {
  const char* name;
  const char* farEnd;
  bool placedByTest;  // else by the far end's configuration
  std::uint16_t maxRate;
  std::uint16_t b2Options;
  std::size_t toFar;
  std::size_t fromFar;
  std::uint16_t rate;
  std::uint16_t protocol;
  std::int64_t within;
};

constexpr const char* LINE_NUMBER = "4711";
constexpr std::uint16_t CIP_AUDIO_3K1 = 4;
// The configured far end calls this late, after the application listens.
constexpr const char* CALL_FROM_CONFIGURATION = " call 4711 call-after 60000";

class EndToEndModemIncoming : public ::testing::TestWithParam<IncomingCase> {};

TEST_P(EndToEndModemIncoming, TheDriversModemAnswersAndBytesPassBothWaysUnchanged) {
  const IncomingCase& c = GetParam();
  const std::string farEnd = std::string(c.farEnd) + (c.placedByTest ? "" : CALL_FROM_CONFIGURATION);
  BootedMachine machine({.overrides = ModemFarEndEntry(farEnd)});
  Caller app("answering");
  app.Listen(1u << CIP_AUDIO_3K1);
  if (c.placedByTest) {
    sim::network::ModemFarEnd* far = FarModem(machine);
    ASSERT_NE(far, nullptr);
    machine.InSimulation([&] { machine.Exchange().Call(MODEM_NUMBER, LINE_NUMBER, far->BearerCapability()); });
  }
  ModemCall call = ModemCall::Answered(app, c.maxRate, c.b2Options, 90 * SECOND);
  ASSERT_EQ(call.b3Info, 0);
  ExpectConnectionCarriesBytes(machine, app, call, c, 5);

  call.Release();
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, EndToEndModemIncoming,
    ::testing::Values(
        IncomingCase{"V21", "modem v21 calling", true, 300, 0, 4096, 4096, 300, NCPI_PLAIN, 200 * SECOND},
        IncomingCase{"V22bis", "modem v22bis", false, 2400, B2_NO_V42, 16384, 16384, 2400, NCPI_PLAIN, 100 * SECOND},
        IncomingCase{"V22bisWithV42", "modem v22bis v42", false, 2400, 0, 8192, 8192, 2400, NCPI_V42, 60 * SECOND},
        // The answering driver sends on the forward channel, the calling far end on the 75 bit/s back channel.
        IncomingCase{"V23", "modem v23", false, 1201, 0, 4096, 256, 1200, NCPI_PLAIN, 60 * SECOND}),
    testsupport::RowName());

TEST(EndToEndModemTwice, ASecondModemConnectionIsRefusedWith0x2802AndTheFirstGoesOn) {
  BootedMachine machine({.overrides = ModemFarEndEntry("modem v22bis") +
                                      testsupport::FarEndEntry(SECOND_MODEM_NUMBER, "modem v22bis")});
  Caller first("first");
  ModemCall open(first, MODEM_NUMBER, 2400, B2_NO_V42);
  ASSERT_EQ(open.b3Info, 0);
  ASSERT_TRUE(open.WaitForConnection(20 * SECOND));

  Caller second("second");
  ModemCall refused(second, SECOND_MODEM_NUMBER, 2400, B2_NO_V42);
  EXPECT_EQ(refused.b3Info, 0) << "the B3 connection is refused once the modem is asked for";
  std::optional<CapiBytes> released = second.Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND);
  ASSERT_TRUE(released);
  EXPECT_EQ(CapiWord(*released, 12), MODEM_IN_USE);
  second.Put(CapiMessage(CAPI_DISCONNECT_B3_RESP).Dword(refused.ncci));

  Transfer transfer{Pattern(1024, 3), Pattern(1024, 4)};
  transfer.Run(machine, first, open.ncci, 30 * SECOND);
  EXPECT_TRUE(transfer.atFar == transfer.toFar) << transfer.atFar.size() << " bytes arrived at the far end";
  EXPECT_TRUE(transfer.atApplication == transfer.fromFar)
      << transfer.atApplication.size() << " bytes arrived at the application";

  refused.Hangup();
  open.Release();
}

}  // namespace
