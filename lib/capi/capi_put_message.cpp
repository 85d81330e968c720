// CAPI_PUT_MESSAGE: a copy of the message goes to the device of its
// controller, with the controller number made local to that device and the
// data of a DATA_B3_REQ placed behind the message in the same write.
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

// Where a message that carries a data block keeps the block's length (a
// u16); 0 for every other message. Its address is the Data field.
std::size_t DataLengthField(WORD command) {
  if (command == CAPI_DATA_B3_REQ) return CAPI_DATA_B3_DATA_LENGTH;
  if (command == CAPI11_DATA_B3_REQ || command == kLegacyDataWord) return kLegacyDataLength;
  return 0;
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
// that does not lie below 4 GiB, which no 32-bit Data field can reach, and
// one whose address or length the message does not hold whole.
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
  if (const std::size_t lengthField = DataLengthField(reader.Word(CAPI_MSG_COMMAND)); lengthField != 0) {
    // The rest of the buffer is zeros, not the program's: an address or a
    // length cut off by the message's end is refused.
    const bool fieldsInside = messageLength >= std::max(lengthField + 2, CAPI_DATA_B3_DATA + 4);
    const DWORD dataAddress = reader.Dword(CAPI_DATA_B3_DATA);
    const WORD dataLength = reader.Word(lengthField);
    const bool copied = dataAddress != 0;
    // A copied block sits at offset 22 even behind a shorter message, so
    // the write reaches its end.
    if (copied) writeLength = std::max<DWORD>(writeLength, CAPI_DATA_B3_MESSAGE_SIZE);
    writeLength += dataLength;
    if (!fieldsInside || writeLength > kWriteBufferSize ||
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
