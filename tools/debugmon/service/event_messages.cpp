/*
 * Builds the message table that gives the event ids their texts. An id reported to the event log
 * needs a row here to be shown as text. The placeholders take the strings of LogEvent in order, so
 * for EVMSG_PORT %1 is the service name and %2 the port.
 */
#include "service/event_messages.h"

#include "win32/message_table.h"

namespace debugmon {

const std::vector<BYTE>& EventMessageTable() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<BYTE> table = win32::BuildMessageTable({
      {EVMSG_INSTALLED, "The %1 service was installed.\r\n"},
      {EVMSG_REMOVED, "The %1 service was removed.\r\n"},
      {EVMSG_NOTREMOVED, "The %1 service could not be removed.\r\n"},
      {EVMSG_CTRLHANDLERNOTINSTALLED, "The control handler could not be installed.\r\n"},
      {EVMSG_FAILEDINIT, "The initialization process failed.\r\n"},
      {EVMSG_STARTING, "The service is starting.\r\n"},
      {EVMSG_STARTED, "The service was started.\r\n"},
      {EVMSG_BADREQUEST, "The service received an unsupported request.\r\n"},
      {EVMSG_STOPPED, "The service was stopped.\r\n"},
      {EVMSG_STOPPING, "The service is being stopped.\r\n"},
      {EVMSG_DEREGISTER, "The service could not deregister properly from Wyx Debug Driver.\r\n"},
      {EVMSG_REGISTER, "Error registering to the Wyx Debug driver.\r\n"},
      {EVMSG_MUTEX, "Error creating MUTEX.\r\n"},
      {EVMSG_THREAD, "Error creating thread.\r\n"},
      {EVMSG_TELNET, "Error creating TELNET server.\r\n"},
      {EVMSG_PORT, "The %1 read port %2 from registry.\r\n"},
  });
  return table;
}

}  // namespace debugmon
