/*
 * Splits a run of CAPI structs into references that point into the message, and writes such
 * content back out behind a one-byte length. The copy functions return the position behind their
 * last byte, so calls can be chained through one output pointer. Sizes and copies go through the
 * same cut at 254 bytes, so a caller can allocate by size first and copy afterwards, as
 * BuildInfoBlock does.
 */
#include "capi_params.h"

#include "app_table.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "memory_routines.h"
#include "sync_wrappers.h"

namespace {

constexpr UCHAR kExtensionBit = 0x80;
// Octet 3a: presentation allowed, user-provided, not screened.
constexpr UCHAR kDefaultPresentation = 0x80;

// Empty content has no octet 3 to extend, so it counts as lacking nothing and no byte is read.
bool LacksOctet3a(const UCHAR* content, USHORT length) { return length != 0 && (content[0] & kExtensionBit) != 0; }

}  // namespace

USHORT CapiGetStructs(const UCHAR* buffer, ULONG length, StructRef* refs, ULONG count) {
  ULONG offset = 0;
  ULONG read = 0;
  while (read < count && offset < length) {
    const UCHAR first = buffer[offset];
    if (first == 0) {
      refs[read++] = {0, nullptr};
      offset += 1;
      continue;
    }
    ULONG contentOffset = offset + 1;
    ULONG contentLength = first;
    if (first == CAPI_STRUCT_LONG) {
      if (length - offset < 3) {
        return CAPI_ILLEGAL_PARAMETER_CODING;
      }
      // Low byte first: 0x2C 0x01 gives 300.
      contentLength = static_cast<ULONG>(buffer[offset + 1] | buffer[offset + 2] << 8);
      // In both forms contentOffset is at most `length` here, so the subtraction in the next check
      // cannot wrap.
      contentOffset = offset + 3;
    }
    // A struct that claims more than the message holds would lead a handler
    // past the end of the message.
    if (contentLength > length - contentOffset) {
      return CAPI_ILLEGAL_PARAMETER_CODING;
    }
    refs[read++] = {static_cast<USHORT>(contentLength), contentLength == 0 ? nullptr : buffer + contentOffset};
    offset = contentOffset + contentLength;
  }
  // Bytes behind the last wanted struct are ignored; on a failure the refs read so far stay
  // filled.
  return read == count ? CAPI_NOERROR : CAPI_ILLEGAL_PARAMETER_CODING;
}

UCHAR* CopyBytes(UCHAR* destination, const UCHAR* source, USHORT count) {
  if (count != 0) {
    MemCopy(destination, source, count);
  }
  return destination + count;
}

UCHAR* CopyStruct(UCHAR* destination, const UCHAR* content, USHORT length) {
  const USHORT kept = StructSize(length);
  *destination = static_cast<UCHAR>(kept);
  return CopyBytes(destination + 1, content, kept);
}

UCHAR* CopyPartyNumber(UCHAR* destination, const UCHAR* content, USHORT length) {
  if (!LacksOctet3a(content, length)) {
    return CopyStruct(destination, content, length);
  }
  // Content 0x81 '1' '2' gives kept = 4 and the bytes 04 01 80 '1' '2'. The content has at least
  // one byte here, so kept is at least 2 and kept - 2 cannot go negative.
  const USHORT kept = PartyNumberSize({length, content});
  destination[0] = static_cast<UCHAR>(kept);
  destination[1] = static_cast<UCHAR>(content[0] & ~kExtensionBit);
  destination[2] = kDefaultPresentation;
  return CopyBytes(destination + 3, content + 1, static_cast<USHORT>(kept - 2));
}

USHORT PartyNumberSize(const StructRef& element) {
  const bool added3a = LacksOctet3a(element.content, element.length);
  return StructSize(static_cast<USHORT>(added3a ? element.length + 1 : element.length));
}

InfoBlock* BuildInfoBlock(AppRecord* application, USHORT value, const StructRef* structure) {
  // No structure means no struct bytes at all; an empty one still takes a single length byte of 0.
  const USHORT structLength = structure == nullptr ? 0 : static_cast<USHORT>(StructSize(structure->length) + 1);
  auto* block = static_cast<InfoBlock*>(SyncHeapAlloc(application->heapBase, INFO_BLOCK_HEADER + structLength));
  if (block == nullptr) {
    return nullptr;
  }
  block->value = value;
  block->structLength = structLength;
  if (structure != nullptr) {
    CopyStruct(block->structBytes, structure->content, structure->length);
  }
  return block;
}
