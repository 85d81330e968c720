// The event log for programs: an event source is registered by name, and
// each event reported through it is kept by the machine with its text,
// taken from the message table of the module that the source's
// EventMessageFile names (the source's key under
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application), the
// event's strings put into its inserts.
#pragma once

#include "win32/base_types.h"

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

// NULL lpUNCServerName is this machine; another is not reached.
HANDLE RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName);
BOOL DeregisterEventSource(HANDLE hEventLog);
// lpUserSid and the raw data are not kept.
BOOL ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PVOID lpUserSid, WORD wNumStrings,
                  DWORD dwDataSize, LPCSTR* lpStrings, LPVOID lpRawData);

inline HANDLE RegisterEventSource(LPCSTR server, LPCSTR source) { return RegisterEventSourceA(server, source); }
inline BOOL ReportEvent(HANDLE log, WORD type, WORD category, DWORD id, PVOID sid, WORD count, DWORD size,
                        LPCSTR* strings, LPVOID data) {
  return ReportEventA(log, type, category, id, sid, count, size, strings, data);
}
