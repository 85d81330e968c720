// The access list: rows of 24 octets, the first two octets of row 0 holding
// the row count (u16, as the machine stores it: low octet first). A row is
// {2 octets, u8 verdict, u8 kind, u8 name length, 1 reserved octet,
// 18 octets of name}.
#pragma once

#include "sec_certificate.h"

inline constexpr ULONG SEC_ACCESS_ROW = 24;
inline constexpr ULONG SEC_ACCESS_NAME = 18;
inline constexpr ULONG SEC_ACCESS_VERDICT_OFFSET = 2;
inline constexpr ULONG SEC_ACCESS_KIND_OFFSET = 3;
inline constexpr ULONG SEC_ACCESS_NAME_LENGTH_OFFSET = 4;
inline constexpr ULONG SEC_ACCESS_NAME_OFFSET = 6;

enum SecAccessVerdict : UCHAR { SEC_ACCESS_INACTIVE = 0, SEC_ACCESS_REFUSE = 1, SEC_ACCESS_ACCEPT = 2 };
// Kind 0 rows test the peer's holder name, every other kind its group name.
enum SecAccessKind : UCHAR { SEC_ACCESS_BY_NAME = 0, SEC_ACCESS_BY_GROUP = 1 };

struct SecAccessList {
  ULONG length;  // octets present; rows beyond them are not read
  const UCHAR* octets;
};

// 0 accepts the peer, 1 refuses it.
ULONG SecCheckAccess(const SecCertificateRef& peer, const SecCertificateRef& own, const SecAccessList& list);
