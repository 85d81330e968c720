// The NCPI that carries X.25 fields to and from CAPI applications: a length
// octet, then flags (bit 0 the D bit), group and channel, then the packet's
// octets from its fourth on (addresses, facilities and call user data, or
// cause and diagnostic).
#pragma once

#include <span>

#include "ntdef.h"
#include "x25_facilities.h"

inline constexpr USHORT X25_NCPI_HEAD = 3;  // flags, group, channel
inline constexpr UCHAR X25_NCPI_FLAG_D = 0x01;
// Info of CONNECT_B3_CONF for an NCPI too short or with invalid facilities.
inline constexpr USHORT X25_INFO_NCPI_INVALID = 0x3008;
// The NCPI of an indication the layer makes itself (cause with bit 7 set).
inline constexpr USHORT X25_LOCAL_NCPI_SIZE = 6;

// An NCPI struct as the user sent it, bounded by its length octet and by the
// bytes there are.
struct X25Ncpi {
  USHORT length;  // content octets
  UCHAR flags;
  UCHAR channel;
  std::span<const UCHAR> body;  // behind the three head octets
};
X25Ncpi X25ReadNcpi(std::span<const UCHAR> ncpiStruct);

// Writes the NCPI of a received packet over its header in place: `buffer`
// is one octet of room followed by the packet. The struct is cut to what
// an NCPI holds. Returns the struct's size, its length octet included.
USHORT X25NcpiOverHeader(std::span<UCHAR> buffer, UCHAR flags);

// {5, 0, 0, 0, cause + 0x80, diagnostic}.
void X25BuildLocalNcpi(std::span<UCHAR, X25_LOCAL_NCPI_SIZE> out, UCHAR cause, UCHAR diagnostic);

// A connect request's NCPI: 0 or X25_INFO_NCPI_INVALID. An empty one stands
// for no addresses and no facilities.
USHORT X25CheckCallRequestNcpi(const X25Ncpi& ncpi, UCHAR modulus, X25FacilityValues& values);
// A connect response's NCPI: whether it is acceptable. Empty and head-only
// ones are; one of 1 or 2 octets is not.
bool X25CheckCallAcceptedNcpi(const X25Ncpi& ncpi, UCHAR modulus, X25FacilityValues& values);
