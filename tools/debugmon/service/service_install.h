// The monitor's service entry "Wyxmon": installed as an own-process
// service that runs the program with " /s", with its port in the service
// key and its event source, and removed again.
#pragma once

#include <string>

#include "windows.h"

namespace debugmon {

inline constexpr char kServiceName[] = "Wyxmon";

// The program's path followed by " /s"; quoted when it holds a blank, or
// the service control manager would run the path's first word.
std::string ServiceImagePath(const std::string& programPath);

// True when the service control manager opens the service for a
// configuration query.
bool IsInstalled();
// Creates the service, its event source key with EventMessageFile and
// TypesSupported 7, and writes Port into the service key.
bool InstallService(const std::string& programPath, DWORD port);
bool RemoveService();

}  // namespace debugmon
