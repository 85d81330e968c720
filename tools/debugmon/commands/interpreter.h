// The command interpreter: a line from the console, a TELNET client or the
// command file, run while its source holds the input lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/monitor.h"
#include "commands/monitor_console.h"

namespace debugmon {

enum class CommandSource { Console, Telnet, CommandFile };

class Interpreter {
 public:
  // `console` is null where there is none (the service).
  Interpreter(Monitor& monitor, MonitorConsole* console) : monitor_(monitor), console_(console) {}

  // 0 for a quit command, else 1.
  int InterpretLine(std::string_view text, CommandSource source);
  // Rebuilds the driver map from the driver's list.
  void LoadDriverList();

 private:
  using Tokens = std::vector<std::string>;

  void Reply(std::string_view text) { monitor_.output.Write(text); }
  void ListDrivers();
  // Finds the driver, asking the driver's list again once when it is unknown.
  ClientDriver* LookUpDriver(const std::string& id);
  bool RefreshDriver(ClientDriver& driver);
  void RunDriverCommand(ClientDriver& driver, const Tokens& tokens);
  void ShowDriver(ClientDriver& driver);
  // True when token 2 named a category or an action that was used.
  bool UseCategoryOrAction(ClientDriver& driver, const Tokens& tokens);

  // 0 for a quit command, else 1.
  int RunDotCommand(const Tokens& tokens, CommandSource source);
  void ClearScreen();
  void OpenLog(const Tokens& tokens, CommandSource source);
  void CloseLog(const Tokens& tokens);
  void SetLevel(const Tokens& tokens);
  void SetDebugOutput(const Tokens& tokens);
  void PrintHelp();
  // Where the log `name` goes; empty when a TELNET client named more than a plain file name.
  std::string LogPath(const std::string& name, CommandSource source) const;

  Monitor& monitor_;
  MonitorConsole* console_;
};

}  // namespace debugmon
