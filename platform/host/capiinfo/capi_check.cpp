/*
 * Checks the CAPI information already read, then takes one application through registration,
 * LISTEN_REQ, its confirmation, a quiet wait and release. Each step prints its result and adds it
 * to a running verdict. After a successful registration a failed step does not end the run, so the
 * release is still reached and the waits on the application can end.
 */
#include "capi_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "listen_req.h"
#include "signal_wait.h"

namespace capiinfo {
namespace {

constexpr char kManufacturer[] = "Vesk AG";

// Two logical connections, as the standard sizes the message buffer for
// them.
constexpr DWORD kLogicalConnections = 2;
// For two connections this is 1024 + 1024 * 2 = 3072 bytes.
constexpr DWORD kMessageBufferSize = 1024 + 1024 * kLogicalConnections;
constexpr DWORD kDataBlocks = 7;
constexpr DWORD kDataLength = CAPI_MAX_B3_DATA;

// The confirmation has to carry this number back, which ties it to the request sent here.
constexpr WORD kMessageNumber = 0x4C31;
// The 8-byte message header and the 4-byte controller put the info word at offset 12; its two
// bytes end the message at 14.
constexpr std::size_t kListenConfInfo = 12;
constexpr std::size_t kListenConfSize = 14;

constexpr DWORD kConfirmationMilliseconds = 1000;
// Spent in full on a good run, because here the timeout is the expected outcome.
constexpr DWORD kQuietMilliseconds = 100;
// The release waits up to 500 ms per device and then pauses 250 ms.
constexpr DWORD kReleaseMilliseconds = 2000;

// The actual value is printed either way, the expected one only on a mismatch, as in
// "CAPI_GET_MESSAGE: 0x1104 (should be 0x0000)".
bool Expect(std::FILE* out, const char* what, DWORD actual, DWORD expected) {
  std::fprintf(out, "%s: 0x%04X", what, actual);
  if (actual != expected) std::fprintf(out, " (should be 0x%04X)", expected);
  std::fputc('\n', out);
  return actual == expected;
}

// `expected` empty: the wait should still run after `milliseconds`.
bool ExpectSignal(std::FILE* out, const char* what, SignalWait& wait, DWORD milliseconds,
                  std::optional<DWORD> expected) {
  DWORD info = 0;
  if (wait.EndedWithin(milliseconds, info)) {
    if (expected) return Expect(out, what, info, *expected);
    std::fprintf(out, "%s: 0x%04X (should still wait)\n", what, info);
    return false;
  }
  std::fprintf(out, "%s: no signal within %u ms%s\n", what, milliseconds, expected ? " (should have ended)" : "");
  // A timeout is right only when no end was expected.
  return !expected;
}

bool CheckListenConf(std::FILE* out, const void* message, DWORD applId) {
  // Only what the message says it holds, and no more than a LISTEN_CONF.
  const auto* bytes = static_cast<const std::uint8_t*>(message);
  // The length word is read through a two-byte view first, as nothing beyond it is known to be
  // there yet. A length of 10 then gives a 10-byte reader, the info word at 12 lies outside it,
  // and Short() fails the check.
  const std::size_t length = CapiByteReader({bytes, 2}).Word(CAPI_MSG_LENGTH);
  CapiByteReader reader({bytes, std::min(length, kListenConfSize)});
  const struct {
    const char* name;
    DWORD actual;
    DWORD expected;
  } fields[] = {
      {"LISTEN_CONF command", reader.Word(CAPI_MSG_COMMAND), CAPI_LISTEN_CONF},
      {"LISTEN_CONF ApplID", reader.Word(CAPI_MSG_APPL_ID), applId},
      {"LISTEN_CONF number", reader.Word(CAPI_MSG_NUMBER), kMessageNumber},
      {"LISTEN_CONF controller", reader.Dword(CAPI_MSG_HEADER_SIZE), kListenController},
      {"LISTEN_CONF info", reader.Word(kListenConfInfo), CAPI_NOERROR},
  };
  bool ok = true;
  // &= does not short-circuit, so every field is printed even after a mismatch.
  for (const auto& field : fields) ok &= Expect(out, field.name, field.actual, field.expected);
  if (reader.Short()) std::fprintf(out, "LISTEN_CONF: only %zu bytes\n", reader.Size());
  return ok && !reader.Short();
}

}  // namespace

bool CheckCapiInformation(const CapiInformation& information, std::FILE* out) {
  const struct {
    const char* fault;
    bool ok;
  } checks[] = {
      {"manufacturer should be \"Vesk AG\"", information.manufacturer == kManufacturer},
      {"CAPI version should be 2.0", information.capiMajor == 2 && information.capiMinor == 0},
      {"no controller", !information.controllers.empty()},
  };
  bool ok = true;
  for (const auto& check : checks) {
    if (!check.ok) std::fprintf(out, "%s\n", check.fault);
    ok &= check.ok;
  }
  return ok;
}

bool RunListenCheck(const Capi2032& capi, std::FILE* out) {
  DWORD applId = 0;
  const DWORD registered =
      capi.CAPI_REGISTER(kMessageBufferSize, kLogicalConnections, kDataBlocks, kDataLength, &applId);
  // Nothing is registered at this point, so leaving early owes no release.
  if (!Expect(out, "CAPI_REGISTER", registered, CAPI_NOERROR)) return false;
  std::fprintf(out, "ApplID: %u\n", applId);
  bool ok = applId != 0;

  std::array<std::uint8_t, kListenReqSize> listen = ListenReq(applId, kMessageNumber);
  ok &= Expect(out, "CAPI_PUT_MESSAGE LISTEN_REQ", capi.CAPI_PUT_MESSAGE(applId, listen.data()), CAPI_NOERROR);
  // Both waits live until the release has ended them.
  SignalWait confirmation(capi, applId);
  ok &= ExpectSignal(out, "CAPI_WAIT_FOR_SIGNAL", confirmation, kConfirmationMilliseconds, CAPI_NOERROR);
  void* message = nullptr;
  // Asked even if the signal never came: an empty queue answers with an error code, and `message`
  // is used only on success.
  const DWORD got = capi.CAPI_GET_MESSAGE(applId, &message);
  ok &= Expect(out, "CAPI_GET_MESSAGE", got, CAPI_NOERROR);
  if (got == CAPI_NOERROR) ok &= CheckListenConf(out, message, applId);

  // Nothing more is due; the release ends the wait.
  SignalWait quiet(capi, applId);
  ok &= ExpectSignal(out, "CAPI_WAIT_FOR_SIGNAL", quiet, kQuietMilliseconds, std::nullopt);
  ok &= Expect(out, "CAPI_RELEASE", capi.CAPI_RELEASE(applId), CAPI_NOERROR);
  // This is the same wait that timed out above, still running. The release must end it, with the
  // code for an application that no longer exists.
  ok &= ExpectSignal(out, "CAPI_WAIT_FOR_SIGNAL after CAPI_RELEASE", quiet, kReleaseMilliseconds,
                     CAPI_ILLEGAL_APPLICATION);
  return ok;
}

}  // namespace capiinfo
