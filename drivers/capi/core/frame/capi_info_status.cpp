/*
 * Translates a CAPI info value into an NTSTATUS by searching a constant table from the top; an
 * info the table lacks comes out as a failure.
 */
#include "capi_info_status.h"

#include <array>

#include "ntstatus.h"

namespace {

struct InfoStatus {
  USHORT info;
  NTSTATUS status;
};

// The user-mode library turns these back into the info values, so each
// status must stay the one its info has always had.
constexpr std::array<InfoStatus, 23> kInfoStatus{{
    {0x0000, STATUS_SUCCESS},
    {0x1001, STATUS_TOO_MANY_SESSIONS},
    {0x1002, STATUS_INVALID_PARAMETER},
    {0x1003, STATUS_UNSUCCESSFUL},
    {0x1004, STATUS_BUFFER_TOO_SMALL},
    {0x1005, STATUS_NOT_SUPPORTED},
    {0x1006, STATUS_UNSUCCESSFUL},
    {0x1007, STATUS_NETWORK_BUSY},
    {0x1008, STATUS_INSUFFICIENT_RESOURCES},
    {0x1009, STATUS_UNSUCCESSFUL},
    {0x100A, STATUS_SERVER_DISABLED},
    {0x100B, STATUS_SERVER_NOT_DISABLED},
    {0x1101, STATUS_INVALID_HANDLE},
    {0x1102, STATUS_ILLEGAL_FUNCTION},
    {0x1103, STATUS_TOO_MANY_COMMANDS},
    {0x1104, STATUS_UNSUCCESSFUL},
    {0x1105, STATUS_DATA_OVERRUN},
    {0x1106, STATUS_INVALID_PARAMETER},
    {0x1107, STATUS_DEVICE_BUSY},
    {0x1108, STATUS_INSUFFICIENT_RESOURCES},
    {0x1109, STATUS_UNSUCCESSFUL},
    {0x110A, STATUS_SERVER_DISABLED},
    {0x110B, STATUS_SERVER_NOT_DISABLED},
}};

}  // namespace

NTSTATUS CapiInfoToNtStatus(USHORT info) {
  for (const InfoStatus& entry : kInfoStatus) {
    if (entry.info == info) return entry.status;
  }
  // An unlisted info must not pass for success. The result does not tell it from a listed one:
  // 0x1003 finds this same status in the table, while 0x1FFF gets it here.
  return STATUS_UNSUCCESSFUL;
}
