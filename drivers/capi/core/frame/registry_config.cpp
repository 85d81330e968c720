#include "registry_config.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "adapter_seams.h"
#include "capi_device_extension.h"
#include "line_config.h"
#include "ntstatus.h"

DriverSettings driverSettings;

namespace {

// A value of another type or length is passed over with STATUS_SUCCESS, so the query goes on and
// the other settings are still read. KeyEncryptionKeyLength then stays 0, which tells that no key
// was taken. The length test also keeps the copy within the field.
NTSTATUS CopyKeyEncryptionKey(PWSTR, ULONG valueType, PVOID valueData, ULONG valueLength, PVOID,
                              PVOID entryContext) {
  auto* settings = static_cast<DriverSettings*>(entryContext);
  if (valueType != REG_BINARY || valueLength != sizeof settings->KeyEncryptionKey) return STATUS_SUCCESS;
  std::memcpy(settings->KeyEncryptionKey, valueData, valueLength);
  settings->KeyEncryptionKeyLength = valueLength;
  return STATUS_SUCCESS;
}

constexpr ULONG kCardTypeFirst = 0x1000;  // the range of the driver's card class 0
constexpr ULONG kCardTypeLast = 0x1FFF;
// Bounds the number to five digits, so "CAPI20" with its number has at most 11 characters and fits
// the digit buffer of GetControllerDeviceName with its zero.
constexpr ULONG kMaxCapiDevice = 99999;
// The defaults are named objects because OptionalDword takes their address.
constexpr ULONG kBoostDefault = 2;
constexpr ULONG kZero = 0;
constexpr ULONG kSilentOperationDefault = 1;
constexpr ULONG kInterruptLatched = 1;

struct CardTypeMapping {
  ULONG cardType;
  ULONG cardKind;
  ULONG busType;
};

// The bus type given here replaces the registry's BusType. 0x1001 is listed so that its kind is
// reported, although ReadControllerConfig then refuses it.
constexpr std::array<CardTypeMapping, 7> kCardTypes{{
    {0x1000, CARD_KIND_ISA, BUS_TYPE_ISA},
    {0x1001, CARD_KIND_ISA_UNUSED, BUS_TYPE_ISA},
    {0x1002, CARD_KIND_PCCARD_IO, BUS_TYPE_ISA},
    {0x1003, CARD_KIND_ISA_PNP, BUS_TYPE_ISA},
    {0x110A, CARD_KIND_PCI_PLAIN, BUS_TYPE_PCI},
    {0x110B, CARD_KIND_PCI, BUS_TYPE_PCI},
    {0x110D, CARD_KIND_PCCARD_ATTR, BUS_TYPE_ISA},
}};

// Hands the whole "Controllers" list to a walker while the query runs.
struct ControllerWalk {
  KeyPath* path;
  // Counts from 1; 0 matches no entry.
  ULONG n;
  // Stays false when the list ends before entry n or the new path does not fit.
  bool found;
};

// Walks the zero-separated names up to entry n. With "CtrlA", "CtrlB" and n = 2, the first name
// ends at 5, the second starts at 6 and ends at 11, and those five characters become the key name.
NTSTATUS SelectController(PWSTR, ULONG valueType, PVOID valueData, ULONG valueLength, PVOID, PVOID entryContext) {
  if (valueType != REG_MULTI_SZ) return STATUS_OBJECT_TYPE_MISMATCH;
  auto* walk = static_cast<ControllerWalk*>(entryContext);
  const auto* text = static_cast<const WCHAR*>(valueData);
  const ULONG characters = valueLength / sizeof(WCHAR);
  ULONG position = 0;
  // An empty entry ends the list; the length bound also stops a list without its closing zero.
  for (ULONG entry = 1; position < characters && text[position] != 0; ++entry) {
    ULONG end = position;
    while (end < characters && text[end] != 0) ++end;
    if (entry == walk->n) {
      // Controller keys lie beside the driver key, so only the last part of the path is exchanged.
      walk->path->CutAfterLastBackslash();
      walk->found = walk->path->Append(std::u16string_view(text + position, end - position));
      return STATUS_SUCCESS;
    }
    position = end + 1;
  }
  return STATUS_SUCCESS;
}

bool OpenDriverPath(KeyPath* path, PCUNICODE_STRING registryPath) { return path->Assign(registryPath); }

// The same ConfigBase and ConfigAux fields carry different values by card kind, so whoever reads
// them must look at CardKind first. For CARD_KIND_PCCARD_ATTR the base is the attribute memory
// address and the I/O base goes to ConfigAux4; for the others the I/O base is ConfigBase itself.
ULONG ReadBoardValues(ControllerConfig* config, const KeyPath& controllerKey) {
  ULONG ioBaseAddress = 0;
  ULONG configurationOverride = 0;
  if (config->CardKind == CARD_KIND_PCCARD_ATTR) {
    RTL_QUERY_REGISTRY_TABLE table[] = {
        SubkeyEntry(u"Parameters"),
        RequiredDword(u"IoBaseAddress", &ioBaseAddress),
        RequiredDword(u"InterruptNumber", &config->InterruptNumber),
        RequiredDword(u"PCCARDAttributeMemoryAddress", &config->ConfigBase),
        RequiredDword(u"PCCARDAttributeMemoryOffset", &config->ConfigAux0),
        RequiredDword(u"PCCARDAttributeMemorySize", &config->ConfigAux1),
        RequiredDword(u"IoBaseAddress_1", &config->ConfigAux2),
        RequiredDword(u"IoLength_1", &config->ConfigAux3),
        RequiredDword(u"IoLength", &config->ConfigAux5),
        kEndOfTable,
    };
    if (!NT_SUCCESS(QueryKey(controllerKey, table))) return REGISTRY_CONFIG_READ_ERROR;
    config->ConfigAux4 = ioBaseAddress;
    config->ShareVector = 1;
  } else {
    RTL_QUERY_REGISTRY_TABLE table[] = {
        SubkeyEntry(u"Parameters"),
        RequiredDword(u"IoBaseAddress", &ioBaseAddress),
        RequiredDword(u"InterruptNumber", &config->InterruptNumber),
        OptionalDword(u"ConfigurationOverride", &configurationOverride, &kZero),
        kEndOfTable,
    };
    if (!NT_SUCCESS(QueryKey(controllerKey, table))) return REGISTRY_CONFIG_READ_ERROR;
    config->ConfigBase = ioBaseAddress;
    config->ConfigAux0 = configurationOverride;
    config->ShareVector = 0;
  }
  config->InterruptMode = kInterruptLatched;
  if (!ReadLineConfig(&config->Line[0], controllerKey, 1)) return REGISTRY_CONFIG_READ_ERROR;
  return REGISTRY_CONFIG_OK;
}

}  // namespace

