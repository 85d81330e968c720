// The machine's event log: what the service control manager and others
// report, in order, for the host to print and tests to read.
#pragma once

#include <string>
#include <vector>

#include "ntdef.h"

// Event types as the platform numbers them, as macros the way it writes
// them, so that the Win32 header can define the same ones.
#ifndef EVENTLOG_ERROR_TYPE
#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010
#endif

namespace machine {


// The service control manager's event for a service that failed to start.
inline constexpr ULONG kEventServiceStartFailed = 7000;

struct EventLogRecord {
  std::string Source;
  USHORT EventType;
  ULONG EventId;
  std::string Text;
  std::vector<std::string> Strings;  // the reporter's insertion strings
};

void WriteEventLog(std::string source, USHORT eventType, ULONG eventId, std::string text,
                   std::vector<std::string> strings = {});
// The type as the event viewer names it: "Error", "Warning", "Information", ...
const char* EventTypeName(USHORT eventType);
std::vector<EventLogRecord> EventLogEntries();
void ClearEventLog();

}  // namespace machine
