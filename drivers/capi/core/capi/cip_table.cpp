/*
 * Translates between CIP values and bearer capability and high layer compatibility bytes by
 * walking one byte table up to its end marker. The table is shared, writable state: CipTableInit
 * patches it in place and every later lookup sees the change until CipTableReset. Order in the
 * table matters, because CipToBearer takes the first entry of a CIP and BearerToCip the last
 * match. CipToBearer hands out pointers into the table, so a later rewrite shows through them.
 */
#include "cip_table.h"

#include <array>

#include "capi/capi_info.h"
#include "memory_routines.h"

namespace {

constexpr UCHAR kEndCip = 255;

// {CIP, BC length, BC, HLC length, HLC}..., ended by CIP 255.
constexpr UCHAR kDelivered[] = {
    1,  3, 0x80, 0x90, 0xA3,       0,
    2,  2, 0x88, 0x90,             0,
    2,  4, 0x88, 0x90, 0xC6, 0xE6, 0,
    3,  2, 0x89, 0x90,             0,
    4,  3, 0x90, 0x90, 0xA3,       0,
    5,  2, 0x91, 0x90,             0,
    6,  2, 0x98, 0x90,             0,
    7,  4, 0x88, 0xC0, 0xC6, 0xE6, 0,
    7,  4, 0x88, 0xC0, 0xC2, 0xE6, 0,
    8,  4, 0x88, 0x90, 0x21, 0x8F, 0,
    8,  4, 0x89, 0x90, 0x21, 0x8F, 0,
    9,  3, 0x91, 0x90, 0xA5,       0,
    16, 3, 0x80, 0x90, 0xA3,       2, 0x91, 0x81,
    17, 3, 0x90, 0x90, 0xA3,       2, 0x91, 0x84,
    18, 2, 0x88, 0x90,             2, 0x91, 0xA1,
    19, 2, 0x88, 0x90,             2, 0x91, 0xA4,
    20, 2, 0x88, 0x90,             2, 0x91, 0xA8,
    21, 2, 0x88, 0x90,             2, 0x91, 0xB1,
    22, 2, 0x88, 0x90,             2, 0x91, 0xB2,
    23, 2, 0x88, 0x90,             2, 0x91, 0xB5,
    24, 2, 0x88, 0x90,             2, 0x91, 0xB8,
    25, 2, 0x88, 0x90,             2, 0x91, 0xC1,
    26, 3, 0x91, 0x90, 0xA5,       2, 0x91, 0x81,
    27, 3, 0x91, 0x90, 0xA5,       3, 0x91, 0xE0, 0x01,
    28, 2, 0x88, 0x90,             3, 0x91, 0xE0, 0x02,
    kEndCip, 0, 0,
};

// Writable: a µ-law line rewrites it once at start.
std::array<UCHAR, sizeof(kDelivered)> cipTable = std::to_array(kDelivered);

struct CipEntry {
  UCHAR cip;
  StructRef bc;
  StructRef hlc;
  UCHAR* bcBytes;
};

// Calls visit(entry) for each entry in table order.
template <typename Visit>
void ForEachEntry(Visit visit) {
  ULONG offset = 0;
  // Only the first byte of an entry is tested, so a 255 inside an element would not end the walk.
  while (cipTable[offset] != kEndCip) {
    const UCHAR cip = cipTable[offset];
    const UCHAR bcLength = cipTable[offset + 1];
    UCHAR* bc = &cipTable[offset + 2];
    const UCHAR hlcLength = cipTable[offset + 2 + bcLength];
    const UCHAR* hlc = &cipTable[offset + 3 + bcLength];
    // bcBytes is the address in bc.content without the const, so that CipTableInit can write
    // through it.
    visit(CipEntry{cip, {bcLength, bc}, {hlcLength, hlcLength == 0 ? nullptr : hlc}, bc});
    // CIP 1 takes 3 + 3 + 0 = 6 bytes, so the first entry of CIP 2 starts at offset 6.
    offset += 3 + bcLength + hlcLength;
  }
}

bool SameBytes(const StructRef& a, const UCHAR* b, USHORT bLength) {
  // An empty element matches nothing, not even another empty one; a call without a BC therefore
  // ends at CIP 0.
  return a.length != 0 && a.length == bLength && MemCompare(a.content, b, bLength) == 0;
}

}  // namespace

void CipTableReset() { cipTable = std::to_array(kDelivered); }

void CipTableInit(USHORT index, UCHAR from, UCHAR to) {
  ForEachEntry([&](const CipEntry& entry) {
    // Without the length test, index 2 on a two-byte BC would reach the HLC length and could
    // derail the walk.
    if (index < entry.bc.length && entry.bcBytes[index] == from) {
      entry.bcBytes[index] = to;
    }
  });
}

USHORT CipToBearer(USHORT cip, StructRef* bc, StructRef* hlc) {
  if (cip == 0) {
    return CAPI_NOERROR;
  }
  bool found = false;
  ForEachEntry([&](const CipEntry& entry) {
    // The walk cannot be stopped, so later entries are skipped here: CIP 2 yields 88 90, not its
    // four-byte variant.
    if (found || entry.cip != cip) {
      return;
    }
    found = true;
    if (bc->length == 0) {
      *bc = entry.bc;
    }
    if (hlc->length == 0) {
      *hlc = entry.hlc;
    }
  });
  return found ? CAPI_NOERROR : CAPI_CIP_UNKNOWN;
}

USHORT BearerToCip(const UCHAR* bc, USHORT bcLength, const UCHAR* hlc, USHORT hlcLength, ULONG* mask) {
  USHORT last = 0;
  *mask = 0;
  ForEachEntry([&](const CipEntry& entry) {
    if (!SameBytes(entry.bc, bc, bcLength)) {
      return;
    }
    // An entry without HLC accepts any HLC. BC 88 90 with HLC 91 A1 matches CIP 2 and 18, giving
    // mask 0x00040004 and the result 18.
    if (entry.hlc.length != 0 && !SameBytes(entry.hlc, hlc, hlcLength)) {
      return;
    }
    *mask |= 1u << (entry.cip & 31);
    // Entries with an HLC stand behind those with the same BC alone, so the last match is the more
    // specific one.
    last = entry.cip;
  });
  return last;
}
