// The error log and informational hard errors, captured for tests.
#include "ntctl/error_log.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "io_manager.h"
#include "nt/irql.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"

// The packet's byte layout is fixed; drivers fill it by offset.
static_assert(offsetof(IO_ERROR_LOG_PACKET, MajorFunctionCode) == 0);
static_assert(offsetof(IO_ERROR_LOG_PACKET, RetryCount) == 1);
static_assert(offsetof(IO_ERROR_LOG_PACKET, DumpDataSize) == 2);
static_assert(offsetof(IO_ERROR_LOG_PACKET, NumberOfStrings) == 4);
static_assert(offsetof(IO_ERROR_LOG_PACKET, StringOffset) == 6);
static_assert(offsetof(IO_ERROR_LOG_PACKET, EventCategory) == 8);
static_assert(offsetof(IO_ERROR_LOG_PACKET, ErrorCode) == 12);
static_assert(offsetof(IO_ERROR_LOG_PACKET, UniqueErrorValue) == 16);
static_assert(offsetof(IO_ERROR_LOG_PACKET, FinalStatus) == 20);
static_assert(offsetof(IO_ERROR_LOG_PACKET, SequenceNumber) == 24);
static_assert(offsetof(IO_ERROR_LOG_PACKET, IoControlCode) == 28);
static_assert(offsetof(IO_ERROR_LOG_PACKET, DeviceOffset) == 32);
static_assert(offsetof(IO_ERROR_LOG_PACKET, DumpData) == 40);
// DumpData is one ULONG at 40 and ends at 44; alignment to 8 bytes pads the size to 48. Size
// checks must therefore count from the offset of DumpData and not from sizeof.
static_assert(sizeof(IO_ERROR_LOG_PACKET) == 48);

namespace {

// What the packet itself does not record: whose entry it is and how many bytes were allocated, the
// bound for every later read.
struct PendingEntry {
  PDRIVER_OBJECT driver;
  UCHAR size;
};

// Guards the three containers below.
std::mutex logLock;
// Entries given out but not yet written, keyed by packet address.
std::unordered_map<PVOID, PendingEntry> allocated;
std::vector<ntctl::ErrorLogRecord> errorLog;
std::vector<ntctl::HardErrorRecord> hardErrors;

// Driver and device objects both begin with a CSHORT type, so it can be read before knowing which
// of the two this is.
PDRIVER_OBJECT DriverOf(PVOID ioObject) {
  auto type = static_cast<const CSHORT*>(ioObject);
  if (*type == IO_TYPE_DRIVER) return static_cast<PDRIVER_OBJECT>(ioObject);
  NT_ASSERT_MSG(*type == IO_TYPE_DEVICE, "IoAllocateErrorLogEntry for %p, which is no driver or device object",
                ioObject);
  return static_cast<PDEVICE_OBJECT>(ioObject)->DriverObject;
}

// Reads the packet's NUL-terminated UTF-16 strings, each within the entry.
std::vector<std::u16string> ReadStrings(const UCHAR* entry, SIZE_T size, const IO_ERROR_LOG_PACKET& packet) {
  std::vector<std::u16string> strings;
  SIZE_T at = packet.StringOffset;
  for (USHORT i = 0; i < packet.NumberOfStrings; ++i) {
    std::u16string text;
    for (;;) {
      // Tested before each read. With a 52-byte entry and a string at 48, the units at 48 and 50
      // are read, and the next would need bytes up to 54, so it stops.
      NT_ASSERT_MSG(at + sizeof(WCHAR) <= size,
                    "error log entry: string %u runs past the end of the %zu-byte entry", i, size);
      WCHAR c;
      // Copied bytewise because the driver chooses StringOffset, which may be odd.
      std::memcpy(&c, entry + at, sizeof c);
      at += sizeof(WCHAR);
      // The terminator has been consumed by now, so the next string starts directly after it.
      if (c == 0) break;
      text += c;
    }
    strings.push_back(std::move(text));
  }
  return strings;
}

}  // namespace

