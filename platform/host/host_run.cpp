/*
 * Carries out a parsed command line and returns the exit code of the process. RunHost loads the
 * configuration first, since everything after it reads the registry that fills. The network and
 * reg commands end there, without a boot; the others boot the machine, print its names, let time
 * pass, run a program if the command has one, print the logs and shut down. Code 2 is for a
 * configuration or network that cannot be used and 1 for other failures; otherwise a program's own
 * code is passed on.
 */
#include "host/host_run.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <filesystem>
#include <string>

#include "machine/event_log.h"
#include "machine/machine.h"
#include "machine/program_output.h"
#include "machine/simulated_network.h"
#include "machine/simulated_world.h"
#include "machine/text_conversion.h"
#include "nt/time.h"
#include "ntctl/clock.h"
#include "ntctl/error_log.h"
#include "ntctl/io_machine.h"
#include "ntctl/machine_registry.h"

namespace host {
namespace {

std::string Hex(long value) {
  char text[16];
  // A long may have 64 bits, and a negative status would then print 16 digits. The mask keeps 32:
  // -1073741823 gives 0xC0000001.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value) & 0xFFFFFFFFul);
  return text;
}

void PrintBoot(const std::vector<machine::BootRecord>& records, std::ostream& out) {
  for (const machine::BootRecord& record : records) {
    out << "service " << machine::Narrow(record.Service) << ": ";
    switch (record.Result.Outcome) {
      case machine::StartOutcome::Started: out << "started\n"; break;
      // A driver whose module is not there counts as skipped; AnyDriverFailed leaves it out too,
      // so it does not change the exit code.
      case machine::StartOutcome::ModuleMissing: out << "skipped (" << record.Result.Message << ")\n"; break;
      default: out << "failed (" << record.Result.Message << ")\n"; break;
    }
  }
}

bool AnyDriverFailed(const std::vector<machine::BootRecord>& records) {
  for (const machine::BootRecord& record : records) {
    const machine::StartOutcome outcome = record.Result.Outcome;
    if (outcome != machine::StartOutcome::Started && outcome != machine::StartOutcome::ModuleMissing) return true;
  }
  return false;
}

void PrintNamespace(std::ostream& out) {
  for (const ntctl::NamespaceEntry& entry : ntctl::ListNamespace()) {
    // An entry without a device is a symbolic link, and only then is Target printed.
    if (entry.Device != nullptr) {
      out << "device " << machine::Narrow(entry.Name) << "\n";
    } else {
      out << "link " << machine::Narrow(entry.Name) << " -> " << machine::Narrow(entry.Target) << "\n";
    }
  }
}

// The number the event viewer shows: the id without its severity and
// facility bits.
unsigned long EventNumber(ULONG eventId) { return eventId & 0xFFFF; }

void PrintLogs(std::ostream& out) {
  for (const ntctl::ErrorLogRecord& record : ntctl::ErrorLogEntries()) {
    out << "error log: " << machine::Narrow(record.DriverName) << " code " << Hex(record.ErrorCode) << " unique "
        << Hex(static_cast<long>(record.UniqueErrorValue)) << " final status " << Hex(record.FinalStatus);
    for (const std::u16string& text : record.Strings) out << ": " << machine::Narrow(text);
    out << "\n";
  }
  for (const machine::EventLogRecord& record : machine::EventLogEntries()) {
    out << "event log: " << record.Source << " " << EventNumber(record.EventId) << ": " << record.Text << "\n";
  }
}

// The event log as the event viewer lists it, one event a block.
void PrintEventLog(std::ostream& out) {
  for (const machine::EventLogRecord& record : machine::EventLogEntries()) {
    out << machine::EventTypeName(record.EventType) << "\t" << record.Source << "\t" << EventNumber(record.EventId)
        << "\t" << Hex(static_cast<long>(record.EventId)) << "\n"
        << record.Text;
    // Keeps each event a block of its own without adding a blank line to a text that already ends
    // its line.
    if (!record.Text.ends_with('\n')) out << "\n";
  }
}

void RunFor(double seconds) {
  // The kernel wait below counts in 100 ns, 10,000,000 to the second. The longest run the options
  // accept, 9e11 s, makes 9e18, which still fits in a signed 64-bit number.
  const auto duration = static_cast<std::int64_t>(seconds * ntctl::kClockSecond);
  if (ntctl::GetClockMode() == ntctl::ClockMode::Virtual) {
    ntctl::AdvanceClock(duration);
    return;
  }
  LARGE_INTEGER interval;
  // A negative interval is relative to now; a positive one would be taken as a point in absolute
  // time.
  interval.QuadPart = -duration;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// Carries a stop from the signal handler to WaitForStop. It is global because a handler gets
// nothing but the signal number; once opened it is kept for later calls.
int StopPipe[2] = {-1, -1};

void AskToStop(int) {
  const char stop = 1;
  // write is one of the few calls allowed in a signal handler. The pipe does not block, so a full
  // one fails at once, and then a byte is already waiting for poll anyway.
  [[maybe_unused]] const ssize_t ignored = ::write(StopPipe[1], &stop, 1);
}

// Until SIGINT or SIGTERM comes, or `seconds` have passed when given.
void WaitForStop(const std::optional<double>& seconds) {
  // Opened before the handlers are installed, because they write to it.
  if (StopPipe[0] < 0 && ::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action{};
  action.sa_handler = AskToStop;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // The duration is a double, so the sum is one too, and a very long run does not overflow the
  // clock's integer count. Without `seconds` the value is not used.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds.value_or(0));
  for (;;) {
    // -1 lets poll wait without limit.
    int timeout = -1;
    if (seconds) {
      // Rounded up, so that a last 0.4 ms is waited out as 1 ms and not taken as 0, which would
      // end too early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      // poll takes an int of milliseconds, so a long wait is cut into pieces of at most 1000 s and
      // the rest is worked out again each round.
      timeout = static_cast<int>(std::min<long long>(left, 1000 * 1000));
    }
    pollfd stop{StopPipe[0], POLLIN, 0};
    // A signal may interrupt poll, which then returns -1; the next round finds the byte the
    // handler wrote. A time-out returns 0 and also goes round again.
    if (::poll(&stop, 1, timeout) == 1) break;
  }
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
}

// The simulated network in this process until it is asked to stop.
int RunNetwork(const HostOptions& options, std::ostream& out, std::ostream& err) {
  // Optional, so that it can be built inside the try and ended at a chosen point below.
  std::optional<machine::SimulatedNetwork> network;
  try {
    network.emplace();
  } catch (const std::invalid_argument& fault) {
    err << "sorvant: " << fault.what() << "\n";
    return 2;
  }
  for (const std::string& line : network->Lines()) out << "serving " << line << "\n";
  // The wait may be long, so whoever reads the output through a pipe gets the lines now and not at
  // the end.
  out.flush();
  WaitForStop(options.runForSeconds);
  // The network ends before the line that says so is printed.
  network.reset();
  out << "network stopped\n";
  return 0;
}

// The program a command runs, then its arguments; empty for none.
std::vector<std::string> ProgramCommand(const std::vector<std::string>& command) {
  if (command.empty()) return {};
  if (command[0] == "run") return {command.begin() + 1, command.end()};
  // Drops the verb and looks again: "eventlog run X a" becomes "run X a" and then {X, a}. A bare
  // "eventlog" leaves nothing and so runs no program.
  if (command[0] == "eventlog") return ProgramCommand({command.begin() + 1, command.end()});
  if (command[0] == "capi-info") return {"CapiInfo"};
  if (command[0] == "control") {
    // The words after the verb go on unchanged: "control FenkNTmm --open 0" runs Control with the
    // arguments FenkNTmm, --open and 0.
    std::vector<std::string> program{"Control"};
    program.insert(program.end(), command.begin() + 1, command.end());
    return program;
  }
  return {};
}

}  // namespace

std::string DefaultConfigFile() {
  const std::string local = "config/default.reg";
  std::error_code ignored;
  // With an error_code the check does not throw; a path that cannot be looked at counts as absent,
  // and the source tree's file is used.
  if (std::filesystem::exists(local, ignored)) return local;
  return std::string(SORVANT_SOURCE_DIR) + "/config/default.reg";
}

int RunHost(const HostOptions& options, std::ostream& out, std::ostream& err, const ProgramRunner& runner) {
  const std::string config = options.configFile.empty() ? DefaultConfigFile() : options.configFile;
  registry::LoadResult loaded = machine::LoadMachineConfiguration(config);
  if (!loaded.ok) {
    // A file that cannot be read has no line; its message names the file.
    err << "sorvant: ";
    if (loaded.line > 0) err << config << ":" << loaded.line << ": ";
    err << loaded.message << "\n";
    return 2;
  }
  const std::vector<std::string>& command = options.command;
  // The command line's capture goes where the configuration's would.
  if (!options.captureFile.empty()) machine::RequestCapture(options.captureFile);
  // Comes after the load and the capture request, as both apply to the network too, and before the
  // boot, which it does without.
  if (!command.empty() && command[0] == "network") return RunNetwork(options, out, err);
  if (!command.empty() && command[0] == "reg") {
    std::string text;
    // Exports the registry as loaded. No driver has run yet, so nothing written during a boot is
    // in the text.
    if (registry::ExportRegedit4(ntctl::MachineRegistry(), command[2], text) != registry::Result::Ok) {
      err << "sorvant: no key " << command[2] << "\n";
      return 1;
    }
    out << text;
    return 0;
  }

  if (options.debugOutput) {
    // The sink keeps a reference to `err`, so it must be taken away again before this function
    // returns. Set before the boot, it also gets what drivers print while starting.
    machine::SetDebugOutputSink([&err](const machine::DebugOutputLine& line) {
      err << "debug output: " << line.Program << " thread " << line.ThreadId;
      if (!line.Module.empty()) err << " " << line.Module;
      err << ": " << line.Text;
      if (!line.Text.ends_with('\n')) err << "\n";
      err.flush();
    });
  }
  // "devices" prints the names alone: no service lines, logs or closing line. Failed drivers and
  // leftovers still count in its exit code.
  const bool listOnly = !command.empty() && command[0] == "devices";
  std::vector<machine::BootRecord> records = machine::BootMachine();
  // The boot runs on the real clock: a driver's start-up pauses in this
  // thread, with no one else to move virtual time on.
  if (options.virtualClock) {
    ntctl::ClockSettings settings;
    settings.mode = ntctl::ClockMode::Virtual;
    ntctl::ConfigureClock(settings);
  }
  if (!listOnly) PrintBoot(records, out);
  PrintNamespace(out);
  // Time passes before the program starts, so the program finds the machine as it is after that
  // many seconds.
  if (options.runForSeconds) RunFor(*options.runForSeconds);
  int exitCode = 0;
  if (const std::vector<std::string> program = ProgramCommand(command); !program.empty()) {
    std::string error;
    // The program's console may write straight to the terminal.
    out.flush();
    const auto run = [&] { return machine::RunProgram(program[0], {program.begin() + 1, program.end()}, error); };
    // A runner gets the program's name and the call to make, and what it returns is taken as the
    // exit code; without one the program runs right here.
    exitCode = runner ? runner(program[0], run) : run();
    // A program may itself exit with -1, so only -1 together with an error text means that it
    // could not be run.
    if (exitCode == -1 && !error.empty()) {
      err << "sorvant: cannot run " << program[0] << ": " << error << "\n";
      exitCode = 1;
    } else {
      out << "program " << program[0] << " exited with " << exitCode << "\n";
    }
  }
  // Printed after the program, so "eventlog run X" includes the events X wrote.
  if (!command.empty() && command[0] == "eventlog") {
    PrintEventLog(out);
  } else if (!listOnly) {
    PrintLogs(out);
  }
  machine::SetDebugOutputSink({});
  // Must come after the logs have been printed and the sink is gone. What it returns names the
  // things still left once the machine is down.
  const std::vector<std::string> leftovers = machine::ShutdownMachine();
  for (const std::string& leftover : leftovers) out << "left over: " << leftover << "\n";
  if (!listOnly) out << (leftovers.empty() ? "shut down clean\n" : "shut down with leftovers\n");
  // A machine that did not boot as configured, or did not shut down
  // clean, does not end with success.
  if ((AnyDriverFailed(records) || !leftovers.empty()) && exitCode == 0) exitCode = 1;
  return exitCode;
}

}  // namespace host
