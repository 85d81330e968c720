/*
 * Turns a driver text into an error-log entry and, if wanted, a pop-up, and copies wide registry
 * texts into 8-bit buffers. ReportDriverError widens the text once and hands it to both outputs,
 * which are independent: a log entry that cannot be had does not hold back the pop-up. The copying
 * functions keep the low byte of a character and cut at the buffer's size with room for the zero.
 */
#include "error_report.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "driver_settings.h"
#include "nt/io.h"
#include "nt/ps.h"

namespace {

constexpr ULONG kUniqueErrorValue = 0x11111111;
constexpr ULONG kSequenceNumber = 0x33333333;
constexpr ULONG kIoControlCode = 0x44444444;
constexpr LONGLONG kDeviceOffset = 0x5555555555555555LL;

constexpr std::u16string_view kPopUpPrefix = u"Ondrick: ";
constexpr std::size_t kPopUpCharacters = 200;

void WriteLogEntry(PVOID ioObject, const WCHAR* text, std::size_t characters) {
  const std::size_t textBytes = (characters + 1) * sizeof(WCHAR);
  const std::size_t entrySize = sizeof(IO_ERROR_LOG_PACKET) + textBytes;
  // Has to come before the cast to UCHAR, which would wrap a larger size to a small one and let
  // the copy run past the entry.
  if (entrySize > ERROR_LOG_MAXIMUM_SIZE) return;  // the system would give none either
  auto entry = static_cast<PIO_ERROR_LOG_PACKET>(IoAllocateErrorLogEntry(ioObject, static_cast<UCHAR>(entrySize)));
  if (entry == nullptr) return;
  entry->MajorFunctionCode = 0;
  entry->RetryCount = 0;
  entry->DumpDataSize = 0;
  entry->NumberOfStrings = 1;
  entry->StringOffset = sizeof(IO_ERROR_LOG_PACKET);
  entry->EventCategory = 0;
  entry->ErrorCode = IO_ERR_DRIVER_ERROR;
  entry->UniqueErrorValue = kUniqueErrorValue;
  entry->FinalStatus = STATUS_UNSUCCESSFUL;
  entry->SequenceNumber = kSequenceNumber;
  entry->IoControlCode = kIoControlCode;
  entry->DeviceOffset.QuadPart = kDeviceOffset;
  std::memcpy(reinterpret_cast<PUCHAR>(entry) + entry->StringOffset, text, textBytes);
  IoWriteErrorLogEntry(entry);
}

void RaisePopUp(const WCHAR* text, std::size_t characters) {
  std::array<WCHAR, kPopUpCharacters> popUp{};
  std::size_t length = kPopUpPrefix.copy(popUp.data(), popUp.size());
  for (std::size_t i = 0; i < characters && length < popUp.size(); ++i) popUp[length++] = text[i];
  UNICODE_STRING string;
  string.Buffer = popUp.data();
  // A counted string in bytes, without a zero: 9 prefix characters and the 17 of "Resource
  // conflict" give 52.
  string.Length = static_cast<USHORT>(length * sizeof(WCHAR));
  string.MaximumLength = string.Length;
  IoRaiseInformationalHardError(STATUS_FATAL_APP_EXIT, &string, PsGetCurrentThread());
}

}  // namespace

ULONG ReportDriverError(PVOID ioObject, const char* text, ULONG popUp) {
  // The texts are the driver's own, so the pop-up's bound covers them all.
  std::array<WCHAR, kPopUpCharacters> wide{};
  std::size_t characters = 0;
  // Stops at 199 characters, so the last element keeps its zero, which WriteLogEntry copies along
  // with the text.
  while (text[characters] != '\0' && characters + 1 < wide.size()) {
    // Through UCHAR, so that a character above 0x7F is not sign-extended.
    wide[characters] = static_cast<UCHAR>(text[characters]);
    ++characters;
  }
  WriteLogEntry(ioObject, wide.data(), characters);
  if (popUp != 0 && driverSettings.SilentOperation == 0) RaisePopUp(wide.data(), characters);
  return 0;
}

bool InitUnicodeBuffer(char* buffer, ULONG size, PCUNICODE_STRING string) {
  if (buffer == nullptr || string == nullptr || size == 0) return false;
  ULONG count = 0;
  if (string->Buffer != nullptr) {
    const ULONG characters = string->Length / sizeof(WCHAR);
    while (count < characters && count + 1 < size) {
      buffer[count] = static_cast<char>(string->Buffer[count] & 0xFF);
      ++count;
    }
  }
  buffer[count] = '\0';
  return count != 0;
}

PCWSTR CopyWideEntry(char* buffer, ULONG size, PCWSTR text) {
  if (text == nullptr) return nullptr;
  ULONG written = 0;
  for (; *text != 0; ++text) {
    // The walk goes on when the buffer is full, so the result lies behind the whole entry and not
    // at the cut.
    if (written + 1 < size) buffer[written++] = static_cast<char>(*text & 0xFF);
  }
  if (size != 0) buffer[written] = '\0';
  return text + 1;
}
