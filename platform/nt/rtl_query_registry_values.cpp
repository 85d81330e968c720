/*
 * Answers a table of registry queries against the machine registry. The call opens one top key,
 * then walks the entries in order; a SUBKEY entry changes the key that later entries read from.
 * Each value, or its default when it is missing, goes either straight into the caller's variable
 * or to the entry's routine. Tables that break the usage rules stop the program, while missing
 * keys, wrong types and failing routines come back as a status. The first failing status ends the
 * walk, and results already delivered stay in place.
 */
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "key_object.h"
#include "nt/ex.h"
#include "nt/irql.h"
#include "nt/rtl_registry.h"
#include "ntctl/fatal.h"
#include "ntctl/machine_registry.h"
#include "rtl_string_pool.h"

namespace {

// A flag outside this mask stops the program instead of being ignored.
constexpr ULONG kKnownFlags =
    RTL_QUERY_REGISTRY_SUBKEY | RTL_QUERY_REGISTRY_REQUIRED | RTL_QUERY_REGISTRY_NOEXPAND | RTL_QUERY_REGISTRY_DIRECT;

struct RelativeRoot {
  ULONG relativeTo;
  std::u16string_view path;
};

constexpr RelativeRoot kRelativeRoots[] = {
    {RTL_REGISTRY_SERVICES, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services"},
    {RTL_REGISTRY_CONTROL, u"\\Registry\\Machine\\System\\CurrentControlSet\\Control"},
    {RTL_REGISTRY_WINDOWS_NT, u"\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion"},
    {RTL_REGISTRY_DEVICEMAP, u"\\Registry\\Machine\\Hardware\\DeviceMap"},
};

// The absolute path a call names.
std::u16string KeyPath(ULONG relativeTo, std::u16string_view path) {
  // A leading backslash makes the path absolute whatever root the caller named.
  if (relativeTo == RTL_REGISTRY_ABSOLUTE || (!path.empty() && path.front() == u'\\')) return std::u16string(path);
  std::u16string full;
  if (relativeTo == RTL_REGISTRY_USER) {
    full = u"\\Registry\\User\\" + ntctl::MachineRegistry().Settings().currentUser;
  } else {
    for (const RelativeRoot& root : kRelativeRoots) {
      if (root.relativeTo == relativeTo) full = root.path;
    }
  }
  // An empty path names the root key itself, so no trailing backslash is added.
  if (!path.empty()) full.append(u"\\").append(path);
  return full;
}

bool IsString(ULONG type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Strings reach the caller with their NUL even when stored without one; an
// odd last byte is not a character and goes.
std::u16string TerminatedText(std::span<const UCHAR> bytes) {
  // Integer division drops the odd byte: 5 bytes give 2 characters.
  std::u16string text(bytes.size() / sizeof(WCHAR), u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(WCHAR));
  if (text.empty() || text.back() != u'\0') text.push_back(u'\0');
  return text;
}

// A default's length when the entry leaves it 0: up to the NUL, or for a
// multi-string up to the empty string that ends it.
ULONG DefaultLength(const RTL_QUERY_REGISTRY_TABLE& entry) {
  // An explicit length is taken as given, and only string types have a terminator to measure by.
  if (entry.DefaultLength != 0 || entry.DefaultData == nullptr || !IsString(entry.DefaultType)) {
    return entry.DefaultLength;
  }
  const auto* text = static_cast<const WCHAR*>(entry.DefaultData);
  if (entry.DefaultType != REG_MULTI_SZ) {
    return static_cast<ULONG>((std::char_traits<WCHAR>::length(text) + 1) * sizeof(WCHAR));
  }
  // For "Ctrl1\0Ctrl2\0\0" units goes 0, 6, 12 and stops at the empty string; counting its NUL
  // gives 13 units, or 26 bytes.
  std::size_t units = 0;
  while (text[units] != u'\0') units += std::char_traits<WCHAR>::length(text + units) + 1;
  return static_cast<ULONG>((units + 1) * sizeof(WCHAR));
}

bool SameTargetType(ULONG declared, ULONG type) {
  // REG_EXPAND_SZ and REG_SZ fill the same kind of target, so either may be declared for the
  // other. A multi-string matches only itself.
  const auto kind = [](ULONG t) { return t == REG_EXPAND_SZ ? REG_SZ : t; };
  return kind(declared) == kind(type);
}

// DIRECT entries say in DefaultType what their target is; the stand-in
// checks the value against it rather than write a string over a ULONG.
void CheckDirectEntry(const RTL_QUERY_REGISTRY_TABLE& entry, std::size_t index) {
  const ULONG declared = entry.DefaultType;
  NT_ASSERT_MSG(declared == REG_DWORD || declared == REG_SZ || declared == REG_EXPAND_SZ || declared == REG_MULTI_SZ,
                "RtlQueryRegistryValues entry %zu: DIRECT needs the target's type (REG_DWORD or a string type) in "
                "DefaultType, not %u",
                index, static_cast<unsigned>(declared));
  // Without NOEXPAND a multi-string is delivered one string at a time, which a single target
  // cannot hold.
  NT_ASSERT_MSG(declared != REG_MULTI_SZ || (entry.Flags & RTL_QUERY_REGISTRY_NOEXPAND) != 0,
                "RtlQueryRegistryValues entry %zu: a multi-string goes DIRECT only whole, with NOEXPAND", index);
}

// Every failure returns before the target's contents or Length change, so a caller's preset value
// survives an error.
NTSTATUS StoreDirect(const RTL_QUERY_REGISTRY_TABLE& entry, ULONG type, std::span<const UCHAR> data) {
  if (!SameTargetType(entry.DefaultType, type)) return STATUS_OBJECT_TYPE_MISMATCH;
  if (type == REG_DWORD) {
    // Longer data is refused rather than cut to fit, since it would run past the caller's ULONG.
    if (data.size() > sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
    if (!data.empty()) std::memcpy(entry.EntryContext, data.data(), data.size());
    return STATUS_SUCCESS;
  }
  const std::u16string text = TerminatedText(data);
  const std::size_t bytes = text.size() * sizeof(WCHAR);
  auto* target = static_cast<PUNICODE_STRING>(entry.EntryContext);
  // Length and MaximumLength are 16-bit, so a larger byte count would wrap when stored.
  if (bytes > 0xFFFF) return STATUS_BUFFER_TOO_SMALL;
  // A null Buffer asks for one to be allocated. The caller then owns it and releases it with
  // RtlFreeUnicodeString.
  if (target->Buffer == nullptr) {
    target->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kRtlStringTag));
    if (target->Buffer == nullptr) return STATUS_NO_MEMORY;
    target->MaximumLength = static_cast<USHORT>(bytes);
  } else if (bytes > target->MaximumLength) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  std::memcpy(target->Buffer, text.data(), bytes);
  // Length leaves out the NUL that was copied: "Board One" takes 20 bytes and gets a Length of 18.
  target->Length = static_cast<USHORT>(bytes - sizeof(WCHAR));
  return STATUS_SUCCESS;
}

NTSTATUS CallRoutine(const RTL_QUERY_REGISTRY_TABLE& entry, ULONG type, PVOID data, std::size_t length,
                     PVOID context) {
  return entry.QueryRoutine(entry.Name, type, data, static_cast<ULONG>(length), context, entry.EntryContext);
}

// Strings go to the routine terminated; a multi-string one string at a time
// as REG_SZ, up to the empty string that ends it, and REG_EXPAND_SZ as the
// REG_SZ it expands to.
NTSTATUS DeliverToRoutine(const RTL_QUERY_REGISTRY_TABLE& entry, ULONG type, std::span<const UCHAR> data,
                          PVOID context) {
  if (!IsString(type)) {
    return CallRoutine(entry, type, const_cast<UCHAR*>(data.data()), data.size(), context);
  }
  // The routine is handed a pointer into this local copy, so it must copy what it wants to keep
  // after it returns.
  std::u16string text = TerminatedText(data);
  const bool expand = (entry.Flags & RTL_QUERY_REGISTRY_NOEXPAND) == 0;
  if (type != REG_MULTI_SZ || !expand) {
    // Only the reported type changes for REG_EXPAND_SZ; the text is passed on with its percent
    // signs as stored.
    const ULONG delivered = type == REG_EXPAND_SZ && expand ? REG_SZ : type;
    return CallRoutine(entry, delivered, text.data(), text.size() * sizeof(WCHAR), context);
  }
  // TerminatedText guarantees a final NUL, so find succeeds for every start the loop accepts. For
  // "5551\0" "5552\0\0" "5553\0\0" start goes 0, 5, 10 and meets the empty string there, so 5553
  // is not delivered.
  for (std::size_t start = 0; start < text.size() && text[start] != u'\0';) {
    const std::size_t end = text.find(u'\0', start);
    const std::size_t units = end - start + 1;
    if (NTSTATUS status = CallRoutine(entry, REG_SZ, text.data() + start, units * sizeof(WCHAR), context);
        !NT_SUCCESS(status)) {
      // A failure also skips the strings left in this value.
      return status;
    }
    start = end + 1;
  }
  return STATUS_SUCCESS;
}

NTSTATUS QueryEntry(const registry::KeyHandle& key, const RTL_QUERY_REGISTRY_TABLE& entry, PVOID context) {
  registry::Value value;
  const registry::Result result = ntctl::MachineRegistry().QueryValue(key, entry.Name, value);
  ULONG type = value.type;
  // This is a view, not a copy, so value has to outlive the delivery below.
  std::span<const UCHAR> data = value.data;
  if (result == registry::Result::NotFound) {
    // REQUIRED is tested before the default, so a required value that is missing fails even when
    // the entry supplies one.
    if ((entry.Flags & RTL_QUERY_REGISTRY_REQUIRED) != 0) return STATUS_OBJECT_NAME_NOT_FOUND;
    if (entry.DefaultType == REG_NONE) return STATUS_SUCCESS;
    type = entry.DefaultType;
    // From here a default is treated like a stored value: under DIRECT its type and size are
    // checked, and strings are terminated.
    data = {static_cast<const UCHAR*>(entry.DefaultData), DefaultLength(entry)};
  } else if (result != registry::Result::Ok) {
    return CmpStatusFromResult(result);
  }
  if ((entry.Flags & RTL_QUERY_REGISTRY_DIRECT) != 0) return StoreDirect(entry, type, data);
  return DeliverToRoutine(entry, type, data, context);
}

}  // namespace

NTSTATUS RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path, PRTL_QUERY_REGISTRY_TABLE QueryTable, PVOID Context,
                                PVOID Environment) {
  // Key access and the PagedPool buffers need an IRQL at which paging is allowed.
  KiCheckIrqlAtMost(APC_LEVEL, "RtlQueryRegistryValues");
  NT_ASSERT_MSG(QueryTable != nullptr, "RtlQueryRegistryValues without a table");
  NT_ASSERT_MSG(Environment == nullptr,
                "RtlQueryRegistryValues: expanding against an environment is not in the stand-in");
  const bool optional = (RelativeTo & RTL_REGISTRY_OPTIONAL) != 0;
  // The optional bit has to come off first, or the range check below would reject every optional
  // call.
  const ULONG relativeTo = RelativeTo & ~static_cast<ULONG>(RTL_REGISTRY_OPTIONAL);
  if (relativeTo >= RTL_REGISTRY_MAXIMUM) return STATUS_INVALID_PARAMETER;

  registry::Store& store = ntctl::MachineRegistry();
  registry::KeyHandle top;
  if (registry::Result result = store.OpenKey(KeyPath(relativeTo, Path != nullptr ? Path : u""), top);
      result != registry::Result::Ok) {
    // With the optional bit set, a key that cannot be opened ends the call before the table is
    // read. No default is stored and no routine runs.
    return optional ? STATUS_SUCCESS : CmpStatusFromResult(result);
  }

  // Entries ahead of the first SUBKEY read from the top key itself.
  registry::KeyHandle current = top;
  // The table ends at an entry with neither routine nor name; a SUBKEY or DIRECT entry has no
  // routine but does have a name.
  for (std::size_t index = 0; QueryTable[index].QueryRoutine != nullptr || QueryTable[index].Name != nullptr;
       ++index) {
    const RTL_QUERY_REGISTRY_TABLE& entry = QueryTable[index];
    NT_ASSERT_MSG((entry.Flags & ~kKnownFlags) == 0,
                  "RtlQueryRegistryValues entry %zu: flags %#x are not in the stand-in", index,
                  static_cast<unsigned>(entry.Flags & ~kKnownFlags));
    NT_ASSERT_MSG(entry.Name != nullptr,
                  "RtlQueryRegistryValues entry %zu: enumerating every value of a key is not in the stand-in", index);
    if ((entry.Flags & RTL_QUERY_REGISTRY_SUBKEY) != 0) {
      NT_ASSERT_MSG(entry.QueryRoutine == nullptr,
                    "RtlQueryRegistryValues entry %zu: a SUBKEY entry with a routine (enumerating the subkey's "
                    "values) is not in the stand-in",
                    index);
      // Subkeys are named from the key the call opened, not from the last one.
      if (registry::Result result = store.OpenKey(top, entry.Name, current); result != registry::Result::Ok) {
        // The optional bit covers only the top key; a missing subkey fails the call.
        return CmpStatusFromResult(result);
      }
      continue;
    }
    // The entry's form is checked before its value is looked up, so a malformed entry stops the
    // program even when the value is missing.
    if ((entry.Flags & RTL_QUERY_REGISTRY_DIRECT) != 0) {
      CheckDirectEntry(entry, index);
    } else {
      NT_ASSERT_MSG(entry.QueryRoutine != nullptr,
                    "RtlQueryRegistryValues entry %zu names a value but has neither a routine nor DIRECT", index);
    }
    if (NTSTATUS status = QueryEntry(current, entry, Context); !NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}
