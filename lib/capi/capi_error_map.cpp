// What a failed device call's system error means to a CAPI application.
// The driver answers CAPI info values as NT statuses; the platform turns
// those into the system errors below (STATUS_INSUFFICIENT_RESOURCES into 8,
// STATUS_DEVICE_BUSY, a warning, into 170), and the two classes of info
// come back from them.
#include <array>

#include "capi/capi_info.h"
#include "capi_application.h"

namespace capi2032 {
namespace {

struct ErrorInfo {
  DWORD error;
  WORD registerInfo;
  WORD messageInfo;
};

constexpr std::array kErrorInfos{
    ErrorInfo{ERROR_INVALID_FUNCTION, CAPI_ILLEGAL_COMMAND, CAPI_ILLEGAL_COMMAND},
    ErrorInfo{ERROR_INVALID_HANDLE, CAPI_ILLEGAL_APPLICATION, CAPI_ILLEGAL_APPLICATION},
    ErrorInfo{ERROR_NOT_ENOUGH_MEMORY, CAPI_REGISTER_OS_RESOURCE, CAPI_MESSAGE_OS_RESOURCE},
    ErrorInfo{ERROR_NOT_SUPPORTED, CAPI_REGISTER_LOGICAL_CONNECTIONS, CAPI_REGISTER_LOGICAL_CONNECTIONS},
    ErrorInfo{ERROR_NETWORK_BUSY, CAPI_REGISTER_BUSY, CAPI_REGISTER_BUSY},
    ErrorInfo{ERROR_TOO_MANY_CMDS, CAPI_QUEUE_FULL, CAPI_QUEUE_FULL},
    ErrorInfo{ERROR_TOO_MANY_SESS, CAPI_REGISTER_TOO_MANY_APPLICATIONS, CAPI_REGISTER_TOO_MANY_APPLICATIONS},
    ErrorInfo{ERROR_INVALID_PARAMETER, CAPI_REGISTER_LOGICAL_BLOCK_SIZE, CAPI_UNKNOWN_NOTIFICATION},
    ErrorInfo{ERROR_INSUFFICIENT_BUFFER, CAPI_REGISTER_MESSAGE_BUFFER_SIZE, CAPI_REGISTER_MESSAGE_BUFFER_SIZE},
    ErrorInfo{ERROR_BUSY, CAPI_MESSAGE_BUSY, CAPI_MESSAGE_BUSY},
    ErrorInfo{ERROR_IO_DEVICE, CAPI_QUEUE_OVERFLOW, CAPI_QUEUE_OVERFLOW},
    ErrorInfo{ERROR_SERVER_DISABLED, CAPI_REGISTER_NO_EXTERNAL, CAPI_MESSAGE_NO_EXTERNAL},
    ErrorInfo{ERROR_SERVER_NOT_DISABLED, CAPI_REGISTER_ONLY_EXTERNAL, CAPI_MESSAGE_ONLY_EXTERNAL},
};

// An error the table does not know.
constexpr WORD kUnknownErrorInfo = 0x1000;

const ErrorInfo* Find(DWORD error) {
  for (const ErrorInfo& row : kErrorInfos) {
    if (row.error == error) return &row;
  }
  return nullptr;
}

}  // namespace

WORD MapRegisterError(DWORD error) {
  const ErrorInfo* row = Find(error);
  return row != nullptr ? row->registerInfo : kUnknownErrorInfo;
}

WORD MapMessageError(DWORD error) {
  const ErrorInfo* row = Find(error);
  return row != nullptr ? row->messageInfo : kUnknownErrorInfo;
}

}  // namespace capi2032