bool ReadDriverParameters(PCUNICODE_STRING registryPath, DriverSettings* settings) {
  *settings = {};
  KeyPath path;
  if (!OpenDriverPath(&path, registryPath)) return false;
  // Filled apart from the caller's settings, so a query that fails halfway leaves those cleared
  // instead of partly read.
  DriverSettings read{};
  RTL_QUERY_REGISTRY_TABLE table[] = {
      SubkeyEntry(u"Parameters"),
      OptionalDword(u"InitialBreakpoint", &read.InitialBreakpoint, &kZero),
      OptionalDword(u"SilentOperation", &read.SilentOperation, &kSilentOperationDefault),
      RoutineEntry(CopyKeyEncryptionKey, false, u"SASKeyEncryptionKey", &read),
      kEndOfTable,
  };
  if (!NT_SUCCESS(QueryKey(path, table))) return false;
  *settings = read;
  return true;
}

bool QueryControllerValues(KeyPath* path, PCUNICODE_STRING registryPath, ULONG n) {
  if (!OpenDriverPath(path, registryPath)) return false;
  ControllerWalk walk{path, n, false};
  RTL_QUERY_REGISTRY_TABLE table[] = {
      SubkeyEntry(u"Parameters"),
      RoutineEntry(SelectController, true, u"Controllers", &walk),
      kEndOfTable,
  };
  // Both tests are needed: a list that is too short still lets the query succeed.
  return NT_SUCCESS(QueryKey(*path, table)) && walk.found;
}

