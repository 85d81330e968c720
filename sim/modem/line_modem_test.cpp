// Two modems joined through a G.711 line: each modulation connects, reports
// its rate, and carries bytes both ways unchanged, with and without V.42.
#include "line_modem.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <tuple>
#include <string>
#include <vector>

#include "g711_samples.h"
#include "testsupport/row_name.h"

namespace sim::modem {
namespace {

constexpr std::size_t BLOCK = 160;  // 20 ms of line

// One end of the line. `sent` counts how much of `toSend` the modem has accepted into its queue,
// not what has crossed the line.
struct Side {
  explicit Side(const ModemSettings& settings) : modem(settings) {}
  LineModem modem;
  std::vector<std::uint8_t> toSend;
  std::size_t sent = 0;
  std::vector<std::uint8_t> received;
};

// Runs the line in 20 ms steps until `done` or `limitSeconds` of line time.
template <typename Done>
int RunLine(Side& a, Side& b, CodingLaw law, int limitSeconds, Done done) {
  // One block serves both directions in turn: `a` sends and `b` hears it before `b` sends, so this
  // line has no delay. The result is the number of steps run; reaching the limit is not reported
  // otherwise, and the caller's own checks must show it.
  std::array<std::int16_t, BLOCK> samples{};
  std::array<std::uint8_t, BLOCK> octets{};
  int steps = 0;
  // Fifty steps make a second, so a limit of 120 seconds is 6000 steps.
  for (; steps < limitSeconds * 50 && !done(); ++steps) {
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      // Bytes are offered only once there is a link. The modem's queue holds 1024, so a longer
      // pattern goes in by parts, the rest being offered again at each step.
      if (from->modem.GetLink() != Link::None && from->sent < from->toSend.size())
        from->sent += from->modem.Write(std::span(from->toSend).subspan(from->sent));
      from->modem.Transmit(samples);
      // Encoding and decoding in place gives the receiver the rounding a real G.711 channel would
      // add.
      LinearToG711(law, samples, octets);
      G711ToLinear(law, octets, samples);
      to->modem.Receive(samples);
      std::array<std::uint8_t, 512> got{};
      std::size_t n;
      while ((n = to->modem.Read(got)) > 0) to->received.insert(to->received.end(), got.begin(), got.begin() + n);
    }
  }
  return steps;
}

// Since 7 * 256 is a multiple of 256, the sequence would repeat every 256 bytes without `i >> 8`:
// with seed 1, byte 0 is 13 and byte 256 is 14. A lost or doubled block of that size therefore
// shows up.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
  return bytes;
}

// `link` and `rate` are expected at both ends; for V.23 that is 1200 even at the caller, which
// sends at 75.
struct Case {
  std::string name;
  Modulation modulation;
  bool errorCorrection;
  CodingLaw law;
  Link link;
  int rate;
  std::size_t callerBytes, answererBytes;
};

class ModemPair : public ::testing::TestWithParam<Case> {};

TEST_P(ModemPair, ConnectsAndCarriesBytesBothWaysUnchanged) {
  const Case& c = GetParam();
  Side caller({c.modulation, true, c.errorCorrection, {}, GuardTone::None});
  Side answerer({c.modulation, false, c.errorCorrection, {}, GuardTone::None});
  caller.toSend = Pattern(c.callerBytes, 1);
  answerer.toSend = Pattern(c.answererBytes, 2);
  // Waits for the byte counts only; the contents are compared afterwards, so damaged bytes fail
  // the test instead of running out the time.
  RunLine(caller, answerer, c.law, 120, [&] {
    return caller.received.size() >= answerer.toSend.size() && answerer.received.size() >= caller.toSend.size();
  });
  EXPECT_EQ(caller.modem.GetLink(), c.link);
  EXPECT_EQ(answerer.modem.GetLink(), c.link);
  EXPECT_EQ(caller.modem.BitRate(), c.rate);
  EXPECT_EQ(answerer.modem.BitRate(), c.rate);
  EXPECT_EQ(answerer.received, caller.toSend) << "caller to answerer";
  EXPECT_EQ(caller.received, answerer.toSend) << "answerer to caller";
}

INSTANTIATE_TEST_SUITE_P(
    Modulations, ModemPair,
    ::testing::Values(
        Case{"V21", Modulation::V21, false, CodingLaw::ALaw, Link::Plain, 300, 300, 300},
        Case{"V21 asking for V42 stays plain", Modulation::V21, true, CodingLaw::MuLaw, Link::Plain, 300, 300, 300},
        Case{"V22", Modulation::V22, false, CodingLaw::MuLaw, Link::Plain, 1200, 1000, 1000},
        Case{"V22 with V42", Modulation::V22, true, CodingLaw::MuLaw, Link::V42, 1200, 1000, 1000},
        Case{"V22bis", Modulation::V22bis, false, CodingLaw::ALaw, Link::Plain, 2400, 2000, 2000},
        Case{"V22bis with V42", Modulation::V22bis, true, CodingLaw::ALaw, Link::V42, 2400, 2000, 2000},
        Case{"V23", Modulation::V23, false, CodingLaw::ALaw, Link::Plain, 1200, 64, 1000}),
    testsupport::RowName());

