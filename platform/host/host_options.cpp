/*
 * Turns the words of a command line into HostOptions, or into no value and a text in `error`.
 * Options are read from the front up to the first word without a leading dash; the rest is the
 * command and stays as given, so a program's own arguments are not taken for the host's. The
 * command is then checked by its verb and number of words alone: whether a file, key or program
 * exists shows only when it is run.
 */
#include "host/host_options.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace host {

std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& given, std::string& error) {
  // `network` takes the options after it: "network --config FILE" is
  // "--config FILE network".
  std::vector<std::string> args = given;
  // {network, --for, 1} becomes {--for, 1, network}, which the loop below reads like any other
  // line. A stray word, as in "network x", ends up in front and is refused as the command 'x'.
  if (!args.empty() && args[0] == "network") std::rotate(args.begin(), args.begin() + 1, args.end());
  HostOptions options;
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with("-"); ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h") {
      // A fresh object, so options already read are dropped and the words after it are not looked
      // at. A fault before it has already returned.
      HostOptions help;
      help.showHelp = true;
      return help;
    }
    if (option == "--virtual-clock") {
      options.virtualClock = true;
    } else if (option == "--debug-output") {
      options.debugOutput = true;
    } else if (option == "--gui") {
      options.gui = true;
    } else if (option == "--config" || option == "--capture" || option == "--for") {
      if (i + 1 == args.size()) {
        error = option + " needs a value";
        return std::nullopt;
      }
      // The next word is the value whatever it looks like, so "--for -1" reaches the range check.
      // `option` still refers to the earlier word after the step.
      const std::string& value = args[++i];
      if (option == "--config") {
        options.configFile = value;
        continue;
      }
      if (option == "--capture") {
        options.captureFile = value;
        continue;
      }
      char* end = nullptr;
      // strtod also reads "inf" and "nan", which the range test turns down; for "5s" `end` stops
      // at the s.
      const double seconds = std::strtod(value.c_str(), &end);
      // Written so that NaN fails too.
      if (value.empty() || *end != '\0' || !(seconds >= 0 && seconds <= kLongestRunSeconds)) {
        error = "--for needs a number of seconds from 0 to " +
                std::to_string(static_cast<long long>(kLongestRunSeconds)) + ", not '" + value + "'";
        return std::nullopt;
      }
      options.runForSeconds = seconds;
    } else {
      error = "unknown option " + option;
      return std::nullopt;
    }
  }
  options.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (options.command.empty()) return options;
  const std::string& verb = options.command[0];
  // The sizes include the verb, so "reg export KEY" is 3. The number after --open is not read
  // here; the Control program checks it.
  const bool known = (verb == "run" && options.command.size() >= 2) ||
                     ((verb == "devices" || verb == "capi-info" || verb == "network") && options.command.size() == 1) ||
                     (verb == "reg" && options.command.size() == 3 && options.command[1] == "export") ||
                     (verb == "control" && (options.command.size() == 2 ||
                                            (options.command.size() == 4 && options.command[2] == "--open"))) ||
                     (verb == "eventlog" && (options.command.size() == 1 ||
                                             (options.command.size() >= 3 && options.command[1] == "run")));
  if (!known) {
    error = "unknown or incomplete command '" + verb + "'";
    return std::nullopt;
  }
  if (verb == "network" && options.virtualClock) {
    error = "network runs on the real clock: machines in other processes share its time";
    return std::nullopt;
  }
  return options;
}

}  // namespace host
