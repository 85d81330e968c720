/*
 * Translates an NTSTATUS to a Win32 error by searching a constant table, with one fallback error
 * for a status that has no row.
 */
#include <array>

#include "nt/rtl.h"
#include "ntstatus.h"

namespace {

// One translation. Several statuses may share an error, so the table cannot be read backwards:
// access denied, delete pending and cannot delete all give 5.
struct StatusError {
  NTSTATUS status;
  ULONG error;
};

// The answer for a status without a row, which callers therefore cannot tell from one another by
// the error alone.
constexpr ULONG ERROR_MR_MID_NOT_FOUND = 317;

// STATUS_INSUFFICIENT_RESOURCES gives 8 (not enough memory) rather than the
// platform's 1450: the CAPI error tables of the system know 8 and have no
// row for 1450. STATUS_FATAL_APP_EXIT and STATUS_MORE_PROCESSING_REQUIRED
// never reach a Win32 caller and stay unmapped.
constexpr std::array kStatusErrors{
    StatusError{STATUS_SUCCESS, 0},
    StatusError{STATUS_ABANDONED, 0x80},
    StatusError{STATUS_TIMEOUT, 258},
    StatusError{STATUS_PENDING, 997},
    StatusError{STATUS_DATATYPE_MISALIGNMENT, 998},
    StatusError{STATUS_BUFFER_OVERFLOW, 234},
    StatusError{STATUS_DEVICE_BUSY, 170},
    StatusError{STATUS_NO_MORE_ENTRIES, 259},
    StatusError{STATUS_UNSUCCESSFUL, 31},
    StatusError{STATUS_ACCESS_VIOLATION, 998},
    StatusError{STATUS_INVALID_HANDLE, 6},
    StatusError{STATUS_INVALID_PARAMETER, 87},
    StatusError{STATUS_NO_SUCH_DEVICE, 1},
    StatusError{STATUS_INVALID_DEVICE_REQUEST, 1},
    StatusError{STATUS_NO_MEMORY, 8},
    StatusError{STATUS_CONFLICTING_ADDRESSES, 487},
    StatusError{STATUS_ACCESS_DENIED, 5},
    StatusError{STATUS_BUFFER_TOO_SMALL, 122},
    StatusError{STATUS_OBJECT_TYPE_MISMATCH, 6},
    StatusError{STATUS_OBJECT_NAME_INVALID, 123},
    StatusError{STATUS_OBJECT_NAME_NOT_FOUND, 2},
    StatusError{STATUS_OBJECT_NAME_COLLISION, 183},
    StatusError{STATUS_OBJECT_PATH_NOT_FOUND, 3},
    StatusError{STATUS_DATA_OVERRUN, 1117},
    StatusError{STATUS_DELETE_PENDING, 5},
    StatusError{STATUS_PRIVILEGE_NOT_HELD, 1314},
    StatusError{STATUS_SERVER_DISABLED, 1341},
    StatusError{STATUS_SERVER_NOT_DISABLED, 1342},
    StatusError{STATUS_INSUFFICIENT_RESOURCES, 8},
    StatusError{STATUS_DEVICE_NOT_READY, 21},
    StatusError{STATUS_ILLEGAL_FUNCTION, 1},
    StatusError{STATUS_NOT_SUPPORTED, 50},
    StatusError{STATUS_NETWORK_BUSY, 54},
    StatusError{STATUS_DEVICE_DOES_NOT_EXIST, 55},
    StatusError{STATUS_TOO_MANY_COMMANDS, 56},
    StatusError{STATUS_ADAPTER_HARDWARE_ERROR, 57},
    StatusError{STATUS_TOO_MANY_SESSIONS, 69},
    StatusError{STATUS_INVALID_PARAMETER_1, 87},
    StatusError{STATUS_INVALID_PARAMETER_2, 87},
    StatusError{STATUS_NOT_A_DIRECTORY, 267},
    StatusError{STATUS_TOO_MANY_OPENED_FILES, 4},
    StatusError{STATUS_CANCELLED, 995},
    StatusError{STATUS_CANNOT_DELETE, 5},
    StatusError{STATUS_SERIAL_NO_DEVICE_INITED, 1118},
    StatusError{STATUS_KEY_DELETED, 1018},
    StatusError{STATUS_IO_DEVICE_ERROR, 1117},
};

}  // namespace

// Searches from the top and returns the first match, so a second row for the same value would have
// no effect. STATUS_WAIT_0 needs no row, because its value 0 finds STATUS_SUCCESS. The function
// keeps no state and can run on several threads at once.
ULONG RtlNtStatusToDosError(NTSTATUS Status) {
  for (const StatusError& entry : kStatusErrors) {
    // The whole 32-bit value must match, severity bits included: 0xC0000005 finds the access
    // violation, while 0x80000005 finds the buffer overflow and gives 234.
    if (entry.status == Status) return entry.error;
  }
  return ERROR_MR_MID_NOT_FOUND;
}
