/*
 * Turns the command line into settings plus one action, and supplies the texts the monitor prints
 * about itself. ParseOptions walks the arguments once and fills a single result, which it returns
 * early when an option ends the program. Later options overwrite earlier ones, and text to print
 * is collected in the result, not written. Addresses are checked through Winsock's inet_addr.
 */
#include "options.h"

#include <charconv>

#include "winsock.h"

namespace debugmon {
namespace {

// A decimal number of at most `limit`; false for anything else.
bool DecimalValue(const std::string& text, unsigned long limit, unsigned long& value) {
  // from_chars takes no leading space or sign, and the check on `end` refuses trailing text, so
  // "80x" fails although 80 was read.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value <= limit;
}

// This is 4194303, the largest count whose product with 1024 (4294966272) still fits in 32 bits.
constexpr unsigned long kMaxBufferKb = 0xFFFFFFFFul / 1024;

}  // namespace

std::string OptionList() {
  return "\r\n Command line parameters:\r\n"
         "/b <buffersize> to set the buffer size\r\n"
         "/c Starting program as console application\r\n"
         "/f <filename> to read commands from file\r\n"
         "/h show command line parameters\r\n"
         "/i Installing wyxmon as service\r\n"
         "/l <address> Set TELNET listening address of wyxmon (default 127.0.0.1)\r\n"
         "/p <port value> Set TELNET port of wyxmon\r\n"
         "/s Start wyxmon as service \r\n"
         "/u Uninstall wyxmon service\r\n";
}

std::string Banner(ULONG bufferSize) {
  return "********************** Wyx Debug Driver ***********************\r\n"
         "V2.01 (#23), Jan 25,1999"
         "\r\nbuffer size: " +
         std::to_string(bufferSize / 1024) + " kByte\r\n";
}

bool ListenAddress(const std::string& text, DWORD& address) {
  if (text.empty()) {
    address = htonl(INADDR_LOOPBACK);
    return true;
  }
  address = inet_addr(text.c_str());
  return address != INADDR_NONE;
}

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  MonitorSettings& settings = parsed.settings;
  // Appends to what was printed before: "/s /h" gives the service line and then the list.
  auto showOptions = [&parsed] {
    parsed.action = ProgramAction::ShowOptions;
    parsed.printed += OptionList();
    return parsed;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (option == "/b" || option == "/f" || option == "/p" || option == "/l") {
      if (!hasValue) return showOptions();
      // The next argument is taken as the value whatever it looks like, so "/f /c" names a command
      // file "/c" and does not select the console.
      const std::string& value = arguments[++i];
      unsigned long number = 0;
      if (option == "/b") {
        // Smaller sizes are ignored, as are sizes whose bytes would not fit the request's field.
        if (DecimalValue(value, kMaxBufferKb, number) && number >= 16) {
          settings.bufferSize = static_cast<ULONG>(number * 1024);
        }
      } else if (option == "/f") {
        settings.commandFile = value;
      } else if (option == "/p") {
        // Unlike a bad buffer size, which is passed over, a bad port ends the parsing with the
        // option list.
        if (!DecimalValue(value, 0xFFFF, number)) return showOptions();
        settings.port = static_cast<DWORD>(number);
      } else {
        DWORD address = 0;
        if (!ListenAddress(value, address)) return showOptions();
        settings.listenAddress = value;
      }
    } else if (option == "/c") {
      settings.console = true;
    } else if (option == "/s") {
      // With both /s and /c the last one decides the mode, but this line stays in the printed
      // text.
      parsed.printed += "Starting WyxMon as service !\r\n";
      settings.console = false;
    } else if (option == "/i") {
      parsed.action = ProgramAction::Install;
      return parsed;
    } else if (option == "/u") {
      parsed.action = ProgramAction::Remove;
      return parsed;
    } else {
      // "/h" has no branch of its own and arrives here like an unknown option.
      return showOptions();
    }
  }
  return parsed;
}

}  // namespace debugmon
