// A controller's configuration as the registry gives it: the board's values
// and those of its line.
#pragma once

#include "ntdef.h"

// Card kinds the CardType values map to.
enum : ULONG {
  CARD_KIND_NONE = 0,
  CARD_KIND_ISA = 7,           // index-port ISA board
  CARD_KIND_ISA_UNUSED = 8,    // has no configuration
  CARD_KIND_PCCARD_IO = 9,     // PC Card configured by the system PCMCIA driver
  CARD_KIND_ISA_PNP = 10,      // ISA Plug and Play board
  CARD_KIND_PCCARD_PAIR = 14,  // kind 9 whose card answers the pair layout only
  CARD_KIND_PCI_PLAIN = 12,    // no board layout of its own; not detected
  CARD_KIND_PCI = 13,          // PCI board behind the bridge window
  CARD_KIND_PCCARD_ATTR = 15,  // PC Card configured through attribute memory
};

// Interface types the mapping sets.
enum : ULONG { BUS_TYPE_ISA = 1, BUS_TYPE_PCI = 5 };

inline constexpr ULONG kSpidBytes = 20;            // 19 characters and a zero
inline constexpr ULONG kDirectoryNumbers = 5;
inline constexpr ULONG kDirectoryNumberBytes = 21;  // 20 characters and a zero
inline constexpr ULONG kCertificateBytes = 300;
inline constexpr ULONG kEncSecretKeyArea = 80;
inline constexpr ULONG kEncSecretKeyBytes = 72;  // the longest enciphered key the security layer takes
inline constexpr ULONG kNumberEntries = 10;
inline constexpr ULONG kNumberEntryBytes = 30;
inline constexpr ULONG kCardNameCharacters = 64;
inline constexpr ULONG kRegistryPathCharacters = 200;  // 400 bytes

struct LineConfig {
  ULONG CodingLaw;
  ULONG LineAccess;
  ULONG FirstBChannel;
  ULONG LastBChannel;
  ULONG BChannelMask;
  ULONG LineCode;
  ULONG FramingFormat;
  ULONG DChannelOn;
  ULONG PointToMultipoint;
  ULONG DProtocol;
  ULONG CalledFixedNumberingPlan;
  ULONG CalledFixedTypeOfNumber;
  ULONG CallingFixedNumberingPlan;
  ULONG CallingFixedTypeOfNumber;
  ULONG ScreeningPresentationIndication;
  ULONG UseFixedTEI;
  ULONG FixedTEI;
  ULONG S0Termination;
  ULONG DL2Permanent;
  char Numbers[kNumberEntries][kNumberEntryBytes];  // not filled from the registry
  ULONG SPID1Property;
  ULONG SPID2Property;
  ULONG SignalDN2AsPrimaryDN1;
  ULONG SignalPrimaryDN1;
  ULONG SignalPrimaryDN2;
  char SPID1[kSpidBytes];
  char SPID2[kSpidBytes];
  char DN1[kDirectoryNumbers][kDirectoryNumberBytes];
  char DN2[kDirectoryNumbers][kDirectoryNumberBytes];
  ULONG FaxMaxTransmissionRate;
  ULONG FaxDisableECM;
  ULONG FaxDateTimeStyle;
  ULONG MaxModemRate;
  ULONG SASStateMask;
  ULONG SASEventMask;
  ULONG SASDESMode;
  ULONG SASHashMode;
  ULONG SASAutoChgSessKey;
  ULONG SASAutoSign;
  ULONG SASCertificateLen;
  UCHAR SASCertificateData[kCertificateBytes];
  ULONG SASEncSecretKeyLen;
  UCHAR SASEncSecretKeyData[kEncSecretKeyArea];
  ULONG CompressionType;
  ULONG LineBitrate;
  ULONG BChannelBundling;
  ULONG PrimaryClockSourceOn;
  ULONG TESide;
};

struct ControllerConfig {
  ULONG CardKind;
  ULONG CardRevision;
  UNICODE_STRING CardName;  // over CardNameBuffer
  WCHAR CardNameBuffer[kCardNameCharacters];
  ULONG BusType;
  ULONG BusNumber;
  ULONG InterruptMode;  // 1 latched, 0 level-sensitive
  ULONG InterruptNumber;
  UCHAR ShareVector;
  UCHAR Irql;  // from the bus vector translation
  ULONG InterruptConnected;
  ULONG WindowMapped;
  // The driver's registry path, copied by detection: the claimant of the
  // PCI slot's resources.
  UNICODE_STRING RegistryPathCopy;  // over RegistryPathBuffer
  WCHAR RegistryPathBuffer[kRegistryPathCharacters];
  ULONG NumberOfLines;  // always 1
  LineConfig Line[1];   // the driver reads line 1 only
  // The board-kind area, filled by card kind.
  ULONG ConfigBase;
  ULONG ConfigAux0;
  ULONG ConfigAux1;
  ULONG ConfigAux2;
  ULONG ConfigAux3;
  ULONG ConfigAux4;
  ULONG ConfigAux5;
  UCHAR BoostValue;
  // PCI: the bridge window as mapped, for its bus cycles and its unmapping.
  PVOID MappedWindow;
  // Card kind 7: the probe found a board with its index port at base+3.
  UCHAR IndexPortAtBase3;
};
