// The machine's event log: what the service control manager and others
// report, in order, for the host to print and tests to read.
#pragma once

#include <string>
#include <vector>

#include "ntdef.h"

namespace machine {

// Event types as the platform numbers them.
inline constexpr USHORT EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr USHORT EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr USHORT EVENTLOG_INFORMATION_TYPE = 0x0004;

// The service control manager's event for a service that failed to start.
inline constexpr ULONG kEventServiceStartFailed = 7000;

struct EventLogRecord {
  std::string Source;
  USHORT EventType;
  ULONG EventId;
  std::string Text;
};

void WriteEventLog(std::string source, USHORT eventType, ULONG eventId, std::string text);
std::vector<EventLogRecord> EventLogEntries();
void ClearEventLog();

}  // namespace machine
