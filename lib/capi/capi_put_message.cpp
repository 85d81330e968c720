// CAPI_PUT_MESSAGE: a copy of the message goes to the device of its
// controller, with the controller number made local to that device and the
// data of a DATA_B3_REQ placed behind the message in the same write.
#include <cstring>

#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi2032.h"
#include "capi_application.h"

namespace capi2032 {
namespace {

constexpr std::size_t kControllerByte = 8;
constexpr BYTE kExternalEquipment = 0x80;
constexpr BYTE kNoSuchController = 0xFF;
// An old message that carries a data block like the CAPI 1.1 DATA_B3_REQ:
// its address at offset 12, its length at offset 10.
constexpr WORD kLegacyDataWord = 0x0018;
constexpr std::size_t kLegacyDataLength = 10;

// Where a message goes. Standard messages count controllers from 1; the
// old messages (subcommand below 0x80) count from 0 and are mapped on the
// same numbering shifted by one. A message naming no mapped controller
// goes to the first device, which refuses it.
HANDLE RouteToController(const ApplicationRecord* record, CapiByteWriter& writer, BYTE controllerByte,
                         BYTE subcommand) {
  const bool countsFromZero = subcommand < CAPI_REQ;
  const DWORD controller = (controllerByte & 0x7F) + (countsFromZero ? 1u : 0u);
  if (controller == 0 || controller > record->controllerCount) {
    writer.Byte(kControllerByte, kNoSuchController);
    return record->controllerCount > 0 ? record->controllers[0].handle : record->devices[0].handle;
  }
  const ControllerMapEntry& entry = record->controllers[controller - 1];
  BYTE local = static_cast<BYTE>((entry.localController + 1) | (controllerByte & kExternalEquipment));
  if (countsFromZero) --local;
  writer.Byte(kControllerByte, local);
  return entry.handle;
}

// The data block of a message that carries one: the Data field and the
// length field of its command word. False for every other message.
bool DataOf(CapiByteReader& message, DWORD& address, WORD& length) {
  const WORD command = message.Word(CAPI_MSG_COMMAND);
  if (command == CAPI_DATA_B3_REQ) {
    length = message.Word(CAPI_DATA_B3_DATA_LENGTH);
  } else if (command == CAPI11_DATA_B3_REQ || command == kLegacyDataWord) {
    length = message.Word(kLegacyDataLength);
  } else {
    return false;
  }
  address = message.Dword(CAPI_DATA_B3_DATA);
  return true;
}

DWORD WriteMessage(HANDLE device, const BYTE* buffer, DWORD length) {
  // Without an event the write still completes on the device handle.
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DWORD written = 0;
  DWORD result = CAPI_NOERROR;
  if (!WriteFile(device, buffer, length, &written, &overlapped)) {
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_HANDLE) {
      result = CAPI_ILLEGAL_APPLICATION;
    } else if (error == ERROR_IO_PENDING) {
      if (!GetOverlappedResult(device, &overlapped, &written, TRUE)) result = CAPI_QUEUE_FULL;
    } else {
      result = MapMessageError(error);
    }
  }
  if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
  return result;
}

}  // namespace

// The write buffer holds 2,072 bytes; a message that would not fit, with
// its data, is refused rather than copied past the end. So is a data block
// that does not lie below 4 GiB, which no 32-bit Data field can reach.
DWORD CAPI_PUT_MESSAGE(DWORD ApplID, LPVOID pCAPIMessage) {
  LibraryLock lock;
  ApplicationRecord* record = FindApplication(ApplID);
  if (record == nullptr) return CAPI_ILLEGAL_APPLICATION;
  const auto* message = static_cast<const BYTE*>(pCAPIMessage);
  const WORD messageLength = static_cast<WORD>(message[0] | message[1] << 8);
  if (messageLength > kWriteBufferSize) return CAPI_ILLEGAL_PARAMETER_CODING;

  auto* buffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kWriteBufferSize));
  std::memcpy(buffer, message, messageLength);
  CapiByteReader reader({buffer, kWriteBufferSize});
  CapiByteWriter writer({buffer, kWriteBufferSize});
  HANDLE device = RouteToController(record, writer, reader.Byte(kControllerByte), reader.Byte(CAPI_MSG_SUBCOMMAND));

  DWORD result = CAPI_NOERROR;
  DWORD writeLength = messageLength;
  DWORD dataAddress = 0;
  WORD dataLength = 0;
  if (DataOf(reader, dataAddress, dataLength)) {
    writeLength += dataLength;
    const bool copied = dataAddress != 0;
    if (writeLength > kWriteBufferSize || (copied && CAPI_DATA_B3_MESSAGE_SIZE + dataLength > kWriteBufferSize) ||
        (copied && static_cast<ULONGLONG>(dataAddress) + dataLength > 0x100000000ull)) {
      result = CAPI_ILLEGAL_PARAMETER_CODING;
    } else if (copied) {
      std::memcpy(buffer + CAPI_DATA_B3_MESSAGE_SIZE, reinterpret_cast<const void*>(ULONG_PTR{dataAddress}),
                  dataLength);
      writer.Dword(CAPI_DATA_B3_DATA, LowAddress(buffer + CAPI_DATA_B3_MESSAGE_SIZE));
    }
  }
  if (result == CAPI_NOERROR) result = WriteMessage(device, buffer, writeLength);
  HeapFree(GetProcessHeap(), 0, buffer);
  return result;
}

}  // namespace capi2032
