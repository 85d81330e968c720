// Layer 3 of one controller on the message kernel's virtual clock: its
// four call records on one signalling link that the test stands in for. Messages are received as the link delivers them, timers run out as
// the clock moves, and what layer 3 asked of the link is read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "capi_layer_lock.h"
#include "dl_message.h"
#include "dl_primitives.h"
#include "kernel_test_support.h"
#include "l3_call_machine.h"
#include "l3_entity.h"
#include "l3_timers.h"
#include "q931_test_support.h"
#include "testsupport/hex.h"

namespace q931test {

// The test's side of the controller's signalling link.
class Layer3Link {
 public:
  // Builds the controller's layer-3 instances on the link.
  explicit Layer3Link(AdapterRecord& controller) : controller_(controller) {
    CapiLayerLockInit();
    forwardSeams.l3Entity = L3Entity;
    controller.SignallingLinks[0] = kLink;
    CreateLayer3Instances(&controller);
    TakePosted();
  }
  ~Layer3Link() {
    ToLink();
    for (USHORT id : controller_.Layer3Ids) LayerDestroyInstance(id);
  }
  Layer3Link(const Layer3Link&) = delete;
  Layer3Link& operator=(const Layer3Link&) = delete;

  L3CallRecord& Record(int index) {
    return *reinterpret_cast<L3CallRecord*>(LayerGetContext(controller_.Layer3Ids[index]));
  }

  // A message from the network, in an I frame or, broadcast, in a UI frame.
  void Receive(const std::string& hex, bool broadcast = false) {
    ASSERT_TRUE(Receive(testsupport::BytesOfHex(hex), broadcast)) << "no room in the stack pool";
  }
  // False when the stack pool has no room for the message.
  bool Receive(const Bytes& bytes, bool broadcast) {
    DlMessage* message = DlMessageAlloc(static_cast<USHORT>(bytes.size()));
    if (message == nullptr) return false;
    if (!bytes.empty()) std::memcpy(message->data, bytes.data(), bytes.size());
    message->end = static_cast<USHORT>(bytes.size());
    message->instanceId = kLink;
    message->broadcast = broadcast ? 1 : 0;
    L3Entity(Context(), L3_DL_DATA, kLink, reinterpret_cast<ULONG_PTR>(message));
    return true;
  }
  void Indicate(USHORT code, USHORT info = 0) {
    L3Entity(Context(), L3_DL_INDICATION, kLink, static_cast<ULONG_PTR>(info) << 16 | code);
  }

  // Moves the clock on in timer-thread passes of 50 ms, delivering the
  // expiries; a timer runs out in the first pass after its duration.
  void Pass(ULONG ms) {
    for (ULONG elapsed = 0; elapsed < ms; elapsed += 50) {
      AdvanceMs(50);
      TimerTick();
      DeliverExpiries();
    }
  }

  // What layer 3 asked of the link since the last look: the messages sent
  // in hex, "ESTABLISH" and "RELEASE" for link requests.
  std::vector<std::string> ToLink() {
    DeliverExpiries();
    std::vector<std::string> out;
    for (const Posted& posted : requests_) {
      if (posted.message != nullptr) {
        out.push_back(testsupport::Hex(MessageBytes(posted.message)));
        L3MsgFree(posted.message);
      } else if (posted.primitive == L2_LINK_REQUEST) {
        out.push_back(posted.parameter == DL_ESTABLISH_REQUEST ? "ESTABLISH" : "RELEASE");
      }
    }
    requests_.clear();
    return out;
  }
  // The messages only.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const std::string& request : ToLink()) {
      if (request != "ESTABLISH" && request != "RELEASE") out.push_back(request);
    }
    return out;
  }

 private:
  ULONG_PTR Context() { return LayerGetContext(controller_.Layer3Ids[0]); }
  void DeliverExpiries() {
    for (const Posted& posted : TakePosted()) {
      if (posted.primitive == L3_TIMER_EXPIRY) {
        StackMessage expiry{posted.instanceId, posted.primitive, posted.parameter, 0};
        StackDeliver(&expiry);
      } else {
        requests_.push_back(posted);
      }
    }
  }
  AdapterRecord& controller_;
  std::vector<Posted> requests_;
};

class Layer3Fixture : public CallFixture {
 protected:
  void SetUp() override {
    CallFixture::SetUp();
    controller.ControllerNumber = 1;
    controller.Endpoint[0] = line;
    link_.emplace(controller);
  }
  void TearDown() override {
    link_.reset();
    CallFixture::TearDown();
  }

  L3CallRecord& Record(int index) { return link_->Record(index); }
  void Receive(const std::string& hex, bool broadcast = false) { link_->Receive(hex, broadcast); }
  void Indicate(USHORT code, USHORT info = 0) { link_->Indicate(code, info); }
  void Pass(ULONG ms) { link_->Pass(ms); }
  std::vector<std::string> ToLink() { return link_->ToLink(); }
  std::vector<std::string> Sent() { return link_->Sent(); }

 private:
  std::optional<Layer3Link> link_;
};

}  // namespace q931test