bool GetControllerDeviceName(PUNICODE_STRING name, PCUNICODE_STRING registryPath, ULONG n) {
  KeyPath path;
  if (!QueryControllerValues(&path, registryPath, n)) return false;
  ULONG capiDevice = 0;
  RTL_QUERY_REGISTRY_TABLE table[] = {
      SubkeyEntry(u"Parameters"),
      RequiredDword(u"CapiDevice", &capiDevice),
      kEndOfTable,
  };
  if (!NT_SUCCESS(QueryKey(path, table)) || capiDevice > kMaxCapiDevice) return false;
  char digits[16];  // "CAPI20" and at most five digits
  const int count = std::snprintf(digits, sizeof digits, "CAPI20%lu", static_cast<unsigned long>(capiDevice));
  const ULONG bytes = static_cast<ULONG>(count) * sizeof(WCHAR);
  // Tested before the first character is written, so a refused name stays as it was. "CAPI203"
  // needs 14 bytes; no closing zero is written or counted.
  if (name->Length + bytes > name->MaximumLength) return false;
  for (int i = 0; i < count; ++i) name->Buffer[name->Length / sizeof(WCHAR) + i] = static_cast<WCHAR>(digits[i]);
  name->Length = static_cast<USHORT>(name->Length + bytes);
  return true;
}

ULONG ReadControllerConfig(ControllerConfig* config, PCUNICODE_STRING registryPath, ULONG n, bool* detect) {
  *detect = false;
  KeyPath controllerKey;
  if (!QueryControllerValues(&controllerKey, registryPath, n)) return REGISTRY_CONFIG_READ_ERROR;
  ULONG cardType = 0;
  ULONG busType = 0;
  ULONG boostValue = 0;
  // CardName points into this same structure, so a plain copy of the configuration would still
  // refer to the source's buffer. It must be set before the query, which hands it to
  // CopyRegistryWideString.
  config->CardName = {0, static_cast<USHORT>(sizeof config->CardNameBuffer), config->CardNameBuffer};
  RTL_QUERY_REGISTRY_TABLE table[] = {
      SubkeyEntry(u"Parameters"),
      RequiredDword(u"CardType", &cardType),
      RequiredDword(u"CardRevision", &config->CardRevision),
      RoutineEntry(CopyRegistryWideString, false, u"CardName", &config->CardName),
      RequiredDword(u"BusType", &busType),
      RequiredDword(u"BusNumber", &config->BusNumber),
      OptionalDword(u"BoostValue", &boostValue, &kBoostDefault),
      kEndOfTable,
  };
  if (!NT_SUCCESS(QueryKey(controllerKey, table))) return REGISTRY_CONFIG_READ_ERROR;
  config->NumberOfLines = 1;
  config->ShareVector = 0;
  config->BoostValue = static_cast<UCHAR>(boostValue & 0xFF);

  // Stands until a table entry matches, so an unlisted type keeps this result and CARD_KIND_NONE.
  ULONG result = REGISTRY_CONFIG_INVALID_CARD_TYPE;
  config->CardKind = CARD_KIND_NONE;
  config->BusType = busType;
  for (const CardTypeMapping& mapping : kCardTypes) {
    if (mapping.cardType != cardType) continue;
    config->CardKind = mapping.cardKind;
    config->BusType = mapping.busType;
    result = REGISTRY_CONFIG_OK;
  }
  // Comes after the lookup so that the range decides: 0x1FFF stays an invalid type, while 2 or
  // 0x3000 becomes an invalid class.
  if (cardType < kCardTypeFirst || cardType > kCardTypeLast) result = REGISTRY_CONFIG_INVALID_CARD_CLASS;
  if (result != REGISTRY_CONFIG_OK) return result;

  switch (config->CardKind) {
    case CARD_KIND_ISA_UNUSED:
      return REGISTRY_CONFIG_INVALID_CARD_TYPE;
    case CARD_KIND_PCI_PLAIN:
      // Read like the others, but `detect` stays false for this kind.
      return ReadBoardValues(config, controllerKey);
    default:
      result = ReadBoardValues(config, controllerKey);
      *detect = result == REGISTRY_CONFIG_OK;
      return result;
  }
}

