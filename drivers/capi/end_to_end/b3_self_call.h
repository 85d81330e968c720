// A call from the line to itself (B channel 1 to B channel 2) with the B3
// connection up between two CAPI applications, and the data blocks the
// tests send over it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "basetsd.h"
#include "capi/capi_message.h"
#include "nt/ex.h"
#include "ntctl/clock.h"
#include "testsupport/machine/b3_stream.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"

namespace endtoend {

using testsupport::CapiBytes;
using testsupport::CapiDword;
using testsupport::CapiMessage;
using testsupport::CapiWord;

using testsupport::BProtocol;
using testsupport::DataOf;
using testsupport::LowBuffer;

// Flags of DATA_B3_REQ and DATA_B3_IND.
inline constexpr std::uint16_t Q_FLAG = 0x0001;
inline constexpr std::uint16_t M_FLAG = 0x0002;
inline constexpr std::uint16_t D_FLAG = 0x0004;
inline constexpr std::uint16_t EXPEDITED = 0x0008;

// Both ends of a self-call with their B3 connection up.
class SelfCall {
 public:
  static constexpr std::int64_t SECOND = ntctl::kClockSecond;
  static constexpr const char* OWN_NUMBER = "4711";

  // Without `b3`, the call stops when both ends are connected (callUp).
  explicit SelfCall(const CapiBytes& protocol, bool b3 = true) : caller("caller"), callee("callee") {
    callee.Listen(1u << testsupport::CapiCaller::CIP_SPEECH);
    caller.Put(CapiMessage(CAPI_CONNECT_REQ)
                   .Dword(1)
                   .Word(testsupport::CapiCaller::CIP_SPEECH)
                   .Struct(testsupport::PartyNumber(OWN_NUMBER))
                   .Empty(3)
                   .Struct(protocol)
                   .Empty(4));
    std::optional<CapiBytes> conf = caller.Next(CAPI_CONNECT_CONF);
    if (!conf || CapiWord(*conf, 12) != 0) return;
    callerPlci = CapiDword(*conf, 8);
    std::optional<CapiBytes> offer = callee.Until(CAPI_CONNECT_IND, 5 * SECOND);
    if (!offer) return;
    calleePlci = CapiDword(*offer, 8);
    callee.Put(CapiMessage(CAPI_CONNECT_RESP).Dword(calleePlci).Word(0).Struct(protocol).Empty(4));
    if (!callee.Until(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND) || !caller.Until(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND)) {
      return;
    }
    callUp = true;
    if (!b3) return;
    caller.Put(CapiMessage(CAPI_CONNECT_B3_REQ).Dword(callerPlci).Empty(1));
    std::optional<CapiBytes> b3Conf = caller.Next(CAPI_CONNECT_B3_CONF);
    if (!b3Conf) return;
    EXPECT_EQ(CapiWord(*b3Conf, 12), 0);
    callerNcci = CapiDword(*b3Conf, 8);
    std::optional<CapiBytes> b3Offer = callee.Next(CAPI_CONNECT_B3_IND, 5 * SECOND);
    if (!b3Offer) return;
    calleeNcci = CapiDword(*b3Offer, 8);
    callee.Put(CapiMessage(CAPI_CONNECT_B3_RESP).Dword(calleeNcci).Word(0).Empty(1));
    if (!callee.Next(CAPI_CONNECT_B3_ACTIVE_IND, 5 * SECOND) || !caller.Next(CAPI_CONNECT_B3_ACTIVE_IND, 5 * SECOND)) {
      return;
    }
    caller.Put(CapiMessage(CAPI_CONNECT_B3_ACTIVE_RESP).Dword(callerNcci));
    callee.Put(CapiMessage(CAPI_CONNECT_B3_ACTIVE_RESP).Dword(calleeNcci));
    up = true;
  }
  SelfCall(std::uint16_t b1, std::uint16_t b2, std::uint16_t b3) : SelfCall(BProtocol(b1, b2, b3)) {}

