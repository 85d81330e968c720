// Receiving: the next message of any device, handed out in place in that
// device's read buffer with the controller numbers made global.
#include <algorithm>
#include <cstring>

#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi2032.h"
#include "capi_application.h"

namespace capi2032 {
namespace {

constexpr std::size_t kControllerByte = 8;
constexpr std::size_t kSecondControllerByte = 10;

// The old messages that name a controller a second time, at offset 10.
constexpr WORD kSecondControllerWords[] = {0x0182, 0x0185, 0x0202, 0x0210, 0x0211, 0x0282};

bool HasSecondController(WORD command) {
  for (WORD word : kSecondControllerWords) {
    if (word == command) return true;
  }
  return false;
}

// Collects the completed read of the first device with a message and
// leaves the message in its buffer; the caller holds the lock.
DWORD CollectMessage(DWORD applId, ApplicationRecord* record, BYTE** message, DWORD* length) {
  StartPendingReads(record);
  const DWORD index = SignalledDevice(record);
  if (index == record->deviceCount) return CAPI_QUEUE_EMPTY;
  DeviceEntry& entry = record->devices[index];
  entry.readNeeded = 0;
  entry.readPending = 0;
  DWORD bytes = 0;
  const BOOL read = GetOverlappedResult(entry.handle, &entry.overlapped, &bytes, FALSE);
  // The next call that starts reads reuses the buffer.
  entry.readNeeded = 1;
  if (!read) return MapMessageError(GetLastError());
  if (bytes == 0) return CAPI_MESSAGE_OS_RESOURCE;

  CapiByteReader reader({entry.readBuffer, kReadBufferSize});
  CapiByteWriter writer({entry.readBuffer, kReadBufferSize});
  writer.Word(CAPI_MSG_APPL_ID, static_cast<WORD>(applId));
  writer.Byte(kControllerByte, static_cast<BYTE>(reader.Byte(kControllerByte) + entry.firstController));
  if (HasSecondController(reader.Word(CAPI_MSG_COMMAND))) {
    writer.Byte(kSecondControllerByte, static_cast<BYTE>(reader.Byte(kSecondControllerByte) + entry.firstController));
  }
  *message = entry.readBuffer;
  *length = bytes;
  return CAPI_NOERROR;
}

}  // namespace

DWORD CAPI_GET_MESSAGE(DWORD ApplID, LPVOID* ppCAPIMessage) {
  LibraryLock lock;
  *ppCAPIMessage = nullptr;
  ApplicationRecord* record = FindApplication(ApplID);
  if (record == nullptr) return CAPI_ILLEGAL_APPLICATION;
  BYTE* message = nullptr;
  DWORD length = 0;
  const DWORD result = CollectMessage(ApplID, record, &message, &length);
  if (result == CAPI_NOERROR) *ppCAPIMessage = message;
  return result;
}

// The data of a DATA_B3_IND lie behind the message in the read buffer,
// where the driver's Data field points; they are copied from there, within
// what the read delivered.
DWORD CAPI_GET_MESSAGE_COPY(DWORD ApplID, LPVOID pMessage, LPVOID pData) {
  LibraryLock lock;
  ApplicationRecord* record = FindApplication(ApplID);
  if (record == nullptr) return CAPI_ILLEGAL_APPLICATION;
  BYTE* message = nullptr;
  DWORD length = 0;
  const DWORD result = CollectMessage(ApplID, record, &message, &length);
  if (result != CAPI_NOERROR) return result;
  CapiByteReader reader({message, length});
  const DWORD messageLength = std::min<DWORD>(reader.Word(CAPI_MSG_LENGTH), length);
  std::memcpy(pMessage, message, messageLength);
  if (reader.Word(CAPI_MSG_COMMAND) == CAPI_DATA_B3_IND && length > CAPI_DATA_B3_MESSAGE_SIZE) {
    const DWORD dataLength =
        std::min<DWORD>(reader.Word(CAPI_DATA_B3_DATA_LENGTH), length - CAPI_DATA_B3_MESSAGE_SIZE);
    std::memcpy(pData, message + CAPI_DATA_B3_MESSAGE_SIZE, dataLength);
  }
  return CAPI_NOERROR;
}

// Reports a waiting message and leaves it for CAPI_GET_MESSAGE.
DWORD CAPI_CHECK_MESSAGE_PENDING(DWORD ApplID) {
  LibraryLock lock;
  ApplicationRecord* record = FindApplication(ApplID);
  if (record == nullptr) return CAPI_ILLEGAL_APPLICATION;
  StartPendingReads(record);
  return SignalledDevice(record) < record->deviceCount ? CAPI_NOERROR : CAPI_QUEUE_EMPTY;
}

// The one call that waits outside the lock. A release by another thread
// during the wait frees the record, so it is looked up again afterwards.
DWORD CAPI_WAIT_FOR_SIGNAL(DWORD ApplID) {
  HANDLE events[kMaxDevices];
  DWORD count = 0;
  {
    LibraryLock lock;
    ApplicationRecord* record = FindApplication(ApplID);
    if (record == nullptr) return CAPI_ILLEGAL_APPLICATION;
    StartPendingReads(record);
    count = record->deviceCount;
    for (DWORD i = 0; i < count; ++i) events[i] = record->events[i];
  }
  const DWORD signalled = WaitForMultipleObjects(count, events, FALSE, INFINITE);
  LibraryLock lock;
  ApplicationRecord* record = FindApplication(ApplID);
  if (record == nullptr) return CAPI_ILLEGAL_APPLICATION;
  const DWORD index = signalled - WAIT_OBJECT_0;
  if (index >= record->deviceCount || record->events[index] != events[index]) return CAPI_MESSAGE_OS_RESOURCE;
  // The following CAPI_GET_MESSAGE collects the completed read.
  record->devices[index].readNeeded = 0;
  record->devices[index].readPending = 0;
  return CAPI_NOERROR;
}

}  // namespace capi2032
