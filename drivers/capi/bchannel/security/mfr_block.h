// The maker block that entity 21 carries in the XID information of a
// B-channel link, and the search for a maker element by its 3-octet id.
#pragma once

#include "ntdef.h"

// F0 00 0C 00 03 "Rax" 01 02 00 00 and 15 zero octets; the security layer
// writes its own announcement element into the last 12.
inline constexpr USHORT MFR_BLOCK_LENGTH = 27;
inline constexpr USHORT MFR_MAKER_ELEMENT_LENGTH = 15;
inline constexpr UCHAR MFR_MAKER_ID[3] = {'R', 'a', 'x'};
// The octets in front of a maker id: code, u16 length, 00 03.
inline constexpr USHORT MFR_ID_OFFSET = 5;

void MfrBlockWrite(UCHAR (&block)[MFR_BLOCK_LENGTH]);

// The start of the first element (5 octets before the id) that carries the
// id in the data, or null. An id found closer than 5 octets to the start
// has no element in front of it and does not count.
const UCHAR* FindByMakerId(const UCHAR* data, USHORT length, const UCHAR (&id)[3]);
