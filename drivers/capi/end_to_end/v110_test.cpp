// V.110 (B1 2) connections end to end: an application's call through
// capi2032 and the driver's software framing to a far end on the simulated
// network that frames and unframes V.110 itself, written from ITU-T V.110.
// The far end answers every octet the driver sends with one of its own, at
// the rate the test gives it; the driver follows that rate.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "capi/capi_message.h"
#include "end_to_end_support.h"
#include "network/far_end.h"
#include "ntctl/clock.h"
#include "testsupport/machine/b3_stream.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"
#include "testsupport/v110_reference.h"

namespace {

using sim::network::FarEndCall;
using testsupport::BootedMachine;
using testsupport::CapiBytes;
using testsupport::CapiMessage;
using testsupport::CapiWord;
using endtoend::MS;
using endtoend::SECOND;

constexpr const char* V110_NUMBER = "810";
// Three stop bits make a character twelve bits: four fill a frame exactly.
constexpr int STOP_BITS = 3;
constexpr std::uint16_t B1_V110_ASYNC = 2;
constexpr std::uint16_t B2_TRANSPARENT = 1;
constexpr std::uint16_t B3_TRANSPARENT = 0;

// B1 configuration of V.110 asynchronous, little-endian words: user rate
// 9600, 8 data bits, no parity, one stop bit. The framing takes its rate
// from the far end, not from here.
const CapiBytes V110_9600_8N1{0x80, 0x25, 8, 0, 0, 0, 0, 0};

// The far end: answers at once; sends its frames at its rate, one octet
// for each octet it hears, and keeps what it hears.
class V110FarEnd : public sim::network::FarEnd {
 public:
  void Offered(FarEndCall& call) override { call.Answer(); }
  void Received(FarEndCall& call, std::span<const std::uint8_t> octets) override {
    heard_.insert(heard_.end(), octets.begin(), octets.end());
    while (outgoing_.size() < octets.size()) Queue(framer_.Octets());
    const std::vector<std::uint8_t> reply(outgoing_.begin(), outgoing_.begin() + static_cast<long>(octets.size()));
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<long>(octets.size()));
    call.Send(reply);
  }

  // From now on frames go out at `rateKbit`.
  void SetRate(int rateKbit) {
    rate_ = rateKbit;
    framer_ = v110ref::Framer(rateKbit, STOP_BITS);
  }
  int Rate() const { return rate_; }
  // The text in frames of its own, queued behind what waits; with a bad E
  // bit when `badE`.
  void Send(const std::string& text, bool badE = false) {
    framer_.Send(text);
    while (!framer_.Empty()) Queue(framer_.Octets(badE));
  }
  void Idle(int frames) {
    for (int frame = 0; frame < frames; ++frame) Queue(framer_.Octets());
  }
  std::vector<std::uint8_t> TakeHeard() { return std::exchange(heard_, {}); }

 private:
  void Queue(const std::vector<std::uint8_t>& octets) {
    outgoing_.insert(outgoing_.end(), octets.begin(), octets.end());
  }

  int rate_ = 64;
  v110ref::Framer framer_{64, STOP_BITS};
  std::deque<std::uint8_t> outgoing_;
  std::vector<std::uint8_t> heard_;
};

// Every octet value, and text.
std::string Payload(int rateKbit) {
  std::string text = "V.110 at " + std::to_string(rateKbit) + "k: ";
  for (int value = 0; value < 256; ++value) text.push_back(static_cast<char>(value));
  return text;
}

class EndToEndV110 : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.InSimulation([&] { machine.Exchange().AttachFarEnd(V110_NUMBER, far); });
    ncci = testsupport::ConnectB3(app, V110_NUMBER, testsupport::BProtocol(B1_V110_ASYNC, B2_TRANSPARENT,
                                                                            B3_TRANSPARENT, V110_9600_8N1));
  }
  // The B3 connection ends first, then the call.
  void TearDown() override {
    if (ncci != 0) {
      app.Put(CapiMessage(CAPI_DISCONNECT_B3_REQ).Dword(ncci).Empty(1));
      app.Expect(CAPI_DISCONNECT_B3_CONF, 0);
      if (app.Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND)) app.Put(CapiMessage(CAPI_DISCONNECT_B3_RESP).Dword(ncci));
      app.plci = ncci & 0xFFFF;
      app.Disconnect();
      app.Until(CAPI_DISCONNECT_IND, 5 * SECOND);
    }
    machine.InSimulation([&] { machine.Exchange().DetachFarEnd(V110_NUMBER); });
  }

  // The far end goes to `rateKbit` and sends idle frames until the driver
  // has found them.
  void FarRate(int rateKbit) {
    machine.InSimulation([&] { far.SetRate(rateKbit); });
    app.ExpectSilence(500 * MS);
  }

  // What the application gets in DATA_B3_INDs until `size` bytes came or
  // nothing more comes for a second.
  std::string Receive(std::size_t size) {
    std::string received;
    while (received.size() < size) {
      std::optional<CapiBytes> indication = app.NextIfAny(CAPI_DATA_B3_IND, SECOND);
      if (!indication) break;
      const std::vector<std::uint8_t> data = testsupport::DataOf(*indication);
      received.append(data.begin(), data.end());
      app.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(ncci).Word(CapiWord(*indication, 18)));
    }
    return received;
  }

  // The application's block as the far end reads it from the line.
  std::optional<std::string> SendToFar(const std::string& text, std::uint16_t handle) {
    machine.InSimulation([&] { far.TakeHeard(); });
    std::copy(text.begin(), text.end(), buffer.data());
    app.Put(CapiMessage(CAPI_DATA_B3_REQ)
                .Dword(ncci)
                .Dword(buffer.Address())
                .Word(static_cast<std::uint16_t>(text.size()))
                .Word(handle)
                .Word(0));
    app.Expect(CAPI_DATA_B3_CONF, handle, 5 * SECOND);
    app.ExpectSilence(300 * MS);
    const std::vector<std::uint8_t> heard = machine.InSimulation([&] { return far.TakeHeard(); });
    return v110ref::Receive(heard, far.Rate());
  }

  BootedMachine machine;
  V110FarEnd far;
  testsupport::CapiCaller app{"v110"};
  std::uint32_t ncci = 0;
  testsupport::LowBuffer buffer{512};
};

TEST_F(EndToEndV110, DataGoesBothWaysAtEachRateTheFarEndTakes) {
  ASSERT_NE(ncci, 0u);
  std::uint16_t handle = 1;
  for (int rate : {64, 32, 16, 64}) {
    SCOPED_TRACE(std::to_string(rate) + " kbit/s");
    FarRate(rate);
    const std::string toFar = Payload(rate);
    EXPECT_EQ(SendToFar(toFar, handle++), toFar) << "the driver sends at the rate it found";
    const std::string toApp = "from the far end at " + std::to_string(rate) + "k " + Payload(rate);
    machine.InSimulation([&] { far.Send(toApp); });
    EXPECT_EQ(Receive(toApp.size()), toApp);
  }
}

TEST_F(EndToEndV110, AFrameWithABadEBitIsDropped) {
  ASSERT_NE(ncci, 0u);
  FarRate(64);
  machine.InSimulation([&] {
    far.Send("lost", true);
    far.Idle(4);
    far.Send("kept");
  });
  EXPECT_EQ(Receive(4), "kept");
  app.ExpectSilence(SECOND);
}

}  // namespace
