// A bounded walk over a CM_RESOURCE_LIST: full descriptors follow each other
// without gaps, each ending after its own count of partial descriptors.
#include "resource_list_reader.h"

#include <cstring>

#include "ntctl/fatal.h"

namespace hal {

namespace {

// Reads records by byte offset from a list whose counts come from the driver. It borrows the
// buffer and the caller's name, so both must outlive it.
class ListReader {
 public:
  ListReader(const CM_RESOURCE_LIST* list, ULONG size, const char* caller)
      : bytes_(reinterpret_cast<const UCHAR*>(list)), size_(size), caller_(caller) {}

  template <typename T>
  T ReadAt(std::size_t offset) const {
    // The offset is compared first so that the subtraction cannot wrap below zero. With 20 bytes
    // and a ULONG at offset 18, 2 bytes remain, fewer than 4, and the machine stops.
    NT_ASSERT_MSG(offset <= size_ && size_ - offset >= sizeof(T),
                  "%s: the resource list of %u bytes ends inside a record at offset %zu", caller_, size_, offset);
    T value;
    // Copying the bytes out means the record need not be aligned for T inside the driver's buffer.
    std::memcpy(&value, bytes_ + offset, sizeof(T));
    return value;
  }

 private:
  const UCHAR* bytes_;
  ULONG size_;
  const char* caller_;
};

// Turns one non-null descriptor into a range, reading the union member that Type selects.
// Disposition is checked before type, so a bad one stops whatever the resource is.
ClaimedRange RangeOf(const CM_PARTIAL_RESOURCE_DESCRIPTOR& d, const char* caller) {
  NT_ASSERT_MSG(d.ShareDisposition <= CmResourceShareShared, "%s: share disposition %u in a resource descriptor",
                caller, d.ShareDisposition);
  const bool shared = d.ShareDisposition == CmResourceShareShared;
  switch (d.Type) {
    case CmResourceTypePort:
    case CmResourceTypeMemory: {
      const ULONG length = d.Type == CmResourceTypePort ? d.u.Port.Length : d.u.Memory.Length;
      const auto start =
          static_cast<ULONGLONG>(d.Type == CmResourceTypePort ? d.u.Port.Start.QuadPart : d.u.Memory.Start.QuadPart);
      // An empty range would describe no address, yet the arbiter's overlap test could still match
      // it inside another range.
      NT_ASSERT_MSG(length > 0, "%s: a %s range at 0x%llx of length 0", caller,
                    d.Type == CmResourceTypePort ? "port" : "memory", static_cast<unsigned long long>(start));
      return {d.Type == CmResourceTypePort ? ResourceKind::Port : ResourceKind::Memory, start, length, shared};
    }
    case CmResourceTypeInterrupt:
      return {ResourceKind::Interrupt, d.u.Interrupt.Level, 1, shared};
    default:
      ntctl::Fatal("%s: resource descriptor type %u is not arbitrated by this machine", caller, d.Type);
  }
}

}  // namespace

std::vector<ClaimedRange> ReadResourceList(const CM_RESOURCE_LIST* list, ULONG size, const char* caller) {
  std::vector<ClaimedRange> ranges;
  const ListReader reader(list, size, caller);
  const auto fullCount = reader.ReadAt<ULONG>(FIELD_OFFSET(CM_RESOURCE_LIST, Count));
  std::size_t full = FIELD_OFFSET(CM_RESOURCE_LIST, List);
  for (ULONG i = 0; i < fullCount; i++) {
    // Neither count is checked up front: one that is too large runs into the bounds check of
    // ReadAt at the first record past the end.
    const auto partialCount =
        reader.ReadAt<ULONG>(full + FIELD_OFFSET(CM_FULL_RESOURCE_DESCRIPTOR, PartialResourceList.Count));
    std::size_t partial = full + FIELD_OFFSET(CM_FULL_RESOURCE_DESCRIPTOR, PartialResourceList.PartialDescriptors);
    for (ULONG j = 0; j < partialCount; j++, partial += sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR)) {
      const auto descriptor = reader.ReadAt<CM_PARTIAL_RESOURCE_DESCRIPTOR>(partial);
      if (descriptor.Type != CmResourceTypeNull) ranges.push_back(RangeOf(descriptor, caller));
    }
    // The inner loop leaves `partial` just behind the last descriptor, which is where the next
    // full descriptor starts; with a partial count of zero that is right after the header.
    full = partial;
  }
  return ranges;
}

}  // namespace hal
