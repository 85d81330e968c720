// InterpretLine, the driver list and the driver commands.
#include "commands/interpreter.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "commands/tokenizer.h"

namespace debugmon {
namespace {

constexpr std::string_view kUnknownCommand = " !! unknown command !!  press '.h' for help\r\n";
constexpr std::string_view kUnknownDriverCommand = " !!! unknown command !!! press .h for help\r\n";

bool SameName(const char* field, std::size_t size, const std::string& typed) {
  return strcasecmp(FieldText(field, size).c_str(), typed.c_str()) == 0;
}

std::string CategoryLead(const MonitoringCategoryEntry& category) {
  return FieldText(category.shortName, sizeof category.shortName) + "\t" +
         FieldText(category.longName, sizeof category.longName);
}

// Pads to three columns: 5 gives "  5" and 10 gives " 10", which matches the fixed "( 10)" of a
// category that is toggled on.
std::string RightAligned(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "%3lu", value);
  return text;
}

}  // namespace

// Interprets the text up to its first NUL. An empty line lists the drivers, a leading dot selects
// the monitor's own commands, and other lines start with a driver id. `source` matters only to the
// dot commands, where .log treats TELNET names differently. The result is 0 only when
// RunDotCommand reports a quit.
int Interpreter::InterpretLine(std::string_view text, CommandSource source) {
  const Tokens tokens = Tokenize(text.substr(0, text.find('\0')));
  if (tokens.empty()) {
    ListDrivers();
    return 1;
  }
  if (tokens[0][0] == '.') return RunDotCommand(tokens, source);
  ClientDriver* driver = LookUpDriver(tokens[0]);
  if (driver == nullptr) {
    Reply(kUnknownCommand);
    return 1;
  }
  RunDriverCommand(*driver, tokens);
  return 1;
}

// Asks twice, first with room for no entries to learn the count, then with room for that many. The
// new list is built aside and replaces the old one only after each driver's categories and actions
// have been read, so a failed request leaves the old list whole.
void Interpreter::LoadDriverList() {
  ULONG count = 0;
  std::vector<ClientDriverEntry> entries;
  if (monitor_.device.GetListOfAllClientDrivers(0, count, entries) != 0) return;
  if (monitor_.device.GetListOfAllClientDrivers(count, count, entries) != 0) return;
  // Not an early return: the empty list still replaces the old one, so drivers that are gone don't
  // stay cached.
  if (count == 0) Reply("Invalid argument  GetListOfAllClientDrivers\r\n");
  std::vector<ClientDriver> drivers;
  for (const ClientDriverEntry& entry : entries) {
    ClientDriver driver;
    driver.id = DriverId(FieldText(entry.shortName, sizeof entry.shortName));
    driver.longName = FieldText(entry.longName, sizeof entry.longName);
    driver.component = entry.component;
    if (!RefreshDriver(driver)) return;
    drivers.push_back(std::move(driver));
  }
  monitor_.drivers.Replace(std::move(drivers));
}

// Categories take one request, actions two: for 3 actions the first call returns the count 3 and
// the second has room for 3 entries. False means that a request failed and Request has already
// begun to end the program.
bool Interpreter::RefreshDriver(ClientDriver& driver) {
  if (monitor_.device.GetMonitoringCategoryArray(driver.component, driver.categories) != 0) return false;
  ULONG count = 0;
  if (monitor_.device.GetActionFunctionTable(driver.component, 0, count, driver.actions) != 0) return false;
  return monitor_.device.GetActionFunctionTable(driver.component, count, count, driver.actions) == 0;
}

void Interpreter::ListDrivers() {
  LoadDriverList();
  std::string list;
  for (const auto& [id, driver] : monitor_.drivers.Drivers()) list += id + " " + driver.longName + "\r\n";
  Reply(list);
}

// An id missing from the cache costs one reload, which finds a driver registered since. Null means
// that it is unknown after that too.
ClientDriver* Interpreter::LookUpDriver(const std::string& id) {
  if (ClientDriver* driver = monitor_.drivers.Find(id)) return driver;
  LoadDriverList();
  return monitor_.drivers.Find(id);
}

