// For the layer-3 codec's tests: a controller, a line record and a call on
// a fresh message kernel, parsing from a buffer of exactly the message's
// size (so the sanitizer sees any read past its end), and the messages the
// builders posted to the link.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "adapter_record.h"
#include "dl_message.h"
#include "dl_message_test_support.h"
#include "dl_primitives.h"
#include "l3_call_record.h"
#include "l3_descriptor.h"
#include "l3_variant.h"
#include "q931_parser.h"
#include "setup_builder.h"
#include "stack_ring.h"

namespace q931test {

using Bytes = std::vector<UCHAR>;

inline constexpr USHORT kLink = 0x0201;
inline constexpr USHORT kCallInstance = 0x0305;

// A descriptor and the copy of the message its slots point into, a copy
// that ends where the octets end.
struct Parsed {
  std::unique_ptr<UCHAR[]> octets;
  L3Descriptor descriptor{};
};

inline Parsed Parse(const Bytes& octets, USHORT protocol) {
  Parsed parsed{std::make_unique<UCHAR[]>(octets.size())};
  std::copy(octets.begin(), octets.end(), parsed.octets.get());
  L3ParseQ931(&parsed.descriptor, {parsed.octets.get(), octets.size()}, L3VariantOf(protocol));
  return parsed;
}

inline Bytes SlotContents(const IeSlot& slot) { return Bytes(slot.contents, slot.contents + slot.length); }

inline Bytes MessageBytes(const DlMessage* message) {
  return Bytes(message->data + message->start, message->data + message->end);
}

// What the builders handed to the link.
struct Posted {
  USHORT instanceId;
  USHORT primitive;
  USHORT parameter;
  DlMessage* message;  // for a data request
};

inline std::vector<Posted> TakePosted() {
  std::vector<Posted> posted;
  while (const StackMessage* head = StackRingHead()) {
    posted.push_back({head->instanceId, head->primitive, head->parameter,
                      head->primitive == L2_DATA_REQUEST ? reinterpret_cast<DlMessage*>(head->data) : nullptr});
    StackRingAdvance();
  }
  return posted;
}

class CallFixture : public StackPoolFixture {
 protected:
  void SetUp() override {
    StackPoolFixture::SetUp();
    controller.DProtocol = L3_PROTOCOL_DSS1;
    controller.CalledFixedNumberingPlan = 255;
    controller.CalledFixedTypeOfNumber = 255;
    controller.CallingFixedNumberingPlan = 255;
    controller.CallingFixedTypeOfNumber = 255;
    controller.ScreeningPresentationIndication = 255;
    line.SpidProperty = 0x4;
    call.instanceId = kCallInstance;
    call.link = kLink;
    call.callReference = 0x01;
    call.controller = &controller;
    call.lineRecord = &line;
  }

  void TearDown() override {
    for (const Posted& posted : TakePosted()) L3MsgFree(posted.message);
    L3MsgFree(built);
    L3DropOverflow(&call);
    EXPECT_TRUE(PoolIsWhole()) << "a builder kept a block of the stack pool";
  }

  AdapterRecord controller{};
  EndpointConfig line{};
  L3CallRecord call{};
  DlMessage* built = nullptr;
};

}  // namespace q931test
