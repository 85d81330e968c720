// A CAPI application on the booted machine with the requests a call takes,
// and the CAPI messages it builds and reads. Indications that want no choice
// of the application (CONNECT_ACTIVE_IND, DISCONNECT_IND, INFO_IND) are
// answered as they are taken.
//
//   testsupport::CapiCaller app("caller");
//   ASSERT_EQ(app.Connect(testsupport::PartyNumber("300")), 0);
//   app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * ntctl::kClockSecond);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ntctl/clock.h"
#include "testsupport/machine/capi_application.h"

namespace testsupport {

using CapiBytes = std::vector<std::uint8_t>;

// A CAPI message built parameter by parameter; the ApplID is the putter's.
class CapiMessage {
 public:
  explicit CapiMessage(std::uint16_t command, std::uint16_t number = 1);
  CapiMessage& Word(std::uint16_t value) { return Little(value, 2); }
  CapiMessage& Dword(std::uint32_t value) { return Little(value, 4); }
  // Long form from 255 octets on.
  CapiMessage& Struct(const CapiBytes& content);
  CapiMessage& Empty(int count);
  CapiBytes Done() const;

 private:
  CapiMessage& Little(std::uint32_t value, int width);
  CapiBytes bytes_;
};

// Little-endian fields of a received message; 0 past its end.
std::uint16_t CapiWord(const CapiBytes& message, std::size_t at);
std::uint32_t CapiDword(const CapiBytes& message, std::size_t at);
// A party number of unknown type and plan.
CapiBytes PartyNumber(const std::string& digits);

class CapiCaller {
 public:
  static constexpr std::uint16_t CIP_SPEECH = 1;
  static constexpr std::int64_t WAIT = 2 * ntctl::kClockSecond;

  // `maxBDataBlocks`: the receive buffers the application registers for each connection.
  explicit CapiCaller(const char* name, std::uint32_t messageBufferSize = 3072, std::uint32_t maxBDataBlocks = 7);

  void Listen(std::uint32_t cipMask, std::uint32_t infoMask = 0);
  // The CONNECT_CONF's info; the PLCI it names is kept.
  std::uint16_t Connect(const CapiBytes& called, std::uint16_t cip = CIP_SPEECH, std::uint32_t controller = 1);
  // CONNECT_RESP for the kept PLCI; 0 accepts.
  void Answer(std::uint16_t reject = 0);
  // ALERT_REQ for the kept PLCI, confirmed with info 0.
  void Alert();
  void Disconnect();
  // The next message, which must be `command`; an indication's ident is kept as the PLCI.
  std::optional<CapiBytes> Next(std::uint16_t command, std::int64_t within = WAIT);
  // The same, where no message within `within` is no failure.
  std::optional<CapiBytes> NextIfAny(std::uint16_t command, std::int64_t within);
  // The next message, whatever it is, answered like the others; none within `within` is no failure.
  std::optional<CapiBytes> NextAny(std::int64_t within);
  // The first `command` within `within`, the messages before it taken and answered.
  std::optional<CapiBytes> Until(std::uint16_t command, std::int64_t within);
  // Every message up to and including the first `command` within `within`, answered as they are taken.
  std::vector<CapiBytes> Collect(std::uint16_t command, std::int64_t within);
  // The next message is `command` with `info` (or reason) after its ident.
  void Expect(std::uint16_t command, std::uint16_t info, std::int64_t within = WAIT);
  void ExpectSilence(std::int64_t during);
  void Put(const CapiMessage& message);
  // The put's answer, for a message the driver may refuse.
  std::uint32_t PutAnswer(const CapiBytes& message);

  std::uint32_t plci = 0;

 private:
  void AnswerIndication(const CapiBytes& message);
  // A message taken: answered when it is an indication, checked to be `command`.
  std::optional<CapiBytes> Taken(std::uint16_t command, const CapiBytes& message);
  CapiApplication app_;
};

}  // namespace testsupport
