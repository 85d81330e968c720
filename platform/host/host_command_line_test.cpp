// The sorvant program as a user meets it: what it prints where, and how it
// ends, for each kind of command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_options.h"
#include "testsupport/temp_dir.h"

// Handed to posix_spawn, so the child inherits the SORVANT_MODULE_DIR that SetUp puts into it.
extern char** environ;

namespace {

// A configuration of the machine's test drivers.
constexpr char kConfig[] =
    "REGEDIT4\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\MachAlpha]\r\n"
    "\"Type\"=dword:00000001\r\n\"Start\"=dword:00000001\r\n"
    "\"ImagePath\"=\"\\\\SystemRoot\\\\system32\\\\drivers\\\\MachAlpha.sys\"\r\n\r\n";
constexpr char kFaultyConfig[] = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=dword:zz\r\n";

// What a boot from kConfig prints: the service's line first, then the names in the object
// namespace. Cases that boot put it before their own text.
constexpr char kBooted[] =
    "service MachAlpha: started\n"
    "device \\Device\\MachAlpha\n"
    "device \\Device\\Pcmcia0\n"
    "link \\DosDevices\\MachAlpha -> \\Device\\MachAlpha\n";

// Words in the arguments and the expected texts that stand for a path: the
// test's own files and directory, and the module directory.
constexpr char kConfigFile[] = "{config}";
constexpr char kFaultyConfigFile[] = "{faulty}";
constexpr char kMissingFile[] = "{missing}";
constexpr char kDirectory[] = "{directory}";
constexpr char kModuleDirectory[] = "{modules}";

// One command line and everything it must lead to. `args` and `err` may hold the placeholders
// above; `out` is compared as it stands.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::string ending;  // "exit N", or "signal N" for a process that did not exit
  std::string out;     // all of stdout
  std::string err;     // all of stderr, once the paths are put in
};

// Found by GoogleTest when it reports a parameter, so a failure shows the case's name and not the
// bytes of the struct.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

const std::string kUsage = host::kHostUsage;
// Repeats the wording of ParseHostOptions, with the limit written out in full; a change to either
// must be made in both.
const std::string kForRange = "--for needs a number of seconds from 0 to 900000000000";

// The rows use kUsage and kForRange, which must stay above them: objects in one source file are
// initialised from top to bottom. Faults in the command line or configuration end with 2 and print
// nothing on stdout. A missing key or program ends with 1, and for the program the machine has by
// then booted and is still shut down, so stdout holds both.
const CommandLineCase kCases[] = {
    {"Help", {"--help"}, "exit 0", kUsage, ""},
    {"ShortHelp", {"-h"}, "exit 0", kUsage, ""},
    {"HelpAfterOtherOptions", {"--virtual-clock", "--config", kMissingFile, "--help"}, "exit 0", kUsage, ""},
    {"UnknownOption", {"--fast"}, "exit 2", "", "sorvant: unknown option --fast\n" + kUsage},
    {"UnknownShortOption", {"-x"}, "exit 2", "", "sorvant: unknown option -x\n" + kUsage},
    {"UnknownCommand", {"reboot"}, "exit 2", "", "sorvant: unknown or incomplete command 'reboot'\n" + kUsage},
    {"NetworkOnTheVirtualClock", {"network", "--virtual-clock"}, "exit 2", "",
     "sorvant: network runs on the real clock: machines in other processes share its time\n" + kUsage},
    {"NetworkWithoutLines", {"network", "--config", kConfigFile, "--for", "1"}, "exit 2", "",
     "sorvant: network: the configuration has no lines\n"},
    {"ForInfinite", {"--for", "inf"}, "exit 2", "", "sorvant: " + kForRange + ", not 'inf'\n" + kUsage},
    {"ForNotANumber", {"--for", "nan"}, "exit 2", "", "sorvant: " + kForRange + ", not 'nan'\n" + kUsage},
    {"ForBeyondTheClock", {"--for", "1e12"}, "exit 2", "", "sorvant: " + kForRange + ", not '1e12'\n" + kUsage},
    {"ForNegative", {"--for", "-1"}, "exit 2", "", "sorvant: " + kForRange + ", not '-1'\n" + kUsage},
    {"MissingConfiguration", {"--config", kMissingFile}, "exit 2", "",
     "sorvant: cannot read {missing}: No such file or directory\n"},
    {"DirectoryAsConfiguration", {"--config", kDirectory}, "exit 2", "",
     "sorvant: cannot read {directory}: Is a directory\n"},
    {"FaultyConfiguration", {"--config", kFaultyConfigFile}, "exit 2", "",
     "sorvant: {faulty}:4: bad dword 'zz'\n"},
    {"BootsAndShutsDownClean", {"--config", kConfigFile, "--virtual-clock", "--for", "1"}, "exit 0",
     std::string(kBooted) + "shut down clean\n", ""},
    {"MissingKey", {"--config", kConfigFile, "reg", "export", "HKEY_LOCAL_MACHINE\\Nowhere"}, "exit 1", "",
     "sorvant: no key HKEY_LOCAL_MACHINE\\Nowhere\n"},
    {"MissingProgram", {"--config", kConfigFile, "--virtual-clock", "run", "Nowhere"}, "exit 1",
     std::string(kBooted) + "shut down clean\n",
     "sorvant: cannot run Nowhere: module Nowhere not found in {modules}\n"},
    // The stop aborts; what the host and the program printed before it is kept.
    {"MachineStopKeepsWhatWasPrinted", {"--config", kConfigFile, "run", "MachStop"},
     "signal " + std::to_string(SIGABRT),
     std::string(kBooted) + "MachStop: stopping the machine\n", "\n*** STOP: MachStop stops the machine\n"},
};

