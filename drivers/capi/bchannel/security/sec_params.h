// What one station of a secured connection announces and holds for a call:
// the parameters carried by the protocol's elements, and the control block
// of a control exchange.
#pragma once

#include "sec_cipher.h"
#include "sec_digest.h"
#include "sec_key_exchange.h"

inline constexpr ULONG SEC_MAX_TEXT = 24;

// Switch and countdown-control values: 2 leaves a setting as it is.
inline constexpr UCHAR SEC_CONTROL_KEEP = 2;

struct SecControlBlock {
  UCHAR keyChangeControl;  // 0 enables the countdown, 1 disables it
  UCHAR signatureControl;
  UCHAR encryptSwitch;
  UCHAR signSwitch;
  UCHAR digestReset;
  UCHAR newKey;
  UCHAR signatureAttached;
  bool operator==(const SecControlBlock&) const = default;
};

struct SecurityParams {
  // element 1
  UCHAR challengeRequest;  // 0 or 4
  UCHAR accessCheck;       // 0 or 16
  UCHAR abortOnAuthenticationFailure;
  // element 2
  UCHAR desMode;
  UCHAR encrypt;  // 0 or 8
  USHORT keyChangeInterval;
  // element 3
  UCHAR hashMode;
  UCHAR sign;
  USHORT signatureInterval;
  UCHAR abortOnSignatureFailure;  // 0 or 2
  SecOctetString challenge;       // element 6
  SecOctetString response;        // element 7
  SecCertificateRef certificate;  // element 4
  UCHAR textLength;               // element 5
  UCHAR text[SEC_MAX_TEXT];
  USHORT errorCode;                           // element 10
  SecSessionKeyTransfer sessionKeyTransfer;   // element 8
  SecControlBlock control;                    // element 11
  SecOctetString signature;                   // element 9
  // In the own block they serve sent data, in the peer block received data.
  SecDigest digest;
  SecCipher cipher;
  SecPublicKey publicKey;
};
