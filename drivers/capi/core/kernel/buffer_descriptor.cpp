/*
 * Hands out, finds and frees receive buffer descriptors in a table the caller owns. Two flag bits
 * carry the state: allocation sets in use, handing out adds the second bit, and freeing clears
 * both. Nothing locks here.
 */
#include "buffer_descriptor.h"

#include <span>

namespace {

bool InUse(const BufferDescriptor& descriptor) { return (descriptor.flags & BUFFER_IN_USE) != 0; }

// A null table becomes an empty span whatever the count, so the loops over it simply do not run.
std::span<BufferDescriptor> Table(BufferDescriptor* table, USHORT count) {
  return table == nullptr ? std::span<BufferDescriptor>{} : std::span<BufferDescriptor>{table, count};
}

}  // namespace

BufferDescriptor* BufferAlloc(NcciRecord* owner, BufferDescriptor* table, USHORT count) {
  for (BufferDescriptor& descriptor : Table(table, count)) {
    if (InUse(descriptor)) continue;
    // Assigned, not or-ed, so a new use starts without the handed-out bit.
    descriptor.flags = BUFFER_IN_USE;
    descriptor.owner = owner;
    descriptor.length = 0;
    descriptor.work1 = 0;
    descriptor.work2 = 0;
    return &descriptor;
  }
  return nullptr;
}

void BufferFree(BufferDescriptor* descriptor) {
  if (descriptor != nullptr) descriptor->flags = 0;
}

void BufferHandOut(BufferDescriptor* descriptor, USHORT handle) {
  descriptor->handle = handle;
  descriptor->flags |= BUFFER_HANDED_OUT;
}

BufferDescriptor* BufferFindByHandle(BufferDescriptor* table, USHORT count, NcciRecord* owner, USHORT handle) {
  for (BufferDescriptor& descriptor : Table(table, count)) {
    // The owner is compared too, since two connections may use the same handle number.
    if (InUse(descriptor) && (descriptor.flags & BUFFER_HANDED_OUT) != 0 && descriptor.owner == owner &&
        descriptor.handle == handle) {
      return &descriptor;
    }
  }
  return nullptr;
}

void BufferFreeOwner(NcciRecord* owner, BufferDescriptor* table, USHORT count) {
  for (BufferDescriptor& descriptor : Table(table, count)) {
    if (InUse(descriptor) && descriptor.owner == owner) BufferFree(&descriptor);
  }
}
