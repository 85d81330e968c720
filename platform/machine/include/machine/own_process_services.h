// Own-process services: the service control manager starts the program of
// the service's image path as a process of the machine (as the system
// account), waits for it to connect its dispatcher, hands it controls one
// at a time and keeps the status it reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service_control_manager.h"

namespace machine {

// The account services run as, written into the service key.
inline constexpr char16_t kServiceAccount[] = u"LocalSystem";

// Starts the program of `imagePath` (program word, then its arguments) and
// returns once its dispatcher has connected: 0, or the Win32 error.
// `arguments` are the ones StartService passes on to the service's main.
DWORD StartOwnProcessService(std::u16string_view name, const std::string& imagePath,
                             const std::vector<std::string>& arguments);

// Sends a control to the running service's handler and waits for it to
// return: 0 with the status then reported, or the Win32 error.
DWORD ControlOwnProcessService(std::u16string_view name, DWORD control, SERVICE_STATUS& status);

// The status the service last reported; a service never started is stopped.
SERVICE_STATUS OwnProcessServiceStatus(std::u16string_view name);

// Machine shutdown: SERVICE_CONTROL_SHUTDOWN to every running service that
// accepts it, then the end of every service process still running.
void StopOwnProcessServices();

}  // namespace machine