  testsupport::CapiCaller caller;
  testsupport::CapiCaller callee;
  std::uint32_t callerPlci = 0;
  std::uint32_t calleePlci = 0;
  std::uint32_t callerNcci = 0;
  std::uint32_t calleeNcci = 0;
  bool callUp = false;
  bool up = false;
};

// A call over X.75 from `caller` with B3 `callerB3` to `callee`, which
// answers with B3 `calleeB3` and keeps the call's PLCI; the caller's B3
// connection up. Its NCCI, 0 when a step fails.
inline std::uint32_t CallerB3Up(testsupport::CapiCaller& caller, testsupport::CapiCaller& callee,
                                std::uint16_t callerB3, std::uint16_t calleeB3) {
  callee.Listen(1u << testsupport::CapiCaller::CIP_SPEECH);
  caller.Put(CapiMessage(CAPI_CONNECT_REQ)
                 .Dword(1)
                 .Word(testsupport::CapiCaller::CIP_SPEECH)
                 .Struct(testsupport::PartyNumber(SelfCall::OWN_NUMBER))
                 .Empty(3)
                 .Struct(BProtocol(0, 0, callerB3))
                 .Empty(4));
  const std::optional<CapiBytes> conf = caller.Next(CAPI_CONNECT_CONF);
  const std::optional<CapiBytes> offer = callee.Until(CAPI_CONNECT_IND, 5 * SelfCall::SECOND);
  if (!conf || !offer) return 0;
  callee.plci = CapiDword(*offer, 8);
  callee.Put(
      CapiMessage(CAPI_CONNECT_RESP).Dword(CapiDword(*offer, 8)).Word(0).Struct(BProtocol(0, 0, calleeB3)).Empty(4));
  if (!callee.Until(CAPI_CONNECT_ACTIVE_IND, 5 * SelfCall::SECOND) ||
      !caller.Until(CAPI_CONNECT_ACTIVE_IND, 5 * SelfCall::SECOND))
    return 0;
  caller.Put(CapiMessage(CAPI_CONNECT_B3_REQ).Dword(CapiDword(*conf, 8)).Empty(1));
  const std::optional<CapiBytes> b3Conf = caller.Next(CAPI_CONNECT_B3_CONF);
  if (!b3Conf || !caller.Until(CAPI_CONNECT_B3_ACTIVE_IND, 5 * SelfCall::SECOND)) return 0;
  const std::uint32_t ncci = CapiDword(*b3Conf, 8);
  caller.Put(CapiMessage(CAPI_CONNECT_B3_ACTIVE_RESP).Dword(ncci));
  return ncci;
}

// The B3 connection the far side offers, accepted; its NCCI, 0 when none came.
inline std::uint32_t AcceptB3(testsupport::CapiCaller& callee, std::int64_t within) {
  const std::optional<CapiBytes> offer = callee.Until(CAPI_CONNECT_B3_IND, within);
  if (!offer) return 0;
  const std::uint32_t ncci = CapiDword(*offer, 8);
  callee.Put(CapiMessage(CAPI_CONNECT_B3_RESP).Dword(ncci).Word(0).Empty(1));
  if (!callee.Until(CAPI_CONNECT_B3_ACTIVE_IND, 5 * SelfCall::SECOND)) return 0;
  callee.Put(CapiMessage(CAPI_CONNECT_B3_ACTIVE_RESP).Dword(ncci));
  return ncci;
}

// The machine of a self-call with both B channels captured as LAPB.
inline testsupport::MachineOptions LapbCaptured() {
  return {.overrides = testsupport::LineEntries(1, {SelfCall::OWN_NUMBER},
                                                "\"B1Capture\"=\"lapb\"\r\n\"B2Capture\"=\"lapb\"\r\n")};
}

inline CapiBytes DataB3Req(std::uint32_t ncci, const LowBuffer& buffer, std::uint16_t length, std::uint16_t handle,
                           std::uint16_t flags = 0) {
  return CapiMessage(CAPI_DATA_B3_REQ).Dword(ncci).Dword(buffer.Address()).Word(length).Word(handle).Word(flags).Done();
}

}  // namespace endtoend
