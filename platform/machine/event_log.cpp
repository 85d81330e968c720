// The event log, kept in memory for the life of the machine.
#include "machine/event_log.h"

#include <mutex>

namespace machine {
namespace {

// Collects event records in one process-wide list guarded by a mutex. Writers append, readers get
// a copy of the whole list, and records stay in the order written until the list is cleared.
struct EventLog {
  std::mutex lock;
  std::vector<EventLogRecord> records;
};

EventLog& Log() {
  // The log is never destroyed, so code that runs during process exit can still write to it.
  static auto* log = new EventLog;
  return *log;
}

}  // namespace

void WriteEventLog(std::string source, USHORT eventType, ULONG eventId, std::string text,
                   std::vector<std::string> strings) {
  std::lock_guard guard(Log().lock);
  Log().records.push_back({std::move(source), eventType, eventId, std::move(text), std::move(strings)});
}

const char* EventTypeName(USHORT eventType) {
  switch (eventType) {
    case EVENTLOG_SUCCESS: return "Success";
    case EVENTLOG_ERROR_TYPE: return "Error";
    case EVENTLOG_WARNING_TYPE: return "Warning";
    case EVENTLOG_INFORMATION_TYPE: return "Information";
    case EVENTLOG_AUDIT_SUCCESS: return "Success Audit";
    case EVENTLOG_AUDIT_FAILURE: return "Failure Audit";
    default: return "Unknown";
  }
}

std::vector<EventLogRecord> EventLogEntries() {
  std::lock_guard guard(Log().lock);
  // The copy is made before the guard lets go of the lock.
  return Log().records;
}

void ClearEventLog() {
  std::lock_guard guard(Log().lock);
  Log().records.clear();
}

}  // namespace machine
