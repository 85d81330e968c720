/*
 * Reads the settings of one line from the registry into a LineConfig. ReadLineConfig zeroes the
 * structure, builds the subkey's name from the line number and has QueryKey fill the fields from a
 * single table. Numbers go straight into their fields; texts, number lists and binary data pass
 * through query routines that find their target in the entry context. All values share one result:
 * if the query fails, the function returns false.
 */
#include "line_config.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "ntstatus.h"

namespace {

// Used when one of the four numbering values or the screening value is absent.
constexpr ULONG kNumberPlanDefault = 255;
// The defaults are named constants because the table takes them by address, which a literal does
// not have.
constexpr ULONG kZero = 0;
constexpr ULONG kFaxDateTimeStyleDefault = 1;
constexpr ULONG kSasStateMaskDefault = 28;

using DirectoryNumbers = char[kDirectoryNumbers][kDirectoryNumberBytes];

// The first five numbers of the list; an empty entry ends it, and the rest
// of a number longer than its field is skipped.
NTSTATUS CopyDirectoryNumbers(PWSTR, ULONG valueType, PVOID valueData, ULONG valueLength, PVOID,
                              PVOID entryContext) {
  // The list has to arrive whole. Without RTL_QUERY_REGISTRY_NOEXPAND the system calls the routine
  // once for each string, with type REG_SZ, which would be refused here and fail the read.
  if (valueType != REG_MULTI_SZ) return STATUS_OBJECT_TYPE_MISMATCH;
  auto& numbers = *static_cast<DirectoryNumbers*>(entryContext);
  const auto* text = static_cast<const WCHAR*>(valueData);
  // The length comes in bytes. This bound ends the walk even when the data lacks its closing
  // zeros.
  const ULONG characters = valueLength / sizeof(WCHAR);
  ULONG position = 0;
  for (auto& number : numbers) {
    // Numbers not reached keep the zeros from ReadLineConfig's memset and so read as empty texts.
    if (position >= characters || text[position] == 0) break;
    ULONG written = 0;
    // Two counters: position runs to the end of the entry, while written stops one short of the
    // field's size to leave room for the zero.
    for (; position < characters && text[position] != 0; ++position) {
      if (written + 1 < kDirectoryNumberBytes) number[written++] = static_cast<char>(text[position] & 0xFF);
    }
    number[written] = '\0';
    // If the last entry has no zero, this goes one beyond the data, and the check at the head of
    // the loop then ends the walk.
    ++position;  // behind the entry's zero
  }
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS CopyRegistryBinary(PWSTR, ULONG valueType, PVOID valueData, ULONG valueLength, PVOID,
                            PVOID entryContext) {
  if (valueType != REG_BINARY) return STATUS_OBJECT_TYPE_MISMATCH;
  auto* target = static_cast<BinaryTarget*>(entryContext);
  // Longer data is cut to the target's size; shorter data leaves the rest of the target as it was.
  // The copied length is not handed back, so the line's certificate and key lengths are read from
  // values of their own.
  std::memcpy(target->buffer, valueData, valueLength < target->size ? valueLength : target->size);
  return STATUS_SUCCESS;
}

bool ReadLineConfig(LineConfig* line, const KeyPath& controllerKey, ULONG lineNumber) {
  // Has to come before the query: fields and buffer ends that no entry writes are then zero.
  std::memset(line, 0, sizeof *line);
  std::array<WCHAR, 24> subkey{};
  std::u16string_view prefix = u"Parameters\\Line";
  std::size_t length = prefix.copy(subkey.data(), subkey.size());
  char digits[12];
  const int count = std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(lineNumber));
  for (int i = 0; i < count; ++i) subkey[length++] = static_cast<WCHAR>(digits[i]);

  // These four describe the targets for the routines; the table holds their addresses, so they
  // have to live until QueryKey returns.
  NarrowText spid1{line->SPID1, kSpidBytes};
  NarrowText spid2{line->SPID2, kSpidBytes};
  BinaryTarget certificate{line->SASCertificateData, kCertificateBytes};
  BinaryTarget encSecretKey{line->SASEncSecretKeyData, kEncSecretKeyBytes};
  // The subkey entry has to stand first, because the values after it are looked up in that subkey,
  // and kEndOfTable has to stand last, because it stops the query. An absent optional number gets
  // the default whose address is given, while an absent required value fails the whole read.
  RTL_QUERY_REGISTRY_TABLE table[] = {
      SubkeyEntry(subkey.data()),
      RequiredDword(u"LineAccess", &line->LineAccess),
      RequiredDword(u"PrimaryClockSourceOn", &line->PrimaryClockSourceOn),
      RequiredDword(u"TESide", &line->TESide),
      RequiredDword(u"LineBitrate", &line->LineBitrate),
      RequiredDword(u"CodingLaw", &line->CodingLaw),
      RequiredDword(u"BChannelBundling", &line->BChannelBundling),
      RequiredDword(u"FirstBChannel", &line->FirstBChannel),
      RequiredDword(u"LastBChannel", &line->LastBChannel),
      RequiredDword(u"BChannelMask", &line->BChannelMask),
      RequiredDword(u"LineCode", &line->LineCode),
      RequiredDword(u"FramingFormat", &line->FramingFormat),
      RequiredDword(u"DChannelOn", &line->DChannelOn),
      RequiredDword(u"DProtocol", &line->DProtocol),
      RequiredDword(u"FixedTEI", &line->FixedTEI),
      RequiredDword(u"UseFixedTEI", &line->UseFixedTEI),
      RequiredDword(u"PointToMultipoint", &line->PointToMultipoint),
      OptionalDword(u"CalledFixedNumberingPlan", &line->CalledFixedNumberingPlan, &kNumberPlanDefault),
      OptionalDword(u"CalledFixedTypeOfNumber", &line->CalledFixedTypeOfNumber, &kNumberPlanDefault),
      OptionalDword(u"CallingFixedNumberingPlan", &line->CallingFixedNumberingPlan, &kNumberPlanDefault),
      OptionalDword(u"CallingFixedTypeOfNumber", &line->CallingFixedTypeOfNumber, &kNumberPlanDefault),
      OptionalDword(u"ScreeningPresentationIndication", &line->ScreeningPresentationIndication,
                    &kNumberPlanDefault),
      RoutineEntry(CopyRegistryString, true, u"SPID1", &spid1),
      RoutineEntry(CopyRegistryString, true, u"SPID2", &spid2),
      RequiredDword(u"SPID1Property", &line->SPID1Property),
      RequiredDword(u"SPID2Property", &line->SPID2Property),
      RequiredDword(u"SignalDN2AsPrimaryDN1", &line->SignalDN2AsPrimaryDN1),
      RequiredDword(u"SignalPrimaryDN1", &line->SignalPrimaryDN1),
      RequiredDword(u"SignalPrimaryDN2", &line->SignalPrimaryDN2),
      RoutineEntry(CopyDirectoryNumbers, true, u"DN1", &line->DN1),
      RoutineEntry(CopyDirectoryNumbers, true, u"DN2", &line->DN2),
      OptionalDword(u"S0Termination", &line->S0Termination, &kZero),
      OptionalDword(u"DL2Permanent", &line->DL2Permanent, &kZero),
      OptionalDword(u"MaxModemRate", &line->MaxModemRate, &kZero),
      RequiredDword(u"FaxMaxTransmissionRate", &line->FaxMaxTransmissionRate),
      RequiredDword(u"FaxDisableECM", &line->FaxDisableECM),
      OptionalDword(u"FaxDateTimeStyle", &line->FaxDateTimeStyle, &kFaxDateTimeStyleDefault),
      RequiredDword(u"CompressionType", &line->CompressionType),
      OptionalDword(u"SASStateMask", &line->SASStateMask, &kSasStateMaskDefault),
      OptionalDword(u"SASEventMask", &line->SASEventMask, &kZero),
      OptionalDword(u"SASDESMode", &line->SASDESMode, &kZero),
      OptionalDword(u"SASHashMode", &line->SASHashMode, &kZero),
      OptionalDword(u"SASAutoChgSessKey", &line->SASAutoChgSessKey, &kZero),
      OptionalDword(u"SASAutoSign", &line->SASAutoSign, &kZero),
      OptionalDword(u"SASCertificateLen", &line->SASCertificateLen, &kZero),
      OptionalDword(u"SASEncSecretKeyLen", &line->SASEncSecretKeyLen, &kZero),
      RoutineEntry(CopyRegistryBinary, false, u"SASCertificateData", &certificate),
      RoutineEntry(CopyRegistryBinary, false, u"SASEncSecretKeyData", &encSecretKey),
      kEndOfTable,
  };
  // Fields may already be filled when a later entry fails, so a caller must not use the line after
  // false.
  return NT_SUCCESS(QueryKey(controllerKey, table));
}
