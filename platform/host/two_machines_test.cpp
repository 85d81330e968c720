// Two PCs on one simulated network, each a process of its own: `sorvant
// network` serves two lines on sockets, and two `sorvant` machines, one board
// each, run X75Peer on them. Everything runs in real time; every wait is
// bounded.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "testsupport/row_name.h"
#include "testsupport/tshark.h"
#include "testsupport/two_machines.h"

namespace {

using namespace std::chrono_literals;
constexpr const char* CALLEE_NUMBER = testsupport::TwoMachines::CALLEE_NUMBER;
constexpr int TRANSFER_BYTES = 64 * 1024;
// A transfer takes some 20 s of line time; a loaded machine may take longer.
constexpr auto CALL_BOUND = 110s;

// Two machines of the default configuration and their network.
class TwoMachines : public ::testing::Test {
 protected:
  std::unique_ptr<testsupport::PtyProgram> Machine(int line, const std::vector<std::string>& arguments) {
    return machines_.Machine(line, "X75Peer", arguments);
  }

  testsupport::TwoMachines machines_{SORVANT_PROGRAM, std::string(SORVANT_CONFIG_DIR) + "/default.reg"};
};

struct ClearingCase {
  const char* name;
  bool callerClears;
};

class TwoMachinesClearing : public TwoMachines, public ::testing::WithParamInterface<ClearingCase> {};

// X.75 data both ways byte-exact, then one side clears and the other hears it.
TEST_P(TwoMachinesClearing, CallCarriesDataBothWaysAndEitherSideClears) {
  const ClearingCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(machines_.StartNetwork());
  const std::string bytes = std::to_string(TRANSFER_BYTES);
  auto callee = Machine(2, {"answer", bytes, c.callerClears ? "wait" : "clear"});
  ASSERT_NE(callee->ReadUntil("listening", 30s).find("listening"), std::string::npos);
  auto caller = Machine(1, {"call", CALLEE_NUMBER, bytes, c.callerClears ? "clear" : "wait"});
  const std::string done = "program X75Peer exited with";
  const std::string callerShown = caller->ReadUntil(done, CALL_BOUND);
  const std::string calleeShown = callee->ReadUntil(done, 20s);
  const std::string received = "received " + bytes + " of " + bytes + " bytes as sent";
  EXPECT_NE(callerShown.find(received), std::string::npos) << callerShown;
  EXPECT_NE(calleeShown.find(received), std::string::npos) << calleeShown;
  // The side that clears hears its own clearing confirmed; the other side
  // hears the network's normal clearing (cause 16).
  const std::string cleared = "DISCONNECT_IND reason 0x0000";
  const std::string normal = "DISCONNECT_IND reason 0x3410";
  EXPECT_NE(callerShown.find(c.callerClears ? cleared : normal), std::string::npos) << callerShown;
  EXPECT_NE(calleeShown.find(c.callerClears ? normal : cleared), std::string::npos) << calleeShown;
  EXPECT_EQ(caller->Wait(20s), 0);
  EXPECT_EQ(callee->Wait(20s), 0);
  machines_.StopNetwork();
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  const testsupport::CaptureFile& capture = machines_.Capture();
  EXPECT_EQ(capture.Problems(), std::vector<std::string>{});
  // The call's SETUP on each line (the one offered may be repeated), the
  // clearing on both, and the X.75 frames on the B channels.
  std::set<std::string> setups;
  for (const std::vector<std::string>& row : capture.Fields({"frame.interface_name"}, "q931.message_type == 0x05"))
    setups.insert(row[0]);
  EXPECT_EQ(setups, (std::set<std::string>{"line 1 (4710)", "line 2 (4711)"}));
  std::vector<std::string> disconnects = machines_.Disconnects();
  std::sort(disconnects.begin(), disconnects.end());
  EXPECT_EQ(disconnects, (std::vector<std::string>{"line 1 (4710): 16", "line 2 (4711): 16"}));
  EXPECT_GE(capture.Fields({"frame.number"}, "frame.interface_name matches \"B[12]\" && frame.len > 2000").size(),
            2u * TRANSFER_BYTES / 2048);
}

INSTANTIATE_TEST_SUITE_P(Sides, TwoMachinesClearing,
                         ::testing::Values(ClearingCase{"CallerClears", true}, ClearingCase{"CalleeClears", false}),
                         testsupport::RowName());

// A machine whose process is killed mid-call loses its line; the network
// clears the call towards the other machine with cause 27.
TEST_F(TwoMachines, KillingOneMachineClearsTheCallTowardsTheOtherWithCause27) {
  ASSERT_NO_FATAL_FAILURE(machines_.StartNetwork());
  const std::string bytes = std::to_string(TRANSFER_BYTES);
  auto callee = Machine(2, {"answer", bytes, "wait"});
  ASSERT_NE(callee->ReadUntil("listening", 30s).find("listening"), std::string::npos);
  auto caller = Machine(1, {"call", CALLEE_NUMBER, bytes, "wait"});
  ASSERT_NE(caller->ReadUntil("connected", 30s).find("connected"), std::string::npos);
  ASSERT_NE(callee->ReadUntil("connected", 10s).find("connected"), std::string::npos);
  caller->Signal(SIGKILL);
  EXPECT_EQ(caller->Wait(10s), std::nullopt) << "ended by its signal";
  const std::string calleeShown = callee->ReadUntil("program X75Peer exited with", 30s);
  EXPECT_NE(calleeShown.find("DISCONNECT_IND reason 0x341B"), std::string::npos) << calleeShown;
  // Cut short, the transfer is not whole, and X75Peer says so.
  EXPECT_EQ(callee->Wait(10s), 1);
  machines_.StopNetwork();
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  EXPECT_EQ(machines_.Capture().Problems(), std::vector<std::string>{});
  const std::vector<std::string> disconnects = machines_.Disconnects();
  ASSERT_EQ(disconnects.size(), 1u) << testing::PrintToString(disconnects);
  EXPECT_NE(disconnects[0].find("line 2"), std::string::npos) << disconnects[0];
  EXPECT_NE(disconnects[0].find(": 27"), std::string::npos) << disconnects[0];
}

}  // namespace
