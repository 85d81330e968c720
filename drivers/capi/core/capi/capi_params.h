// Parameter helpers of the message layer: splitting a list of struct
// parameters, copying structs and party numbers into outgoing messages,
// and the info blocks handed to the B-channel entities.
#pragma once

#include "ntdef.h"

struct AppRecord;

// A parsed struct: its content's length and first byte; {0, null} when empty.
// It points into the message it was read from.
struct StructRef {
  USHORT length;
  const UCHAR* content;
};

// An info or reason value and an optional struct for a B-channel entity,
// from the application's heap; the entity that receives it frees it.
struct InfoBlock {
  USHORT value;
  USHORT structLength;  // of the struct below, its length byte included
  UCHAR structBytes[1];
};
inline constexpr USHORT INFO_BLOCK_HEADER = offsetof(InfoBlock, structBytes);

// Reads `count` structs from `length` bytes; 0x2007 when the bytes end first.
USHORT CapiGetStructs(const UCHAR* buffer, ULONG length, StructRef* refs, ULONG count);

UCHAR* CopyBytes(UCHAR* destination, const UCHAR* source, USHORT count);

// What a struct in the one-byte length form holds.
inline constexpr USHORT CAPI_STRUCT_SHORT_MAX = 254;
// The content bytes CopyStruct writes of `length`.
constexpr USHORT StructSize(USHORT length) { return length < CAPI_STRUCT_SHORT_MAX ? length : CAPI_STRUCT_SHORT_MAX; }

// The one-byte length form; longer content is cut to 254 bytes.
UCHAR* CopyStruct(UCHAR* destination, const UCHAR* content, USHORT length);

// A Q.931 party number element's content (octet 3, octet 3a when present,
// digits) as a CAPI party number struct. Without octet 3a the struct gets
// one: presentation allowed, user-provided, not screened. Cut to 254 bytes.
UCHAR* CopyPartyNumber(UCHAR* destination, const UCHAR* content, USHORT length);
// The bytes CopyPartyNumber writes behind the length byte.
USHORT PartyNumberSize(const StructRef& element);

// Null when the heap has no room.
InfoBlock* BuildInfoBlock(AppRecord* application, USHORT value, const StructRef* structure);
