// The platform's texts for the errors its calls report.
#include "system_messages.h"

#include <vector>

#include "win32/message_table.h"

namespace win32 {

// Returns a view of the message table without copying it. The bytes belong to a static vector that
// is never changed after it is built, so a caller may keep the span while the program runs and
// must not free it. The table is built on the first call, and C++ makes other threads that arrive
// meanwhile wait until it is complete; later calls just return the same bytes.
std::span<const BYTE> SystemMessageTable() {
  // The numbers are Win32 error codes, so a row has to carry the value a call passes to
  // SetLastError: 1812 to 1815 are the four resource lookup errors, 298 is the refused semaphore
  // release and 288 the release of a mutex by a thread that does not own it. The rows ascend
  // without duplicates but with gaps; 7, for example, has no text. Each text ends in a carriage
  // return and line feed, which a caller showing it inside a line has to strip. In 193 and 317, %1
  // and %2 are places for inserts, not finished text.
  static const std::vector<BYTE> table = BuildMessageTable({
      {0, "The operation completed successfully.\r\n"},
      {1, "Incorrect function.\r\n"},
      {2, "The system cannot find the file specified.\r\n"},
      {3, "The system cannot find the path specified.\r\n"},
      {4, "The system cannot open the file.\r\n"},
      {5, "Access is denied.\r\n"},
      {6, "The handle is invalid.\r\n"},
      {8, "Not enough storage is available to process this command.\r\n"},
      {15, "The system cannot find the drive specified.\r\n"},
      {16, "The directory cannot be removed.\r\n"},
      {18, "There are no more files.\r\n"},
      {21, "The device is not ready.\r\n"},
      {31, "A device attached to the system is not functioning.\r\n"},
      {32, "The process cannot access the file because it is being used by another process.\r\n"},
      {50, "The network request is not supported.\r\n"},
      {53, "The network path was not found.\r\n"},
      {54, "The network is busy.\r\n"},
      {55, "The specified network resource or device is no longer available.\r\n"},
      {56, "The network BIOS command limit has been reached.\r\n"},
      {57, "A network adapter hardware error occurred.\r\n"},
      {69, "The network BIOS session limit was exceeded.\r\n"},
      {80, "The file exists.\r\n"},
      {87, "The parameter is incorrect.\r\n"},
      {122, "The data area passed to a system call is too small.\r\n"},
      {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
      {126, "The specified module could not be found.\r\n"},
      {127, "The specified procedure could not be found.\r\n"},
      {145, "The directory is not empty.\r\n"},
      {170, "The requested resource is in use.\r\n"},
      {183, "Cannot create a file when that file already exists.\r\n"},
      {193, "%1 is not a valid Win32 application.\r\n"},
      {234, "More data is available.\r\n"},
      {259, "No more data is available.\r\n"},
      {267, "The directory name is invalid.\r\n"},
      {288, "Attempt to release mutex not owned by caller.\r\n"},
      {298, "Too many posts were made to a semaphore.\r\n"},
      {317, "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
      {995, "The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
      {996, "Overlapped I/O event is not in a signaled state.\r\n"},
      {997, "Overlapped I/O operation is in progress.\r\n"},
      {998, "Invalid access to memory location.\r\n"},
      {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
      {1052, "The requested control is not valid for this service.\r\n"},
      {1056, "An instance of the service is already running.\r\n"},
      {1058,
       "The service cannot be started, either because it is disabled or because it has no enabled devices "
       "associated with it.\r\n"},
      {1060, "The specified service does not exist as an installed service.\r\n"},
      {1062, "The service has not been started.\r\n"},
      {1072, "The specified service has been marked for deletion.\r\n"},
      {1073, "The specified service already exists.\r\n"},
      {1114, "A dynamic link library (DLL) initialization routine failed.\r\n"},
      {1117, "The request could not be performed because of an I/O device error.\r\n"},
      {1118, "No serial device was successfully initialized. The serial driver will unload.\r\n"},
      {1314, "A required privilege is not held by the client.\r\n"},
      {1341, "The server is currently disabled.\r\n"},
      {1342, "The server is currently enabled.\r\n"},
      {1450, "Insufficient system resources exist to complete the requested service.\r\n"},
      {1812, "The specified image file did not contain a resource section.\r\n"},
      {1813, "The specified resource type cannot be found in the image file.\r\n"},
      {1814, "The specified resource name cannot be found in the image file.\r\n"},
      {1815, "The specified resource language ID cannot be found in the image file.\r\n"},
  });
  // The vector converts to a span of its bytes here. That is sound because it is static; a span of
  // a local vector would dangle as soon as the function returned.
  return table;
}

}  // namespace win32
