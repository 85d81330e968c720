// The information records of ZwQueryValueKey, ZwEnumerateKey and
// ZwEnumerateValueKey, written into the caller's buffer as far as it reaches.
#include <cstring>
#include <span>

#include "key_object.h"
#include "nt/irql.h"
#include "ntctl/fatal.h"
#include "ntctl/machine_registry.h"

namespace {

// The caller's buffer. Fixed fields are written only after the caller has
// checked that the fixed part fits; variable parts are clipped at the end.
class InformationWriter {
 public:
  InformationWriter(PVOID buffer, ULONG length) : buffer_(static_cast<UCHAR*>(buffer)), length_(length) {}

  void PutUlong(std::size_t offset, ULONG value) { PutFixed(offset, &value, sizeof value); }
  void PutLongLong(std::size_t offset, LONGLONG value) { PutFixed(offset, &value, sizeof value); }

  // Copies what fits; true when all of it did.
  bool PutClipped(std::size_t offset, std::span<const UCHAR> bytes) {
    // An offset at or past the end leaves no room, and testing for it first keeps the unsigned
    // subtraction from wrapping. It happens when the name fits but the aligned data start does
    // not: with a length of 42, a data offset of 44 gives room 0.
    const std::size_t room = offset < length_ ? length_ - offset : 0;
    const std::size_t count = bytes.size() < room ? bytes.size() : room;
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (count != 0) std::memcpy(buffer_ + offset, bytes.data(), count);
    return count == bytes.size();
  }

 private:
  // Copies bytewise, so the caller's buffer needs no particular alignment. The check covers the
  // whole field, not only its first byte.
  void PutFixed(std::size_t offset, const void* value, std::size_t size) {
    NT_ASSERT_MSG(offset + size <= length_, "registry record field at %zu past the caller's %u bytes", offset,
                  static_cast<unsigned>(length_));
    std::memcpy(buffer_ + offset, value, size);
  }

  UCHAR* buffer_;
  ULONG length_;
};

// Views the characters as bytes without copying, so the text must outlive the span. No terminating
// NUL is counted: "DebugOutput" has 11 characters and gives 22 bytes.
std::span<const UCHAR> BytesOf(std::u16string_view text) {
  return {reinterpret_cast<const UCHAR*>(text.data()), text.size() * sizeof(WCHAR)};
}

// Rounds up to the next multiple of 4 by adding 3 and clearing the low two bits: 42 becomes 45,
// then 44, while 44 stays 44.
ULONG AlignUlong(std::size_t offset) { return static_cast<ULONG>((offset + sizeof(ULONG) - 1) & ~(sizeof(ULONG) - 1)); }

// The result length is stored before the buffer length is tested, so a caller told that the buffer
// is too small still learns the size to allocate. For 5 bytes of data it is 12 + 5 = 17.
NTSTATUS WriteValuePartial(const registry::Value& value, PVOID buffer, ULONG length, PULONG resultLength) {
  using Record = KEY_VALUE_PARTIAL_INFORMATION;
  // The fixed part ends where Data begins. The size of the record would be too large a bound,
  // since it also counts the Data member itself.
  constexpr ULONG fixed = FIELD_OFFSET(Record, Data);
  *resultLength = fixed + static_cast<ULONG>(value.data.size());
  if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
  InformationWriter writer(buffer, length);
  writer.PutUlong(FIELD_OFFSET(Record, TitleIndex), 0);
  writer.PutUlong(FIELD_OFFSET(Record, Type), value.type);
  writer.PutUlong(FIELD_OFFSET(Record, DataLength), static_cast<ULONG>(value.data.size()));
  // DataLength already holds the full size, so after an overflow it can exceed the number of data
  // bytes that were copied.
  return writer.PutClipped(fixed, value.data) ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW;
}

// Lays the record out as fixed part, name, padding up to a multiple of 4, then data. A 22-byte
// name and 5 bytes of data give 20 + 22 = 42, data at 44 and a result length of 49. Padding bytes
// are left as the caller had them.
NTSTATUS WriteValueFull(const registry::Value& value, PVOID buffer, ULONG length, PULONG resultLength) {
  using Record = KEY_VALUE_FULL_INFORMATION;
  constexpr ULONG fixed = FIELD_OFFSET(Record, Name);
  const std::span<const UCHAR> name = BytesOf(value.name);
  const ULONG dataOffset = AlignUlong(fixed + name.size());
  *resultLength = dataOffset + static_cast<ULONG>(value.data.size());
  if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
  InformationWriter writer(buffer, length);
  writer.PutUlong(FIELD_OFFSET(Record, TitleIndex), 0);
  writer.PutUlong(FIELD_OFFSET(Record, Type), value.type);
  writer.PutUlong(FIELD_OFFSET(Record, DataLength), static_cast<ULONG>(value.data.size()));
  writer.PutUlong(FIELD_OFFSET(Record, NameLength), static_cast<ULONG>(name.size()));
  // Without the whole name there is no place for the data to start.
  if (!writer.PutClipped(fixed, name)) {
    // The clipped part of the name stays in the buffer, and NameLength and the result length still
    // give the full sizes. With a length of 31, 11 of 22 name bytes are copied.
    writer.PutUlong(FIELD_OFFSET(Record, DataOffset), 0xFFFFFFFF);
    return STATUS_BUFFER_OVERFLOW;
  }
  // Set as soon as the whole name fits, even if the data is then clipped: a length of 46 with the
  // data at 44 delivers two bytes of it.
  writer.PutUlong(FIELD_OFFSET(Record, DataOffset), dataOffset);
  return writer.PutClipped(dataOffset, value.data) ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW;
}

// Shared by the query and the enumeration of values, which differ only in how they find the value.
// The caller's name is used for the failure message alone.
NTSTATUS WriteValue(KEY_VALUE_INFORMATION_CLASS informationClass, const registry::Value& value, PVOID buffer,
                    ULONG length, PULONG resultLength, const char* caller) {
  switch (informationClass) {
    case KeyValuePartialInformation:
      return WriteValuePartial(value, buffer, length, resultLength);
    case KeyValueFullInformation:
      return WriteValueFull(value, buffer, length, resultLength);
    default:
      // No return follows, so this path relies on Fatal not coming back.
      ntctl::Fatal("%s: value information class %d is not in the stand-in", caller, informationClass);
  }
}

// Follows the same rules as the value records: needed size first, nothing written below the fixed
// part, then as much of the name as fits. NameLength is in bytes, so "Alpha" counts 10.
NTSTATUS WriteKeyBasic(std::u16string_view keyName, PVOID buffer, ULONG length, PULONG resultLength) {
  using Record = KEY_BASIC_INFORMATION;
  constexpr ULONG fixed = FIELD_OFFSET(Record, Name);
  const std::span<const UCHAR> name = BytesOf(keyName);
  *resultLength = fixed + static_cast<ULONG>(name.size());
  if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
  InformationWriter writer(buffer, length);
  // The registry hands over only a name here, so the time is reported as zero.
  writer.PutLongLong(FIELD_OFFSET(Record, LastWriteTime), 0);
  writer.PutUlong(FIELD_OFFSET(Record, TitleIndex), 0);
  writer.PutUlong(FIELD_OFFSET(Record, NameLength), static_cast<ULONG>(name.size()));
  return writer.PutClipped(fixed, name) ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW;
}

// Runs first in the three entry points, before the handle is looked at. A null buffer is allowed
// with length 0, which lets a caller ask for the needed size alone: the writers then return before
// touching the buffer.
void CheckCall(PULONG resultLength, PVOID buffer, ULONG length, const char* caller) {
  KiCheckIrqlAtMost(APC_LEVEL, caller);
  NT_ASSERT_MSG(resultLength != nullptr, "%s without a place for the result length", caller);
  NT_ASSERT_MSG(buffer != nullptr || length == 0, "%s with %u bytes at NULL", caller, static_cast<unsigned>(length));
}

}  // namespace

