// The monitor's event messages, as the event log shows them from the
// program's message table (language 1033); %1 is the service's name.
#pragma once

#include <vector>

#include "windows.h"

namespace debugmon {

enum : DWORD {
  EVMSG_INSTALLED = 0x20000064,
  EVMSG_REMOVED = 0x20000065,
  EVMSG_NOTREMOVED = 0x20000066,
  EVMSG_CTRLHANDLERNOTINSTALLED = 0x20000067,
  EVMSG_FAILEDINIT = 0x20000068,
  EVMSG_STARTING = 0x20000069,
  EVMSG_STARTED = 0x2000006A,
  EVMSG_BADREQUEST = 0x2000006B,
  EVMSG_STOPPED = 0x2000006D,
  EVMSG_STOPPING = 0x2000006E,
  EVMSG_DEREGISTER = 0x2000006F,
  EVMSG_REGISTER = 0x20000070,
  EVMSG_MUTEX = 0x20000071,
  EVMSG_THREAD = 0x20000072,
  EVMSG_TELNET = 0x20000073,
  EVMSG_PORT = 0x20000074,
};

// The bytes of the message table resource.
const std::vector<BYTE>& EventMessageTable();

}  // namespace debugmon
