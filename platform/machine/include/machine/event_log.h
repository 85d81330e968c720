// The machine's event log: what the service control manager and others
// report, in order, for the host to print and tests to read.
#pragma once

#include <string>
#include <vector>

#include "ntdef.h"
// The event types, as the platform numbers them.
#include "win32/event_log.h"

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