// If the handle or the value cannot be resolved, the status is returned at once and neither the
// buffer nor ResultLength is written. The information class is examined last, so an unsupported
// one stops the call only when the value exists.
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                         ULONG Length, PULONG ResultLength) {
  CheckCall(ResultLength, KeyValueInformation, Length, "ZwQueryValueKey");
  registry::KeyHandle key;
  if (NTSTATUS status = CmpKeyFromHandle(KeyHandle, key); !NT_SUCCESS(status)) return status;
  registry::Value value;
  if (registry::Result result = ntctl::MachineRegistry().QueryValue(key, CmpNameOf(ValueName), value);
      result != registry::Result::Ok) {
    return CmpStatusFromResult(result);
  }
  return WriteValue(KeyValueInformationClass, value, KeyValueInformation, Length, ResultLength, "ZwQueryValueKey");
}

NTSTATUS ZwEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass,
                        PVOID KeyInformation, ULONG Length, PULONG ResultLength) {
  CheckCall(ResultLength, KeyInformation, Length, "ZwEnumerateKey");
  // Checked before the handle is resolved, because WriteKeyBasic is the one key record there is
  // and takes no class to choose by.
  NT_ASSERT_MSG(KeyInformationClass == KeyBasicInformation,
                "ZwEnumerateKey: key information class %d is not in the stand-in", KeyInformationClass);
  registry::KeyHandle key;
  if (NTSTATUS status = CmpKeyFromHandle(KeyHandle, key); !NT_SUCCESS(status)) return status;
  std::u16string name;
  // The index is passed straight to the registry, and no position is kept here between calls. A
  // caller counts up from 0 until the status says there are no more entries.
  if (registry::Result result = ntctl::MachineRegistry().EnumerateKey(key, Index, name);
      result != registry::Result::Ok) {
    return CmpStatusFromResult(result);
  }
  return WriteKeyBasic(name, KeyInformation, Length, ResultLength);
}

// Finds the value by index instead of by name and then shares WriteValue with ZwQueryValueKey, so
// both give the same record for the same value.
NTSTATUS ZwEnumerateValueKey(HANDLE KeyHandle, ULONG Index, KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                             PVOID KeyValueInformation, ULONG Length, PULONG ResultLength) {
  CheckCall(ResultLength, KeyValueInformation, Length, "ZwEnumerateValueKey");
  registry::KeyHandle key;
  if (NTSTATUS status = CmpKeyFromHandle(KeyHandle, key); !NT_SUCCESS(status)) return status;
  registry::Value value;
  if (registry::Result result = ntctl::MachineRegistry().EnumerateValue(key, Index, value);
      result != registry::Result::Ok) {
    return CmpStatusFromResult(result);
  }
  return WriteValue(KeyValueInformationClass, value, KeyValueInformation, Length, ResultLength,
                    "ZwEnumerateValueKey");
}
