// Two PCs on one simulated network, each a process of its own: `sorvant
// network` serves two lines on sockets, and two `sorvant` machines, one board
// each, run X75Peer on them. Everything runs in real time; every wait is
// bounded.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testsupport/capture_check.h"
#include "testsupport/pty_program.h"
#include "testsupport/regedit4_text.h"
#include "testsupport/row_name.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace {

using namespace std::chrono_literals;

constexpr char CALLER_NUMBER[] = "4710";
constexpr char CALLEE_NUMBER[] = "4711";
constexpr int TRANSFER_BYTES = 64 * 1024;
// A transfer takes some 20 s of line time; a loaded machine may take longer.
constexpr auto CALL_BOUND = 110s;

std::string LineKey(int number) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Lines\\" + std::to_string(number) + "]\r\n";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Two machines and their network, in the test's directory.
class TwoMachines : public ::testing::Test {
 protected:
  TwoMachines() {
    std::ofstream network(NetworkConfig());
    network << "REGEDIT4\r\n\r\n";
    for (int line : {1, 2}) {
      // Calls of a line that is lost are cleared at once.
      network << LineKey(line) << "\"Numbers\"=" << testsupport::MultiSzValue({line == 1 ? CALLER_NUMBER : CALLEE_NUMBER})
              << "\r\n\"NetworkSocket\"=" << Quoted(Socket(line)) << "\r\n\"LineLossHold\"=dword:00000001\r\n\r\n";
    }
    std::ifstream defaults(std::string(SORVANT_CONFIG_DIR) + "/default.reg", std::ios::binary);
    const std::string machine{std::istreambuf_iterator<char>(defaults), std::istreambuf_iterator<char>()};
    // Each machine's board on its line, numbered as the network numbers it.
    for (int line : {1, 2}) {
      std::ofstream config(MachineConfig(line), std::ios::binary);
      config << machine << "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Boards\\1]\r\n\"Line\"=dword:0000000"
             << line << "\r\n\r\n"
             << LineKey(line) << "\"NetworkSocket\"=" << Quoted(Socket(line)) << "\r\n\r\n";
    }
  }
  ~TwoMachines() override { StopNetwork(); }

  std::string Socket(int line) const { return dir_.File("line" + std::to_string(line)); }
  std::string NetworkConfig() const { return dir_.File("network.reg"); }
  std::string MachineConfig(int line) const { return dir_.File("machine" + std::to_string(line) + ".reg"); }

  void StartNetwork() {
    network_.emplace(std::vector<std::string>{SORVANT_PROGRAM, "network", "--config", NetworkConfig(), "--capture",
                                              capture_.Path()});
    ASSERT_TRUE(network_->Started());
    const std::string shown = network_->ReadUntil("serving line 2", 20s);
    ASSERT_NE(shown.find("serving line 2: " + Socket(2)), std::string::npos) << shown;
  }
  // Ends the network as a person would, with ^C's signal; its capture is then whole.
  void StopNetwork() {
    if (!network_) return;
    network_->Signal(SIGINT);
    EXPECT_EQ(network_->Wait(20s), 0);
    network_.reset();
  }
  // X75Peer on the machine of `line`, with `arguments` after the program's name.
  std::unique_ptr<testsupport::PtyProgram> Machine(int line, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{SORVANT_PROGRAM, "--config", MachineConfig(line), "run", "X75Peer"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto machine = std::make_unique<testsupport::PtyProgram>(command);
    EXPECT_TRUE(machine->Started());
    return machine;
  }
  // The network's Q.931 DISCONNECTs with their causes, "line: cause" by interface.
  std::vector<std::string> Disconnects() const {
    std::vector<std::string> found;
    for (const std::vector<std::string>& row :
         capture_.Fields({"frame.interface_name", "q931.cause_value"}, "q931.message_type == 0x45"))
      found.push_back(row[0] + ": " + row[1]);
    return found;
  }

  testsupport::TempDir dir_;
  testsupport::CaptureFile capture_;
  std::optional<testsupport::PtyProgram> network_;
};

struct ClearingCase {
  const char* name;
  bool callerClears;
};

class TwoMachinesClearing : public TwoMachines, public ::testing::WithParamInterface<ClearingCase> {};

// X.75 data both ways byte-exact, then one side clears and the other hears it.
TEST_P(TwoMachinesClearing, CallCarriesDataBothWaysAndEitherSideClears) {
  const ClearingCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartNetwork());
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
  StopNetwork();
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  EXPECT_EQ(capture_.Problems(), std::vector<std::string>{});
  // The call's SETUP on each line (the one offered may be repeated), the
  // clearing on both, and the X.75 frames on the B channels.
  std::set<std::string> setups;
  for (const std::vector<std::string>& row : capture_.Fields({"frame.interface_name"}, "q931.message_type == 0x05"))
    setups.insert(row[0]);
  EXPECT_EQ(setups, (std::set<std::string>{"line 1 (4710)", "line 2 (4711)"}));
  std::vector<std::string> disconnects = Disconnects();
  std::sort(disconnects.begin(), disconnects.end());
  EXPECT_EQ(disconnects, (std::vector<std::string>{"line 1 (4710): 16", "line 2 (4711): 16"}));
  EXPECT_GE(capture_.Fields({"frame.number"}, "frame.interface_name matches \"B[12]\" && frame.len > 2000").size(),
            2u * TRANSFER_BYTES / 2048);
}

INSTANTIATE_TEST_SUITE_P(Sides, TwoMachinesClearing,
                         ::testing::Values(ClearingCase{"CallerClears", true}, ClearingCase{"CalleeClears", false}),
                         testsupport::RowName());

// A machine whose process is killed mid-call loses its line; the network
// clears the call towards the other machine with cause 27.
TEST_F(TwoMachines, KillingOneMachineClearsTheCallTowardsTheOtherWithCause27) {
  ASSERT_NO_FATAL_FAILURE(StartNetwork());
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
  StopNetwork();
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  EXPECT_EQ(capture_.Problems(), std::vector<std::string>{});
  const std::vector<std::string> disconnects = Disconnects();
  ASSERT_EQ(disconnects.size(), 1u) << testing::PrintToString(disconnects);
  EXPECT_NE(disconnects[0].find("line 2"), std::string::npos) << disconnects[0];
  EXPECT_NE(disconnects[0].find(": 27"), std::string::npos) << disconnects[0];
}

}  // namespace
