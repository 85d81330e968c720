// Any octets as a received layer-3 message, read under any protocol and
// checked with any slots required: every slot the parser fills lies inside
// the message, and neither the parser nor the checks read beyond it (the
// message sits in a block of exactly its size).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "adapter_record.h"
#include "ie_checks.h"
#include "l3_call_record.h"
#include "l3_variant.h"
#include "q931_parser.h"

namespace {

constexpr USHORT kProtocols[] = {1, 4, 6, 10, 11, 14, 18, 19, 22, 24, 25, 2};

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  AdapterRecord controller{};
  controller.DProtocol = kProtocols[data[0] % (sizeof kProtocols / sizeof kProtocols[0])];
  // One bit of the second octet per group of slots: mandatory or optional.
  const std::uint8_t requirements = data[1];
  const std::size_t length = size - 2;
  std::unique_ptr<UCHAR[]> message(new UCHAR[length == 0 ? 1 : length]);
  std::memcpy(message.get(), data + 2, length);

  L3Descriptor descriptor{};
  L3ParseQ931(&descriptor, {message.get(), length}, L3VariantOf(controller.DProtocol));
  Require(length >= 4 || descriptor.flags == L3_FLAG_TOO_SHORT, "a short message read as more");
  for (const IeSlot& slot : descriptor.ies) {
    if (slot.identifier == 0) continue;
    Require(slot.contents >= message.get() && slot.contents + slot.length <= message.get() + length,
            "a slot points outside the message");
  }
  L3CallRecord call{};
  call.controller = &controller;
  descriptor.controller = &controller;
  for (int slot = 0; slot < L3_IE_SLOTS; ++slot) {
    descriptor.ies[slot].status = (requirements >> (slot % 8) & 1) != 0 ? IE_MANDATORY : IE_OPTIONAL;
  }
  L3CheckIes(&call, &descriptor);
  Require(descriptor.bChannel <= 2, "a B channel beyond 2");
  L3CauseOfFlags(descriptor.flags, true);
  return 0;
}
