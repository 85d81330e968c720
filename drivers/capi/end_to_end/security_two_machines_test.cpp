// Secured X.75 calls between two machines that are configured and keyed
// differently: each `sorvant` process has its own line settings and station
// credentials, X75Peer calls from one to the other through capi2032, and
// the network's capture shows what went over the B channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "station_values.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"
#include "testsupport/sanitizer_build.h"
#include "testsupport/tshark.h"
#include "testsupport/two_machines.h"

namespace {

using namespace std::chrono_literals;
using endtoend::CHALLENGE;
using endtoend::ENCRYPT;
using endtoend::FALLBACK;
using endtoend::LAYER_ON;
using endtoend::Station;

constexpr unsigned ACCESS_CHECK = 0x10;
constexpr unsigned ABORT_ON_AUTHENTICATION = 0x01;

constexpr std::size_t TRANSFER_BYTES = 4096;
constexpr std::size_t BLOCK_BYTES = 2048;

// The first bytes of each block X75Peer sends from its end.
std::vector<std::vector<std::uint8_t>> BlockStarts(bool caller) {
  std::vector<std::vector<std::uint8_t>> starts;
  for (std::size_t block = 0; block < TRANSFER_BYTES / BLOCK_BYTES; ++block) {
    std::vector<std::uint8_t>& bytes = starts.emplace_back();
    for (std::size_t index = block * BLOCK_BYTES; index < block * BLOCK_BYTES + 16; ++index)
      bytes.push_back(static_cast<std::uint8_t>((index * 7 + index / 251 + (caller ? 0x11 : 0x22)) & 0xFF));
  }
  return starts;
}

// What one end's application saw.
std::string Outcome(const std::string& shown) {
  const std::string bytes = std::to_string(TRANSFER_BYTES);
  if (shown.find("received " + bytes + " of " + bytes + " bytes as sent") != std::string::npos) return "data as sent";
  const bool connected = shown.find("connected") != std::string::npos;
  const std::string released = "DISCONNECT_B3_IND reason ";
  const std::size_t at = shown.find(released);
  if (at == std::string::npos) return connected ? "connected, no data" : "no B3 connection";
  return std::string(connected ? "connected, then " : "") + "B3 released " + shown.substr(at + released.size(), 6);
}

struct Row {
  const char* name;
  Station caller;
  Station callee;
  std::string callerSees;
  std::string calleeSees;
  // How the data blocks each side sent went over its B channel; "-" where
  // that depends on how fast the other side releases.
  std::string callerLine;
  std::string calleeLine;
  // Whether the row ends as it says only when each station's frames reach
  // the other within the exchange's 2 s time-outs (a time-out there is
  // error 3: a fallback or a release).
  bool timed = false;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class TwoMachinesSecured : public ::testing::TestWithParam<Row> {
 protected:
  // The data blocks the machine on `line` sent, by how their frames (the
  // HDLC frames of the capture: address, control, payload) hold them:
  // "enciphered", "header and plain text", "plain text", or "none" when no
  // block went.
  std::string LineShows(int line) const {
    const std::vector<std::vector<std::uint8_t>> starts = BlockStarts(line == 1);
    const std::string filter = "frame.packet_flags_direction == 1 && frame.interface_name matches \"^line " +
                               std::to_string(line) + " B\" && data.len >= " + std::to_string(BLOCK_BYTES);
    std::vector<std::string> kinds;
    for (const std::vector<std::string>& row : machines_.Capture().Fields({"data.data"}, filter)) {
      const std::vector<std::uint8_t> frame = testsupport::BytesOfHex(row[0]);
      std::string kind = "enciphered";
      for (const std::vector<std::uint8_t>& start : starts) {
        const auto at = std::search(frame.begin(), frame.end(), start.begin(), start.end()) - frame.begin();
        if (at == 2) kind = "plain text";
        if (at == 4) kind = "header and plain text";
      }
      if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    }
    std::string shown;
    for (const std::string& kind : kinds) shown += (shown.empty() ? "" : ", ") + kind;
    return shown.empty() ? "none" : shown;
  }

  testsupport::TwoMachines machines_{SORVANT_PROGRAM, std::string(SORVANT_CONFIG_DIR) + "/default.reg"};
};

// The caller's station starts the exchange, the callee's answers. Each row
// is one way the two stations' settings or keys differ; errors 1, 5 and 6
// need a peer that breaks the protocol, which a differently configured one
// does not (the capi_security tests play those).
TEST_P(TwoMachinesSecured, EachSideEndsAsItsOwnSettingsSay) {
  const Row& row = GetParam();
  // The machines run in real time, and under the sanitizers too slowly to
  // meet those time-outs every time.
  if (row.timed && testsupport::kSanitizerBuild) GTEST_SKIP() << "the exchange's time-outs are not met reliably here";
  if (row.caller.stateMask != 0) machines_.AddToMachine(1, endtoend::StationValues(row.caller));
  if (row.callee.stateMask != 0) machines_.AddToMachine(2, endtoend::StationValues(row.callee));
  ASSERT_NO_FATAL_FAILURE(machines_.StartNetwork());
  const std::string bytes = std::to_string(TRANSFER_BYTES);
  auto callee = machines_.Machine(2, "X75Peer", {"answer", bytes, "wait"});
  ASSERT_NE(callee->ReadUntil("listening", 30s).find("listening"), std::string::npos);
  auto caller = machines_.Machine(1, "X75Peer", {"call", testsupport::TwoMachines::CALLEE_NUMBER, bytes, "clear"});
  const std::string done = "program X75Peer exited with";
  const std::string callerShown = caller->ReadUntil(done, 60s);
  const std::string calleeShown = callee->ReadUntil(done, 20s);
  EXPECT_EQ(Outcome(callerShown), row.callerSees) << callerShown;
  EXPECT_EQ(Outcome(calleeShown), row.calleeSees) << calleeShown;
  // The caller clears in every row, after its data or once its B3
  // connection is gone.
  EXPECT_NE(callerShown.find("DISCONNECT_IND reason 0x0000"), std::string::npos) << callerShown;
  EXPECT_NE(calleeShown.find("DISCONNECT_IND reason 0x3410"), std::string::npos) << calleeShown;
  caller->Wait(20s);
  callee->Wait(20s);
  machines_.StopNetwork();
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  if (row.callerLine != "-") {
    EXPECT_EQ(LineShows(1), row.callerLine);
  }
  if (row.calleeLine != "-") {
    EXPECT_EQ(LineShows(2), row.calleeLine);
  }
}

Station Secured(unsigned stateMask, unsigned eventMask = 0) {
  return {.stateMask = stateMask, .eventMask = eventMask, .keySeed = 21};
}

// Keyed otherwise: a key of its own, shorter when `keyBits` says so.
Station Other(Station station, unsigned keyBits = 512) {
  station.keySeed = 22;
  station.keyBits = keyBits;
  return station;
}

// Certified under another root, whose chain the other station cannot verify.
Station OtherRoot(Station station) {
  station.rootSeed = 23;
  return station;
}

Station OfGroup(Station station, const char* group) {
  station.group = group;
  return station;
}

// Bound to another board than the default one, which has no serial text.
Station OfAnotherBoard(Station station) {
  station.holderName = "PC/0099999";
  return station;
}

const Station WITHOUT_THE_LAYER{};

Station WithModes(Station station) {
  station.options = endtoend::DwordLine("SASDESMode", 1) + endtoend::DwordLine("SASHashMode", 1);
  return station;
}

// The application whose B3 connection the security layer ends sees
// DISCONNECT_B3_IND with reason 0: the layer's error codes do not reach it.
const std::string REFUSED = "B3 released 0x0000";
// The responder's application hears of a connection only once it is
// secured or falls back.
const std::string NOT_OFFERED = "no B3 connection";

const Row ROWS[] = {
    {"both encipher with keys and modes of their own", Secured(LAYER_ON | CHALLENGE | ENCRYPT),
     WithModes(Other(Secured(LAYER_ON | CHALLENGE | ENCRYPT), 384)), "data as sent", "data as sent", "enciphered",
     "enciphered", true},
    // error 4: the session key the initiator signs must lie below its own
    // modulus, which the shorter key cannot give
    {"caller's key shorter, both encipher", Other(Secured(LAYER_ON | CHALLENGE | ENCRYPT), 384),
     Secured(LAYER_ON | CHALLENGE | ENCRYPT), REFUSED, NOT_OFFERED, "none", "none"},
    // error 2: the peer's chain does not verify
    {"caller refuses a chain of another root", Secured(LAYER_ON | CHALLENGE, ABORT_ON_AUTHENTICATION),
     OtherRoot(Other(Secured(LAYER_ON))), REFUSED, NOT_OFFERED, "none", "none"},
    {"callee refuses a chain of another root", OtherRoot(Secured(LAYER_ON)),
     Other(Secured(LAYER_ON | CHALLENGE, ABORT_ON_AUTHENTICATION)), REFUSED, NOT_OFFERED, "none", "none"},
    {"a chain of another root is refused even where fallback is allowed",
     Secured(LAYER_ON | FALLBACK | CHALLENGE, ABORT_ON_AUTHENTICATION),
     OtherRoot(Other(Secured(LAYER_ON | FALLBACK))), REFUSED, NOT_OFFERED, "none", "none", true},
    {"a chain of another root without abort on it secures all the same", Secured(LAYER_ON | CHALLENGE | ENCRYPT),
     OtherRoot(Other(Secured(LAYER_ON | CHALLENGE))), "data as sent", "data as sent", "enciphered",
     "header and plain text", true},
    // error 7: the access check refuses a peer of another group
    {"callee's access check refuses another group", OfGroup(Secured(LAYER_ON), "Service"),
     Other(Secured(LAYER_ON | ACCESS_CHECK)), REFUSED, NOT_OFFERED, "none", "none"},
    // error 3: the peer does not take part
    {"callee without the layer, caller falls back", Secured(LAYER_ON | FALLBACK | ENCRYPT), WITHOUT_THE_LAYER,
     "data as sent", "data as sent", "plain text", "plain text"},
    {"callee without the layer, caller releases", Secured(LAYER_ON | ENCRYPT), WITHOUT_THE_LAYER, REFUSED,
     "connected, then " + REFUSED, "none", "-"},
    {"caller without the layer, callee falls back", WITHOUT_THE_LAYER, Secured(LAYER_ON | FALLBACK | ENCRYPT),
     "data as sent", "data as sent", "plain text", "plain text"},
    {"caller without the layer, callee releases", WITHOUT_THE_LAYER, Secured(LAYER_ON | ENCRYPT),
     "connected, then " + REFUSED, NOT_OFFERED, "-", "none"},
    // key status 0: a station whose certificate names another board takes
    // part in no secured call
    {"callee's certificate of another board", Secured(LAYER_ON), OfAnotherBoard(Other(Secured(LAYER_ON))), REFUSED,
     NOT_OFFERED, "none", "none"},
};

INSTANTIATE_TEST_SUITE_P(Rows, TwoMachinesSecured, ::testing::ValuesIn(ROWS), testsupport::RowName());

}  // namespace