void Interpreter::RunDriverCommand(ClientDriver& driver, const Tokens& tokens) {
  if (tokens.size() == 1) {
    ShowDriver(driver);
    return;
  }
  // Tested before the names, so in a line of three tokens a "0" in second place is a mask command
  // even if a category has that name.
  if (tokens.size() == 3 && tokens[1] == "0") {
    if (monitor_.device.SetMonitoringMask(driver.component, static_cast<ULONG>(CommandNumber(tokens[2]))) != 0) {
      return;
    }
    // The mask can switch several categories at once, so their states are read back instead of
    // worked out here.
    monitor_.device.GetMonitoringCategoryArray(driver.component, driver.categories);
    return;
  }
  if (UseCategoryOrAction(driver, tokens)) return;
  // A category or action registered after the last refresh is found now.
  if (!RefreshDriver(driver)) return;
  if (UseCategoryOrAction(driver, tokens)) return;
  Reply(kUnknownDriverCommand);
}

void Interpreter::ShowDriver(ClientDriver& driver) {
  if (!RefreshDriver(driver)) return;
  std::string text = "-- CATEGORIES --\r\n";
  for (const MonitoringCategoryEntry& category : driver.categories) {
    const std::string description = FieldText(category.longName, sizeof category.longName);
    text += FieldText(category.shortName, sizeof category.shortName) + "\t" + description;
    // Pads the description to 50 characters so that the levels line up: one of 12 gets 38 blanks,
    // and a longer one is left whole.
    if (description.size() < 50) text.append(50 - description.size(), ' ');
    text += category.switchedOn != 0 ? "\t(" + RightAligned(category.level) + ")\r\n" : "\t(off)\r\n";
  }
  text += "\r\n-- ACTIONS --\r\n";
  for (const ActionFunctionEntry& action : driver.actions) {
    text += FieldText(action.shortName, sizeof action.shortName) + "\t" +
            FieldText(action.longName, sizeof action.longName) + "\r\n";
  }
  if (driver.actions.empty()) text += "there are no actions\r\n";
  Reply(text);
}

// True means that the name was found, even if the request then failed; false lets RunDriverCommand
// refresh and try once more. Categories are searched first and win over an action of the same
// name. With four or more tokens only an action can match, as a category takes one value at most.
bool Interpreter::UseCategoryOrAction(ClientDriver& driver, const Tokens& tokens) {
  const std::string& name = tokens[1];
  if (tokens.size() == 2 || tokens.size() == 3) {
    for (MonitoringCategoryEntry& category : driver.categories) {
      if (!SameName(category.shortName, sizeof category.shortName, name)) continue;
      if (tokens.size() == 2) {
        // One name without a value toggles from the cached state. The cache then records level 10
        // for on and 0 for off without reading them back.
        const bool on = category.switchedOn == 0;
        if (monitor_.device.SetMonitoringCategory(driver.component, category.bit, on) != 0) return true;
        category.switchedOn = on ? 1 : 0;
        category.level = on ? 10 : 0;
        Reply(CategoryLead(category) + (on ? "\t( 10)\r\n" : "\t(off)\r\n"));
      } else {
        const unsigned long level = CommandLevel(tokens[2]);
        if (monitor_.device.SetCategoryLevel(driver.component, category.bit, level) != 0) return true;
        category.level = level;
        category.switchedOn = level != 0 ? 1 : 0;
        Reply(CategoryLead(category) + "\t(" +
              (CommandNumber(tokens[2]) == 0 ? std::string("off)\r\n") : RightAligned(level) + ")\r\n"));
      }
      return true;
    }
  }
  for (const ActionFunctionEntry& action : driver.actions) {
    if (!SameName(action.shortName, sizeof action.shortName, name)) continue;
    ULONG arguments[3] = {};
    // Arguments not given stay 0 and those after the third are ignored: "PAS run 7" calls the
    // action with 7, 0, 0.
    for (std::size_t i = 2; i < tokens.size() && i < 5; ++i) {
      arguments[i - 2] = static_cast<ULONG>(CommandNumber(tokens[i]));
    }
    monitor_.device.CallActionFunction(driver.component, action.actionId, arguments[0], arguments[1], arguments[2]);
    return true;
  }
  return false;
}

}  // namespace debugmon
