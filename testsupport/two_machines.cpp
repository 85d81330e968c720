/*
 * Sets up a simulated network with two lines and a machine on each, for tests that run programs on
 * both ends. The constructor writes one registry file for the network and one for each machine
 * into a temporary directory; the socket paths in them match, which is how a machine's line and
 * the network's line meet. StartNetwork launches the network process with a capture file, Machine
 * launches a program with its machine's file, and Disconnects reads the capture back.
 */
#include "testsupport/two_machines.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "testsupport/regedit4_text.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

std::string LineKey(int number) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Lines\\" + std::to_string(number) + "]\r\n";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

TwoMachines::TwoMachines(std::string program, const std::string& machineConfig) : program_(std::move(program)) {
  std::ofstream network(NetworkConfig());
  network << "REGEDIT4\r\n\r\n";
  for (int line : {1, 2}) {
    // Calls of a line that is lost are cleared at once.
    network << LineKey(line) << "\"Numbers\"=" << MultiSzValue({line == 1 ? CALLER_NUMBER : CALLEE_NUMBER})
            << "\r\n\"NetworkSocket\"=" << Quoted(Socket(line)) << "\r\n\"LineLossHold\"=" << DwordValue(1)
            << "\r\n\r\n";
  }
  std::ifstream defaults(machineConfig, std::ios::binary);
  // The given defaults are read once and copied to the head of both machine files, so the REGEDIT4
  // heading of these files has to come from them.
  const std::string machine{std::istreambuf_iterator<char>(defaults), std::istreambuf_iterator<char>()};
  // Each machine's board on its line, numbered as the network numbers it.
  for (int line : {1, 2}) {
    std::ofstream config(MachineConfig(line), std::ios::binary);
    config << machine << "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\Simulation\\Boards\\1]\r\n\"Line\"="
           << DwordValue(line) << "\r\n\r\n"
           << LineKey(line) << "\"NetworkSocket\"=" << Quoted(Socket(line)) << "\r\n\r\n";
  }
}

TwoMachines::~TwoMachines() { StopNetwork(); }

std::string TwoMachines::Socket(int line) const { return dir_.File("line" + std::to_string(line)); }
std::string TwoMachines::NetworkConfig() const { return dir_.File("network.reg"); }
std::string TwoMachines::MachineConfig(int line) const {
  return dir_.File("machine" + std::to_string(line) + ".reg");
}

// Appends to the end of the file. Text that does not open with a [key] of its own adds its values
// to the last key there, which the constructor leaves as the line's key.
void TwoMachines::AddToMachine(int line, const std::string& keysAndValues) {
  std::ofstream config(MachineConfig(line), std::ios::binary | std::ios::app);
  config << keysAndValues << "\r\n";
}

void TwoMachines::StartNetwork() {
  network_.emplace(
      std::vector<std::string>{program_, "network", "--config", NetworkConfig(), "--capture", capture_.Path()});
  // A failed ASSERT leaves only this function; a caller that must not go on has to check for a
  // fatal failure itself.
  ASSERT_TRUE(network_->Started());
  const std::string shown = network_->ReadUntil("serving line 2", 20s);
  ASSERT_NE(shown.find("serving line 2: " + Socket(2)), std::string::npos) << shown;
}

// Does nothing when no network runs, so a test may stop it early and the destructor can still call
// this.
void TwoMachines::StopNetwork() {
  if (!network_) return;
  network_->Signal(SIGINT);
  EXPECT_EQ(network_->Wait(20s), 0);
  network_.reset();
}

std::unique_ptr<PtyProgram> TwoMachines::Machine(int line, const std::string& program,
                                                 const std::vector<std::string>& arguments) {
  std::vector<std::string> command{program_, "--config", MachineConfig(line), "run", program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto machine = std::make_unique<PtyProgram>(command);
  // Failure to start is recorded but the object is returned all the same, so the caller gets a
  // non-null pointer either way.
  EXPECT_TRUE(machine->Started());
  return machine;
}

std::vector<std::string> TwoMachines::Disconnects() const {
  std::vector<std::string> found;
  // 0x45 is the Q.931 DISCONNECT message. Each row becomes "interface: cause", in the order the
  // capture yields them.
  for (const std::vector<std::string>& row :
       capture_.Fields({"frame.interface_name", "q931.cause_value"}, "q931.message_type == 0x45"))
    found.push_back(row[0] + ": " + row[1]);
  return found;
}

}  // namespace testsupport
