// Building the controller's adapter record from its configuration: the
// board's wiring and ports, then the line configuration, part of which
// holds for the whole driver.
#include <algorithm>
#include <cstring>

#include "adapter_resources.h"
#include "bind_hardware_access.h"
#include "cal_operations.h"
#include "driver_line_settings.h"

// Turns a controller's configuration into the one adapter record and the line settings that hold
// for the whole driver. CalInitAdapterLayer clears the record, fills the hardware part and then
// the line part, and binds the hardware access last, since that works from the filled record.
// FillAdapterRecord clears nothing itself: some fields are only OR-ed or conditionally set, so its
// caller supplies a zeroed record. The driver-wide settings are shared, and a later fill
// overwrites the values it stores there.
AdapterRecord adapterRecord;

namespace {

// A configuration value only: the record never keeps it, FillLine stores 1 and raises a driver
// flag instead.
constexpr ULONG kDProtocolChannelConnect = 8001;
constexpr USHORT kTeiAssigned = 0xFFFF;
// The high bit is set, the next three bits give the type and the low four the plan: 0xC1 is type
// 4, plan 1, and 0xA1 is type 2, plan 1. 0x80 leaves both at zero.
constexpr UCHAR kNumberUnknown = 0x80;
constexpr UCHAR kNumberSubscriber = 0xC1;  // seven figures
constexpr UCHAR kNumberNational = 0xA1;    // ten figures
constexpr ULONG kNumberCharacters = kRecordNumberBytes - 1;

void FillHardware(AdapterRecord& record, const ControllerConfig& config) {
  // The cast keeps the low 16 bits. PCI and attribute cards have a memory address here, such as
  // 0xE0001000, and their cases do not use this value.
  const auto base = static_cast<USHORT>(config.ConfigBase);
  const auto indexPort = static_cast<USHORT>(base | ISAC_PORT_INDEX_AT_2);
  // Bit 15 is masked off before the offset is added, so base 0x390 gives 0x392 here while the ISAC
  // port carries the marker as 0x8390.
  const auto indexHscx = static_cast<USHORT>((base & 0x7FFF) + 2);
  switch (config.CardKind) {
    case CARD_KIND_ISA:
      if (config.IndexPortAtBase3 != 0) {
        record.HardwareKind = HW_KIND_INDEX_PORT_BASE3;
        record.IsacPort = base;
        record.HscxPort = static_cast<USHORT>(base + 3);
      } else {
        record.HardwareKind = HW_KIND_INDEX_PORT;
        record.IsacPort = indexPort;
        record.HscxPort = indexHscx;
      }
      break;
    case CARD_KIND_PCCARD_IO:
      record.HardwareKind = HW_KIND_OFFSET_PORTS;
      record.IsacPort = base;
      record.HscxPort = base & 0x7FFF;
      break;
    case CARD_KIND_ISA_PNP:
      record.HardwareKind = HW_KIND_PNP_ISA;
      record.IsacPort = indexPort;
      record.HscxPort = indexHscx;
      break;
    case CARD_KIND_PCI:
      record.HardwareKind = HW_KIND_PCI_BRIDGE;
      // Both values are fixed: the window's address would not fit a 16-bit port field.
      record.IsacPort = 0x80;
      record.HscxPort = 0;
      break;
    case CARD_KIND_PCCARD_PAIR:
      record.HardwareKind = HW_KIND_PAIR_PORTS;
      record.IsacPort = base;
      record.HscxPort = base;
      break;
    case CARD_KIND_PCCARD_ATTR:
      record.HardwareKind = HW_KIND_PC_CARD;
      // ConfigBase is the attribute memory's address for this kind, for example 0xD0000, so the
      // chip ports come from the second resource, for example 0x340.
      record.IsacPort = static_cast<USHORT>(config.ConfigAux2);
      record.HscxPort = static_cast<USHORT>(config.ConfigAux2);
      break;
    // Kind and ports stay as they were, zero in a cleared record, and the refusal is left to the
    // binding.
    default:
      break;
  }
  // The copies follow the switch because HscxPort is settled only there.
  record.BoardPort = record.HscxPort;
  record.ControllerNumber = 1;
  record.ControllerPresent = 1;
  record.BChannels[0].port = record.HscxPort;
  record.BChannels[1].port = record.HscxPort;
  const auto interrupt = static_cast<USHORT>(config.InterruptNumber);
  record.InterruptLine = interrupt;
  record.InterruptLineCopies[0] = interrupt;
  record.InterruptLineCopies[1] = interrupt;
}

// Type of number and numbering plan, then the 20 characters; 0 when the
// source is empty.
UCHAR EncodeDirectoryNumber(UCHAR (&target)[kRecordNumberBytes], const char (&source)[kDirectoryNumberBytes]) {
  // The count stops at the field's width, so a source without a terminator is not read past it.
  const std::size_t length = strnlen(source, kNumberCharacters);
  if (length == 0) return 0;
  // Only the length decides: "4711" has four characters and gets 0x80, "1234567" gets 0xC1 and
  // "0301234567" gets 0xA1.
  target[0] = length == 7 ? kNumberSubscriber : length == 10 ? kNumberNational : kNumberUnknown;
  // The full width is copied, so a number that fills it has no terminating zero in the target.
  std::memcpy(target + 1, source, kNumberCharacters);
  return 1;
}

// Takes numbers up to the first empty entry, and entries behind it are ignored. LastNumberIndex is
// 0 for no number as well as for one, so only NumberCount tells these apart.
void FillNumbers(EndpointConfig& endpoint, const char (&numbers)[kDirectoryNumbers][kDirectoryNumberBytes]) {
  USHORT count = 0;
  while (count < kDirectoryNumbers && EncodeDirectoryNumber(endpoint.Numbers[count], numbers[count]) != 0) count += 1;
  endpoint.NumberCount = count;
  endpoint.LastNumberIndex = count == 0 ? 0 : static_cast<USHORT>(count - 1);
}

// 0 none -> 4, 1 and 2 kept; 3 and above leave the field and are refused.
bool StoreSpidProperty(USHORT& field, ULONG property) {
  if (property >= 3) return false;
  field = property == 0 ? 4 : static_cast<USHORT>(property);
  return true;
}

void FillSecuritySettings(const LineConfig& line) {
  DriverLineSettings& s = driverLineSettings;
  s.SASStateMask = static_cast<UCHAR>(line.SASStateMask);
  s.SASEventMask = static_cast<UCHAR>(line.SASEventMask);
  s.SASDESMode = static_cast<UCHAR>(line.SASDESMode);
  s.SASHashMode = static_cast<UCHAR>(line.SASHashMode);
  s.SASAutoChgSessKey = static_cast<USHORT>(line.SASAutoChgSessKey);
  s.SASAutoSign = static_cast<USHORT>(line.SASAutoSign);
  // The length is limited before the copy below uses it. A configured 1000 becomes
  // kSasCertificateBytes, and bytes behind the stored length keep their former content.
  s.SASCertificateLen = static_cast<USHORT>(std::min<ULONG>(line.SASCertificateLen, kSasCertificateBytes));
  std::memcpy(s.SASCertificateData, line.SASCertificateData, s.SASCertificateLen);
  s.SASEncSecretKeyLen = static_cast<UCHAR>(std::min<ULONG>(line.SASEncSecretKeyLen, kSasEncSecretKeyBytes));
  // The length counts the secret key's octets, the data holds the whole
  // cipher blocks that cover them.
  std::memcpy(s.SASEncSecretKeyData, line.SASEncSecretKeyData, sizeof s.SASEncSecretKeyData);
}

bool FillLine(AdapterRecord& record, const LineConfig& line) {
  DriverLineSettings& settings = driverLineSettings;
  record.CodingLaw = static_cast<USHORT>(line.CodingLaw);
  settings.CodingLaw = record.CodingLaw;
  record.CalledFixedNumberingPlan = static_cast<USHORT>(line.CalledFixedNumberingPlan);
  record.CalledFixedTypeOfNumber = static_cast<USHORT>(line.CalledFixedTypeOfNumber);
  record.CallingFixedNumberingPlan = static_cast<USHORT>(line.CallingFixedNumberingPlan);
  record.CallingFixedTypeOfNumber = static_cast<USHORT>(line.CallingFixedTypeOfNumber);
  record.ScreeningPresentationIndication = static_cast<USHORT>(line.ScreeningPresentationIndication);
  record.DProtocol = static_cast<USHORT>(line.DProtocol);
  // Replaces the value stored just above, so this check has to come after it.
  if (line.DProtocol == kDProtocolChannelConnect) {
    record.DProtocol = 1;
    settings.IsacChannelConnect = 1;
  }
  // FixedTEI counts only when UseFixedTEI is set; otherwise 0xFFFF marks that none is fixed.
  record.Tei = line.UseFixedTEI != 0 ? static_cast<USHORT>(line.FixedTEI) : kTeiAssigned;
  settings.Tei = record.Tei;
  if (line.PointToMultipoint == 0) {
    record.LineModeFlags |= LINE_MODE_POINT_TO_POINT;
    // Must follow the assignment of the record's TEI. On a point-to-point line the two differ on
    // purpose: the record may hold 0xFFFF while the driver's value is 0.
    settings.Tei = 0;
  }
  const ULONG spidProperties[2] = {line.SPID1Property, line.SPID2Property};
  const char* spids[2] = {line.SPID1, line.SPID2};
  const ULONG signalPrimary[2] = {line.SignalPrimaryDN1, line.SignalPrimaryDN2};
  bool spidsValid = true;
  for (int i = 0; i < 2; ++i) {
    EndpointConfig& endpoint = record.Endpoint[i];
    std::memcpy(endpoint.Spid, spids[i], kRecordSpidBytes);
    FillNumbers(endpoint, i == 0 ? line.DN1 : line.DN2);
    // The &= does not short-circuit, so the second endpoint's property is stored even when the
    // first was refused.
    spidsValid &= StoreSpidProperty(endpoint.SpidProperty, spidProperties[i]);
    endpoint.SignalPrimaryDN = static_cast<USHORT>(signalPrimary[i]);
    endpoint.SignalDN2AsPrimaryDN1 = static_cast<USHORT>(line.SignalDN2AsPrimaryDN1);
    // Both endpoints are marked active, even one without a number.
    endpoint.Active = 1;
  }
  settings.FaxMaxTransmissionRate = line.FaxMaxTransmissionRate;
  settings.FaxDisableECM = line.FaxDisableECM;
  settings.MaxModemRate = line.MaxModemRate;
  FillSecuritySettings(line);
  record.S0Termination = static_cast<USHORT>(line.S0Termination);
  record.DL2Permanent = static_cast<USHORT>(line.DL2Permanent);
  // An invalid SPID property shows only in this result; the rest of the record and the settings
  // are filled all the same.
  return spidsValid;
}

}  // namespace

// A card kind without wiring does not show in the result, so a 1 does not mean that the record can
// be bound.
ULONG FillAdapterRecord(AdapterRecord* record, const ControllerConfig* config) {
  FillHardware(*record, *config);
  return FillLine(*record, config->Line[0]) ? 1 : 0;
}

ULONG CalInitAdapterLayer(CalContext* context, ControllerConfig* config) {
  CAL_InitContext(context, config->CardKind, &adapterRecord);
  // Without the clearing, a controller filled later would inherit the point-to-point flag, which
  // FillLine only ever sets.
  std::memset(&adapterRecord, 0, sizeof adapterRecord);
  const ULONG filled = FillAdapterRecord(&adapterRecord, config);
  // Called even when the fill reported an invalid property; either failure makes the result 0.
  const ULONG bound = BindHardwareAccess(&adapterRecord);
  return filled != 0 && bound != 0 ? 1 : 0;
}
