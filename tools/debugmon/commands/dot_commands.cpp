// The monitor's own commands: the dot-command table and what each does.
#include <strings.h>

#include <algorithm>
#include <iterator>

#include "commands/interpreter.h"
#include "commands/tokenizer.h"

namespace debugmon {
namespace {

// Aliases have codes of their own and come together in RunDotCommand's switch, so a new alias
// needs an enumerator, a table row and a case.
enum DotCode { CLS, LOG, CLOSE, LEVEL, DEBUG, X, EXIT, Q, QUIT, H, QUESTION, HELP };

struct DotCommand {
  const char* text;
  DotCode code;
};

// The first token has to match a whole entry, without regard to case: ".QUIT" is found, ".qui" is
// not.
constexpr DotCommand kDotCommands[] = {
    {".cls", CLS}, {".log", LOG}, {".close", CLOSE}, {".level", LEVEL}, {".debug", DEBUG}, {".x", X},
    {".exit", EXIT}, {".q", Q}, {".quit", QUIT}, {".h", H}, {".?", QUESTION}, {".help", HELP},
};

struct HelpRow {
  const char* syntax;
  const char* description;
};

// A row with an empty syntax continues the description of the row above it.
constexpr HelpRow kHelp[] = {
    {"[Enter]", "shows a list of all registered drivers with driver ids"},
    {"<DriverID>", "shows a list of all actions and debug categories of"},
    {"", "a driver specified by its driverId"},
    {"<DriverID> 0 <CategoryMask>", "set category mask for the given DriverID"},
    {"<DriverID> <Command>", "toggle category or execute action function"},
    {"<DriverID> <catgry> <level>", "set level of a category for the given DriverID"},
    {".cls", "clear monitor screen"},
    {".log <FileName>", "log output of all drivers to <FileName>"},
    {".log <FileName> <DriverID>", "log output of driver <DriverId> to <FileName>"},
    {".close", "close log-file opened with .log <FileName>"},
    {".close <DriverID>", "close log-file opened for <DriverId>"},
    {".level <level> <DriverID>", "set a global level for <DriverId> 0..10(O=off)"},
    {".level <level>", "set a global level for all drivers: 0..10(O=off)"},
    {".debug <status>", "enables debug output for all drivers: 0=off 1=on"},
    {".debug <status> <DriverID>", "enables debug output for <DriverId>: 0=off 1=on"},
    {".x or .exit or .q or .quit", "close monitor application"},
    {".h or .? or .help", "getting help"},
};

constexpr std::string_view kNoSuchDriver = "the given Driver ID do not exist !\r\n";

// A name a TELNET client gives must stay in the monitor's directory: no
// drive, no separator, no "..".
bool IsPlainFileName(const std::string& name) {
  // "run.log" passes; "C:run.log", "logs/run.log" and "..\run.log" do not. Two dots in a row are
  // refused anywhere, so "a..b" fails as well, and so does an empty name.
  return !name.empty() && name.find_first_of(":\\/") == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

// Answers 0 for the quit commands alone and 1 for the rest, including unknown commands and wrong
// syntax. Nothing is stopped here: the caller acts on the 0, as the console thread does, or
// ignores it, as the command file does. `tokens` must not be empty, which InterpretLine has
// checked.
int Interpreter::RunDotCommand(const Tokens& tokens, CommandSource source) {
  const auto* found = std::find_if(std::begin(kDotCommands), std::end(kDotCommands), [&](const DotCommand& row) {
    return strcasecmp(row.text, tokens[0].c_str()) == 0;
  });
  if (found == std::end(kDotCommands)) {
    Reply(" !! unknown command !!  press '.h' for help\r\n");
    return 1;
  }
  switch (found->code) {
    case CLS: ClearScreen(); break;
    case LOG: OpenLog(tokens, source); break;
    case CLOSE: CloseLog(tokens); break;
    case LEVEL: SetLevel(tokens); break;
    case DEBUG: SetDebugOutput(tokens); break;
    case H:
    case QUESTION:
    case HELP: PrintHelp(); break;
    case X:
    case EXIT:
    case Q:
    case QUIT: return 0;
  }
  return 1;
}

void Interpreter::ClearScreen() {
  // An interpreter made without a console has no screen to clear and replies as if the screen's
  // data couldn't be read.
  const ClearResult result = console_ != nullptr ? console_->Clear() : ClearResult::InfoFailed;
  switch (result) {
    case ClearResult::Cleared: break;
    case ClearResult::InfoFailed: Reply("\r\nError clearing screen\r\n"); break;
    case ClearResult::FillFailed: Reply("\r\nError filling console output character\r\n"); break;
    case ClearResult::CursorFailed: Reply("\r\nError setting console cursor position\r\n"); break;
  }
}

// An empty result means that the name was refused. Names from the console or the command file are
// used as typed, paths included. A TELNET name is put under the log directory: "run.log" with the
// directory "D:\logs" gives "D:\logs\run.log", and with no directory set it stays "run.log".
std::string Interpreter::LogPath(const std::string& name, CommandSource source) const {
  if (source != CommandSource::Telnet) return name;
  if (!IsPlainFileName(name)) return {};
  return monitor_.logDirectory.empty() ? name : monitor_.logDirectory + "\\" + name;
}

void Interpreter::OpenLog(const Tokens& tokens, CommandSource source) {
  if (tokens.size() != 2 && tokens.size() != 3) {
    std::string text = "enter one of the two possibilities:\r\n.log <Filename>\r\n or: \r\n.log <Filename> <DriverID>\r\n";
    if (monitor_.allDriversLog.IsOpen() || monitor_.drivers.AnyLogOpen()) text += "\r\nthe following files exist:\r\n";
    Reply(text);
    return;
  }
  const std::string& name = tokens[1];
  ClientDriver* driver = nullptr;
  if (tokens.size() == 3) {
    // Unlike .close, .level and .debug, this lookup reloads the driver list when the id isn't
    // cached, so a driver registered a moment ago can be given a log.
    driver = LookUpDriver(tokens[2]);
    if (driver == nullptr) {
      Reply("Error: the given Driver ID do not exist !\r\n");
      return;
    }
    if (driver->log.IsOpen()) {
      Reply("There is already an existing one-driver-log-file with the name: " + driver->log.Name());
      return;
    }
  } else if (monitor_.allDriversLog.IsOpen()) {
    Reply("The log-file for all drivers is not changed and has the name: " + monitor_.allDriversLog.Name() + "\r\n");
    return;
  }
  const std::string path = LogPath(name, source);
  if (path.empty()) {
    Reply("A log-file named over TELNET must be a plain file name: " + name + "\r\n");
    return;
  }
  LogFile& log = driver != nullptr ? driver->log : monitor_.allDriversLog;
  // The file is opened by `path`, while the replies show the name as it was typed.
  switch (log.Open(name, path)) {
    case LogOpen::Created:
      Reply(driver != nullptr ? "The new log-file for the driver: " + driver->id + " has the name: " + name + "\r\n"
                              : "The new log-file for all drivers has the name: " + name + "\r\n");
      break;
    case LogOpen::Appended:
      Reply(driver != nullptr ? "The log for the driver: " + driver->id + " is appended to : " + name + "\r\n"
                              : "The log for all drivers is appended to: " + name + "\r\n");
      break;
    case LogOpen::Failed: Reply("The open procedure for the file: " + name + " has failed !\r\n"); break;
  }
}

// One token closes the log for all drivers, two the log of one driver. Closing the common log
// leaves the logs of single drivers open.
void Interpreter::CloseLog(const Tokens& tokens) {
  if (tokens.size() == 1) {
    LogFile& log = monitor_.allDriversLog;
    if (!log.IsOpen()) {
      Reply("there is no existing log file for all drivers !\r\n");
      return;
    }
    // Copied first, so the reply doesn't depend on what Close leaves in the log.
    const std::string name = log.Name();
    log.Close();
    Reply("The log-file for all drivers with the name: " + name + " has been closed !\r\n");
    return;
  }
  if (tokens.size() != 2) {
    Reply("enter one of the two possibilities:\r\n.close\r\n or: \r\n.close <DriverID>\r\n");
    return;
  }
  ClientDriver* driver = monitor_.drivers.Find(tokens[1]);
  if (driver == nullptr) {
    Reply(kNoSuchDriver);
    return;
  }
  if (!driver->log.IsOpen()) {
    Reply("there is no existing log file for the driver: " + driver->id + " !\r\n");
    return;
  }
  const std::string name = driver->log.Name();
  driver->log.Close();
  Reply("The log-file for the driver: " + driver->id + " with the name: " + name + " has been closed !\r\n");
}

namespace {

// Brings the cached categories in line with a level the driver has accepted. UseCategoryOrAction
// toggles from the cached switchedOn, so a stale value would make the next toggle go the wrong
// way.
void SetCachedLevels(ClientDriver& driver, unsigned long level, bool on) {
  for (MonitoringCategoryEntry& category : driver.categories) {
    category.level = level;
    category.switchedOn = on ? 1 : 0;
  }
}

}  // namespace

void Interpreter::SetLevel(const Tokens& tokens) {
  if (tokens.size() != 2 && tokens.size() != 3) {
    Reply("enter the following syntax:\r\n.level <level> <DriverID> or:\r\n.level <level>\r\n");
    return;
  }
  // The level sent and cached comes from CommandLevel, the on state from the typed number: 0 marks
  // the cached categories off, another number marks them on. The replies repeat the token as
  // typed, so ".level 15" is answered with "level: 15".
  const unsigned long level = CommandLevel(tokens[1]);
  const bool on = CommandNumber(tokens[1]) != 0;
  if (tokens.size() == 2) {
    // The device comes first: when the request fails the program is being ended, and the cache
    // stays as it was.
    if (monitor_.device.SetAGlobalLevel(level) != 0) return;
    for (auto& [id, driver] : monitor_.drivers.Drivers()) SetCachedLevels(driver, level, on);
    Reply("All drivers have been set to level: " + tokens[1] + "\r\n");
    return;
  }
  // Looks in the cached list only; an id that isn't there is reported without asking the device
  // again.
  ClientDriver* driver = monitor_.drivers.Find(tokens[2]);
  if (driver == nullptr) {
    Reply(kNoSuchDriver);
    return;
  }
  if (monitor_.device.SetAGlobalClientLevel(driver->component, level) != 0) return;
  SetCachedLevels(*driver, level, on);
  Reply(driver->id + " level: " + tokens[1] + "\r\n");
}

// A number other than 0 counts as on. Unlike SetLevel, this updates no cached state, because the
// category entries hold only their own level and switch.
void Interpreter::SetDebugOutput(const Tokens& tokens) {
  if (tokens.size() != 2 && tokens.size() != 3) {
    Reply("enter the following syntax:\r\n.debug <status>  or:\r\n.debug <status> <DriverID>\r\n");
    return;
  }
  const bool on = CommandNumber(tokens[1]) != 0;
  const std::string state = on ? "on" : "off";
  if (tokens.size() == 2) {
    if (monitor_.device.SetAGlobalDebugOutput(on) != 0) return;
    Reply("All drivers have been switched for debug output: " + state + "\r\n");
    return;
  }
  ClientDriver* driver = monitor_.drivers.Find(tokens[2]);
  if (driver == nullptr) {
    Reply(kNoSuchDriver);
    return;
  }
  if (monitor_.device.SetAClientDebugOutput(driver->component, on) != 0) return;
  Reply("The driver: " + driver->id + " has been switched for debug output: " + state + "\r\n");
}

void Interpreter::PrintHelp() {
  std::string text;
  for (const HelpRow& row : kHelp) {
    std::string syntax = row.syntax;
    // 27 is the length of the longest syntax, "<DriverID> 0 <CategoryMask>". ".cls" with its 4
    // characters gets 23 blanks, and the two blanks added below then start each description in the
    // same column. A longer syntax would not be cut but would push its description to the right.
    if (syntax.size() < 27) syntax.append(27 - syntax.size(), ' ');
    text += syntax + "  " + row.description + "\r\n";
  }
  Reply(text);
}

}  // namespace debugmon
