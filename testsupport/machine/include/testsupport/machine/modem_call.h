// One application's modem call through capi2032 to a modem far end, its B3
// connection asked for, or a modem far end's call the application answers;
// the test waits for the modems to connect and ends the call.
//
//   testsupport::CapiCaller app("modem");
//   testsupport::ModemCall call(app, "700", 2400, 0);
//   ASSERT_TRUE(call.WaitForConnection(20 * ntctl::kClockSecond));
//   call.Release();
#pragma once

#include <cstdint>

#include "testsupport/machine/capi_caller.h"

namespace testsupport {

// B protocol of a modem connection: B1 8 with its configuration (maximum
// rate, 8N1, no options), B2 7 with its options, B3 0.
CapiBytes ModemProtocol(std::uint16_t maxRate, std::uint16_t b2Options);

class ModemCall {
 public:
  ModemCall(CapiCaller& app, const char* number, std::uint16_t maxRate, std::uint16_t b2Options);
  // The first call offered to `app`, which listens already, answered as a
  // modem connection and its B3 connection accepted.
  static ModemCall Answered(CapiCaller& app, std::uint16_t maxRate, std::uint16_t b2Options, std::int64_t within);

  // Waits for the modems to connect; the NCPI's rate and protocol.
  bool WaitForConnection(std::int64_t within);
  // The B3 connection ends normally, then the call.
  void Release();
  void Hangup();

  std::uint32_t plci = 0;
  std::uint32_t ncci = 0;
  std::uint16_t b3Info = 0xFFFF;
  std::uint8_t ncpiLength = 0;
  std::uint16_t rate = 0;
  std::uint16_t protocol = 0;

 private:
  explicit ModemCall(CapiCaller& app) : app_(app) {}

  CapiCaller& app_;
};

}  // namespace testsupport
