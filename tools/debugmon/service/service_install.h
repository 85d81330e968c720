// The monitor's service entry: installed as an own-process service that
// runs the program with " /s", with its port in the service key and its
// event source, read back at the service's start, and removed again.
#pragma once

#include <string>

#include "windows.h"

namespace debugmon {

inline constexpr char kServiceName[] = "Wyxmon";

// The running program's file in the machine's file system.
std::string ProgramPath();

// The program's path followed by " /s"; quoted when it holds a blank, or
// the service control manager would run the path's first word.
std::string ServiceImagePath(const std::string& programPath);

// True when the service control manager opens the service for a
// configuration query.
bool IsInstalled(const std::string& name);
// Creates the own-process service (demand start) running the program with
// " /s", and its event source key with EventMessageFile (the program) and
// TypesSupported 7.
bool CreateServiceEntry(const std::string& name, const std::string& programPath);
// Writes the REG_DWORD Port into the service key.
bool WritePort(const std::string& name, DWORD port);
bool RemoveService(const std::string& name);

// The service key's REG_DWORD `Port` (false when absent) and REG_SZ
// `ListenAddress` (empty when absent).
bool ReadPort(const std::string& name, DWORD& port);
std::string ReadListenAddress(const std::string& name);

}  // namespace debugmon