class HostCommandLine : public ::testing::TestWithParam<CommandLineCase> {
 protected:
  void SetUp() override {
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
    // Binary keeps the \r\n of the text as written. The stream is a temporary and closes at the
    // end of the statement, so the file is complete before the child reads it.
    std::ofstream(Path("config.reg"), std::ios::binary) << kConfig;
    std::ofstream(Path("faulty.reg"), std::ios::binary) << kFaultyConfig;
  }
  std::string Path(const char* name) const { return directory_.File(name); }

  // The word with the test's paths put in.
  std::string Expand(std::string word) const {
    // missing.reg gets a path but is never written, which is what makes it missing.
    const std::pair<const char*, std::string> paths[] = {{kConfigFile, Path("config.reg")},
                                                         {kFaultyConfigFile, Path("faulty.reg")},
                                                         {kMissingFile, Path("missing.reg")},
                                                         {kDirectory, directory_.Path()},
                                                         {kModuleDirectory, SORVANT_TEST_MODULE_DIR}};
    for (const auto& [placeholder, path] : paths) {
      // The search starts again from the front after each replacement, so a path must not contain
      // its own placeholder or the loop would not end.
      for (std::size_t at; (at = word.find(placeholder)) != std::string::npos;) {
        word.replace(at, std::char_traits<char>::length(placeholder), path);
      }
    }
    return word;
  }

  // Runs sorvant with `args`, stdout and stderr each to a file; waits at
  // most 60 s. Returns how it ended.
  std::string Run(const std::vector<std::string>& args) {
    std::vector<std::string> words{SORVANT_PROGRAM};
    for (const std::string& arg : args) words.push_back(Expand(arg));
    std::vector<char*> argv;
    // Pointers are taken only once `words` is complete, because a push_back may move the strings.
    // The strings must then live until the spawn has used them.
    for (std::string& word : words) argv.push_back(word.data());
    // The argument array has no count of its own; the null pointer marks its end.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input gets end of file at once and does not wait on the test's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files, which take any amount; a pipe nobody reads while the loop below polls
    // could fill and block the child.
    posix_spawn_file_actions_addopen(&actions, 1, Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number and not -1, so anything but 0 means no child was started
    // and there is nothing to wait for.
    if (spawned != 0) return "not started";
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG the call gives 0 while the child runs and its pid once it has ended, with
    // `status` filled in.
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        // The killed child is still waited for, so it does not stay behind as a zombie.
        waitpid(child, &status, 0);
        return "still running after 60 s";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child that did not exit was ended by a signal: an abort gives "signal 6" on Linux, which
    // the machine stop case builds from SIGABRT.
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "signal " + std::to_string(WTERMSIG(status));
  }

  std::string Read(const char* name) const {
    std::ifstream file(Path(name), std::ios::binary);
    std::ostringstream text;
    // A file that could not be opened gives an empty string, so a child that never started shows
    // up as missing output.
    text << file.rdbuf();
    return text.str();
  }

  testsupport::TempDir directory_;
};

TEST_P(HostCommandLine, PrintsWhereAUserLooksAndEndsAsItShould) {
  const CommandLineCase& c = GetParam();
  EXPECT_EQ(Run(c.args), c.ending);
  EXPECT_EQ(Read("out"), c.out);
  // The paths differ from run to run, so the expected text gets them only here.
  EXPECT_EQ(Read("err"), Expand(c.err));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCommandLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CommandLineCase>& info) {
                           // GoogleTest builds the test's name from this, so case names must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