void MapDetectionResult(ULONG detection, ULONG* result) {
  if (*result != REGISTRY_CONFIG_OK) return;
  // Values without a case, such as 5, leave the result at REGISTRY_CONFIG_OK.
  switch (detection) {
    case DETECT_NOT_FOUND:
    case 2:  // no detection answers it; taken as not found
    case DETECT_NO_ANSWER:
      *result = REGISTRY_CONFIG_NOT_DETECTED;
      break;
    case DETECT_SLOT_NOT_ASSIGNABLE:
      *result = REGISTRY_CONFIG_NOT_INITIALISED;
      break;
    default:
      break;
  }
}

ULONG GetRegistryConfig(CapiDeviceExtension* extension, PCUNICODE_STRING registryPath, ULONG n,
                        DetectionState* detectionState) {
  bool detect = false;
  ULONG result = ReadControllerConfig(&extension->ControllerConfig, registryPath, n, &detect);
  // The detection gets the extension after its ControllerConfig has been filled.
  if (detect) MapDetectionResult(DetectAdapter(extension, detectionState, registryPath), &result);
  return result;
}

void StoreFirstLinePath(char (&firstLinePath)[kFirstLinePathBytes], PCUNICODE_STRING registryPath) {
  KeyPath path;
  if (!OpenDriverPath(&path, registryPath)) return;
  // The name is collected here first, so a failed query or an empty list cannot disturb the
  // caller's field.
  char first[kFirstLinePathBytes] = {};
  NarrowText target{first, kFirstLinePathBytes};
  bool present = false;
  struct FirstEntry {
    NarrowText* target;
    bool* present;
  } firstEntry{&target, &present};
  // Captures nothing, so it converts to a plain routine pointer; its state travels in
  // `firstEntry`.
  constexpr auto copyFirst = [](PWSTR, ULONG valueType, PVOID valueData, ULONG valueLength, PVOID,
                                PVOID entryContext) -> NTSTATUS {
    if (valueType != REG_MULTI_SZ) return STATUS_OBJECT_TYPE_MISMATCH;
    auto* entry = static_cast<FirstEntry*>(entryContext);
    if (valueLength < sizeof(WCHAR) || *static_cast<const WCHAR*>(valueData) == 0) return STATUS_SUCCESS;
    *entry->present = true;
    // Passed on as REG_SZ, so that the list is taken as a single text, its first entry.
    return CopyRegistryString(nullptr, REG_SZ, valueData, valueLength, nullptr, entry->target);
  };
  RTL_QUERY_REGISTRY_TABLE table[] = {
      SubkeyEntry(u"Parameters"),
      RoutineEntry(copyFirst, true, u"Controllers", &firstEntry),
      kEndOfTable,
  };
  if (!NT_SUCCESS(QueryKey(path, table)) || !present) return;
  constexpr char kLineSuffix[] = "\\Parameters\\Line1";
  const std::size_t length = std::strlen(first);
  std::memcpy(firstLinePath, first, length + 1);
  // The suffix takes 18 bytes with its zero and overwrites the name's zero. A name of 62
  // characters just gets it (62 + 18 = 80); from 63 on the name stands alone.
  if (length + sizeof kLineSuffix <= kFirstLinePathBytes) std::memcpy(firstLinePath + length, kLineSuffix, sizeof kLineSuffix);
}