PVOID IoAllocateErrorLogEntry(PVOID IoObject, UCHAR EntrySize) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "IoAllocateErrorLogEntry");
  PDRIVER_OBJECT driver = DriverOf(IoObject);
  // An oversized request returns before IopShouldFail is consulted, so it does not use up an
  // injected failure.
  if (EntrySize > ERROR_LOG_MAXIMUM_SIZE || IopShouldFail(ntctl::IoFault::AllocateErrorLogEntry)) return nullptr;
  // The smallest entry is 48 - 4 = 44 bytes: the 40 fixed bytes and the padding, without room
  // counted for DumpData beyond that.
  NT_ASSERT_MSG(EntrySize >= sizeof(IO_ERROR_LOG_PACKET) - sizeof(ULONG),
                "IoAllocateErrorLogEntry of %u bytes, smaller than the packet header", EntrySize);
  PVOID entry = ExAllocatePoolWithTag(NonPagedPool, EntrySize, kErrorLogTag);
  if (entry == nullptr) return nullptr;
  // Fields the driver leaves alone read as zero, so an untouched packet logs no dump data and no
  // strings.
  RtlZeroMemory(entry, EntrySize);
  std::lock_guard guard(logLock);
  allocated[entry] = {driver, EntrySize};
  return entry;
}

void IoWriteErrorLogEntry(PVOID ElEntry) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "IoWriteErrorLogEntry");
  PendingEntry pending;
  {
    std::lock_guard guard(logLock);
    auto found = allocated.find(ElEntry);
    NT_ASSERT_MSG(found != allocated.end(), "IoWriteErrorLogEntry on %p, which IoAllocateErrorLogEntry did not give",
                  ElEntry);
    pending = found->second;
    // Lookup and removal share one lock, so two writers of the same packet cannot both take it.
    allocated.erase(found);
  }
  auto bytes = static_cast<const UCHAR*>(ElEntry);
  IO_ERROR_LOG_PACKET packet;
  // Copies only the 40 bytes before DumpData; the whole 48-byte structure would overrun a 44-byte
  // entry.
  std::memcpy(&packet, bytes, offsetof(IO_ERROR_LOG_PACKET, DumpData));
  // Must hold before the dump is copied: a 44-byte entry takes at most 4 bytes of dump data.
  NT_ASSERT_MSG(offsetof(IO_ERROR_LOG_PACKET, DumpData) + packet.DumpDataSize <= pending.size,
                "error log entry: %u bytes of dump data do not fit the %u-byte entry", packet.DumpDataSize,
                pending.size);
  ntctl::ErrorLogRecord record;
  // Copied, so the record stays valid after the driver is unloaded. The driver object itself must
  // still exist at this point.
  record.DriverName.assign(pending.driver->DriverName.Buffer, pending.driver->DriverName.Length / sizeof(WCHAR));
  record.MajorFunctionCode = packet.MajorFunctionCode;
  record.RetryCount = packet.RetryCount;
  record.EventCategory = packet.EventCategory;
  record.ErrorCode = packet.ErrorCode;
  record.UniqueErrorValue = packet.UniqueErrorValue;
  record.FinalStatus = packet.FinalStatus;
  record.SequenceNumber = packet.SequenceNumber;
  record.IoControlCode = packet.IoControlCode;
  record.DeviceOffset = packet.DeviceOffset.QuadPart;
  const UCHAR* dump = bytes + offsetof(IO_ERROR_LOG_PACKET, DumpData);
  record.DumpData.assign(dump, dump + packet.DumpDataSize);
  record.Strings = ReadStrings(bytes, pending.size, packet);
  // Everything needed has been copied into the record by now; ReadStrings reads the packet
  // directly and so has to come first.
  ExFreePoolWithTag(ElEntry, kErrorLogTag);
  // The lock is taken again only for the append, so records are ordered by when their writes
  // finish.
  std::lock_guard guard(logLock);
  errorLog.push_back(std::move(record));
}

BOOLEAN IoRaiseInformationalHardError(NTSTATUS ErrorStatus, PUNICODE_STRING String, PETHREAD Thread) {
  ntctl::HardErrorRecord record{ErrorStatus, {}, Thread};
  // A null string or null buffer leaves Text empty; Length is in bytes, hence the division.
  if (String != nullptr && String->Buffer != nullptr) record.Text.assign(String->Buffer, String->Length / sizeof(WCHAR));
  std::lock_guard guard(logLock);
  hardErrors.push_back(std::move(record));
  return TRUE;
}

namespace ntctl {

// Returns a copy, so the caller can walk it while drivers go on logging.
std::vector<ErrorLogRecord> ErrorLogEntries() {
  std::lock_guard guard(logLock);
  return errorLog;
}

// Packets allocated but not yet written are kept, and can still be written afterwards.
void ClearErrorLog() {
  std::lock_guard guard(logLock);
  errorLog.clear();
}

std::vector<HardErrorRecord> HardErrors() {
  std::lock_guard guard(logLock);
  return hardErrors;
}

void ClearHardErrors() {
  std::lock_guard guard(logLock);
  hardErrors.clear();
}

}  // namespace ntctl
