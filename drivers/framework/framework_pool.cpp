/*
 * Backs framework objects with non-paged pool, which may be touched at raised IRQL, and string
 * copies with paged pool, all under one tag.
 */
#include "framework/framework_pool.h"

#include "nt/rtl.h"

void* CPoolObject::operator new(std::size_t size) noexcept {
  return ExAllocatePoolWithTag(NonPagedPool, size, kFrameworkPoolTag);
}

void CPoolObject::operator delete(void* memory) noexcept {
  if (memory != nullptr) ExFreePool(memory);
}

BOOLEAN CopyUnicodeString(UNICODE_STRING& copy, const UNICODE_STRING& source) {
  // Emptied first, so a failed or zero-size copy can still go to FreeUnicodeString.
  copy = UNICODE_STRING{};
  // With Length 12 and MaximumLength 10 the room is 12, so the copy below fits.
  USHORT room = source.MaximumLength > source.Length ? source.MaximumLength : source.Length;
  if (room == 0) return TRUE;
  auto buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, room, kFrameworkPoolTag));
  if (buffer == nullptr) return FALSE;
  RtlCopyMemory(buffer, source.Buffer, source.Length);
  copy.Buffer = buffer;
  copy.Length = source.Length;
  copy.MaximumLength = room;
  return TRUE;
}

void FreeUnicodeString(UNICODE_STRING& copy) {
  if (copy.Buffer != nullptr) ExFreePool(copy.Buffer);
  copy = UNICODE_STRING{};
}