// A call as a network and a host give it: the calling modem is on the line
// from the call's connection, the answering one only `answerAfter` later
// (the host starts it), and every sample takes `delay` to cross.
struct LateAnswer {
  std::string name;
  Modulation modulation;
};

class ModemsOnASlowLine : public ::testing::TestWithParam<LateAnswer> {};

TEST_P(ModemsOnASlowLine, ALateAnsweringModemAndLineDelayLoseNoFirstCharacter) {
  constexpr std::size_t DELAY_BLOCKS = 20;  // 400 ms each way
  constexpr int ANSWER_AFTER_BLOCKS = 100;  // 2 s
  Side caller({GetParam().modulation, true, false, {}, GuardTone::None});
  Side answerer({GetParam().modulation, false, false, {}, GuardTone::None});
  caller.toSend = Pattern(32, 3);
  answerer.toSend = Pattern(32, 4);
  // Each queue starts with 20 silent blocks, and each step adds one and removes one, so a block
  // sent in step 0 is heard in step 20, 400 ms later.
  std::deque<std::array<std::int16_t, BLOCK>> toAnswerer(DELAY_BLOCKS), toCaller(DELAY_BLOCKS);
  // Runs the full 30 seconds with no early end, so stray characters after the expected ones would
  // also fail the comparison.
  for (int step = 0; step < 30 * 50; ++step) {
    const bool answererOn = step >= ANSWER_AFTER_BLOCKS;
    for (auto [from, line, on] : {std::tuple{&caller, &toAnswerer, true}, std::tuple{&answerer, &toCaller, answererOn}}) {
      std::array<std::int16_t, BLOCK> samples{};
      if (on) {
        if (from->modem.GetLink() != Link::None && from->sent < from->toSend.size())
          from->sent += from->modem.Write(std::span(from->toSend).subspan(from->sent));
        from->modem.Transmit(samples);
      }
      // A modem not yet on the line still contributes a silent block; skipping it would shorten
      // the delay.
      line->push_back(samples);
    }
    // Listening is a second pass, after both ends have sent, so both directions get the same
    // delay. What reaches the answering modem before it is on is discarded.
    for (auto [to, line, on] : {std::tuple{&answerer, &toAnswerer, answererOn}, std::tuple{&caller, &toCaller, true}}) {
      if (on) to->modem.Receive(line->front());
      line->pop_front();
      std::array<std::uint8_t, 64> got{};
      while (std::size_t n = to->modem.Read(got)) to->received.insert(to->received.end(), got.begin(), got.begin() + n);
    }
  }
  EXPECT_EQ(answerer.received, caller.toSend) << "caller to answerer";
  EXPECT_EQ(caller.received, answerer.toSend) << "answerer to caller";
}

INSTANTIATE_TEST_SUITE_P(Modulations, ModemsOnASlowLine,
                         ::testing::Values(LateAnswer{"V21", Modulation::V21}, LateAnswer{"V23", Modulation::V23},
                                           LateAnswer{"V22bis", Modulation::V22bis}),
                         testsupport::RowName());

TEST(LineModem, FallsBackToPlainCharactersWhenTheOtherModemHasNoV42) {
  Side caller({Modulation::V22bis, true, true, {}, GuardTone::None});
  Side answerer({Modulation::V22bis, false, false, {}, GuardTone::None});
  // Only the caller is awaited, as it alone must give up detection; the answering modem goes to
  // plain characters as soon as it has the carrier.
  RunLine(caller, answerer, CodingLaw::ALaw, 30, [&] { return caller.modem.GetLink() != Link::None; });
  EXPECT_EQ(caller.modem.GetLink(), Link::Plain);
  EXPECT_EQ(caller.modem.BitRate(), 2400);
}

TEST(LineModem, KeepsParityAndTwoStopBitsAndDropsTheCarrierAfterTheLastByte) {
  CharacterFormat sevenEvenTwo{7, Parity::Even, 2};
  Side caller({Modulation::V22bis, true, false, sevenEvenTwo, GuardTone::None});
  Side answerer({Modulation::V22bis, false, false, sevenEvenTwo, GuardTone::Hz1800});
  // The last two bytes are the extremes for even parity: 0x7F has seven ones and gets parity 1,
  // while 0x00 gets 0 and has no one before its stop bits.
  caller.toSend = {'h', 'e', 'l', 'l', 'o', 0x7F, 0x00};
  RunLine(caller, answerer, CodingLaw::ALaw, 30, [&] { return answerer.received.size() >= caller.toSend.size(); });
  EXPECT_EQ(answerer.received, caller.toSend);
  // Hangs up only after everything has arrived, then keeps the line running, since the answering
  // modem notices the loss only from the silence it goes on receiving.
  caller.modem.Hangup();
  RunLine(caller, answerer, CodingLaw::ALaw, 5, [&] { return answerer.modem.CarrierLost(); });
  EXPECT_TRUE(caller.modem.CarrierOff());
  EXPECT_TRUE(answerer.modem.CarrierLost());
}

}  // namespace
}  // namespace sim::modem
