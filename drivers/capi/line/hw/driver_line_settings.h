// Line settings that hold for the whole driver, copied from the controller's
// line configuration when its record is filled: the coding law, the TEI,
// the fax, modem and security settings the B-channel layers read.
#pragma once

#include "ntdef.h"

inline constexpr ULONG kSasCertificateBytes = 300;
inline constexpr ULONG kSasEncSecretKeyBytes = 72;

struct DriverLineSettings {
  USHORT CodingLaw;
  USHORT Tei;  // 0xFFFF assigned by the network; 0 on a point-to-point line
  // The line was configured with D-channel protocol 8001.
  USHORT IsacChannelConnect;
  ULONG FaxMaxTransmissionRate;
  ULONG FaxDisableECM;
  ULONG MaxModemRate;
  UCHAR SASStateMask;
  UCHAR SASEventMask;
  UCHAR SASDESMode;
  UCHAR SASHashMode;
  USHORT SASAutoChgSessKey;
  USHORT SASAutoSign;
  USHORT SASCertificateLen;
  UCHAR SASCertificateData[kSasCertificateBytes];
  UCHAR SASEncSecretKeyLen;
  UCHAR SASEncSecretKeyData[kSasEncSecretKeyBytes];
};

extern DriverLineSettings driverLineSettings;
