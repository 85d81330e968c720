/*
 * Carries one modem call through a CapiCaller by putting CAPI messages and waiting for the
 * answers. The constructor dials and Answered takes an incoming call; both go on to the B3
 * connection and keep its idents in the object. WaitForConnection then reads what the modems
 * agreed on, and Release or Hangup ends the call. A step that fails stops the set-up early, so
 * b3Info has to be looked at before going on.
 */
#include "testsupport/machine/modem_call.h"

#include <gtest/gtest.h>

#include <optional>

#include "capi/capi_message.h"
#include "ntctl/clock.h"

namespace testsupport {
namespace {

constexpr std::int64_t SECOND = ntctl::kClockSecond;
constexpr std::uint16_t B1_MODEM_ASYNC = 8;
constexpr std::uint16_t B2_MODEM = 7;
// Offset of the NCPI's length octet: 8 octets of message header, then 4 of NCCI.
constexpr std::size_t B3_ACTIVE_NCPI = 12;

void Little(CapiBytes& bytes, std::uint16_t word) {
  bytes.push_back(static_cast<std::uint8_t>(word));
  bytes.push_back(static_cast<std::uint8_t>(word >> 8));
}

}  // namespace

CapiBytes ModemProtocol(std::uint16_t maxRate, std::uint16_t b2Options) {
  CapiBytes bytes;
  Little(bytes, B1_MODEM_ASYNC);
  Little(bytes, B2_MODEM);
  Little(bytes, 0);
  // A length octet leads each configuration: 12 for the six words below, later 2 for the options
  // word and 0 for an empty B3 configuration.
  bytes.push_back(12);
  for (std::uint16_t word : {maxRate, std::uint16_t{8}, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0},
                             std::uint16_t{0}})
    Little(bytes, word);
  bytes.push_back(2);
  Little(bytes, b2Options);
  bytes.push_back(0);
  return bytes;
}

ModemCall::ModemCall(CapiCaller& app, const char* number, std::uint16_t maxRate, std::uint16_t b2Options)
    : app_(app) {
  app.Put(CapiMessage(CAPI_CONNECT_REQ)
              .Dword(1)
              .Word(CapiCaller::CIP_SPEECH)
              .Struct(PartyNumber(number))
              .Empty(3)
              .Struct(ModemProtocol(maxRate, b2Options))
              .Empty(4));
  std::optional<CapiBytes> conf = app.Next(CAPI_CONNECT_CONF);
  // An early return here or below leaves b3Info at 0xFFFF, since a constructor has no result to
  // give.
  if (!conf || CapiWord(*conf, 12) != 0) return;
  plci = CapiDword(*conf, 8);
  if (!app.Until(CAPI_CONNECT_ACTIVE_IND, 10 * SECOND)) return;
  app.Put(CapiMessage(CAPI_CONNECT_B3_REQ).Dword(plci).Empty(1));
  std::optional<CapiBytes> b3Conf = app.Next(CAPI_CONNECT_B3_CONF);
  if (!b3Conf) return;
  b3Info = CapiWord(*b3Conf, 12);
  ncci = CapiDword(*b3Conf, 8);
}

ModemCall ModemCall::Answered(CapiCaller& app, std::uint16_t maxRate, std::uint16_t b2Options, std::int64_t within) {
  ModemCall call(app);
  std::optional<CapiBytes> offer = app.Until(CAPI_CONNECT_IND, within);
  if (!offer) return call;
  call.plci = CapiDword(*offer, 8);
  app.Put(CapiMessage(CAPI_CONNECT_RESP).Dword(call.plci).Word(0).Struct(ModemProtocol(maxRate, b2Options)).Empty(4));
  if (!app.Until(CAPI_CONNECT_ACTIVE_IND, 10 * SECOND)) return call;
  std::optional<CapiBytes> b3Offer = app.Next(CAPI_CONNECT_B3_IND, 5 * SECOND);
  if (!b3Offer) return call;
  call.ncci = CapiDword(*b3Offer, 8);
  app.Put(CapiMessage(CAPI_CONNECT_B3_RESP).Dword(call.ncci).Word(0).Empty(1));
  // Set last, as no confirmation brings an info on this side: 0 says that all three waits above
  // got their message.
  call.b3Info = 0;
  return call;
}

bool ModemCall::WaitForConnection(std::int64_t within) {
  std::optional<CapiBytes> active = app_.Until(CAPI_CONNECT_B3_ACTIVE_IND, within);
  if (!active) return false;
  app_.Put(CapiMessage(CAPI_CONNECT_B3_ACTIVE_RESP).Dword(ncci));
  ncpiLength = (*active)[B3_ACTIVE_NCPI];
  rate = CapiWord(*active, B3_ACTIVE_NCPI + 1);
  protocol = CapiWord(*active, B3_ACTIVE_NCPI + 3);
  return true;
}

void ModemCall::Release() {
  app_.Put(CapiMessage(CAPI_DISCONNECT_B3_REQ).Dword(ncci).Empty(1));
  app_.Expect(CAPI_DISCONNECT_B3_CONF, 0);
  std::optional<CapiBytes> released = app_.Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND);
  ASSERT_TRUE(released);
  EXPECT_EQ(CapiWord(*released, 12), 0) << "reason";
  app_.Put(CapiMessage(CAPI_DISCONNECT_B3_RESP).Dword(ncci));
  Hangup();
}

void ModemCall::Hangup() {
  // Indications taken meanwhile may have left another ident, such as the NCCI, in app_.plci, so
  // the call's own is put back first.
  app_.plci = plci;
  app_.Disconnect();
  app_.Until(CAPI_DISCONNECT_IND, 5 * SECOND);
}

}  // namespace testsupport
