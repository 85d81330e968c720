// A LAPD link on the message kernel with a scripted network side: a layer-1
// stand-in that records every frame the link sends and delivers frames the
// test plays as the network, layer-3 stand-ins that record what they are
// told, and the stack ring drained by the test on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapter_record.h"
#include "d_frame.h"
#include "dl_message_test_support.h"
#include "l1_entity.h"
#include "l2_entity.h"
#include "lapd_codes.h"
#include "lapd_link.h"
#include "lapd_user_interface.h"
#include "layer_registry.h"
#include "stack_pool.h"
#include "stack_ring.h"
#include "testsupport/hex.h"
#include "timer_service.h"

struct SentFrame {
  ULONG atMs;  // since the fixture started
  std::string octets;
};

struct Indication {
  USHORT link;
  USHORT code;
  USHORT info;
  bool operator==(const Indication&) const = default;
};

inline void PrintTo(const Indication& i, std::ostream* out) {
  *out << "{link 0x" << std::hex << i.link << ", " << std::dec << i.code << ", 0x" << std::hex << i.info << "}";
}

class LapdLinkFixture : public StackPoolFixture {
 protected:
  // What the layer-1 stand-in was asked.
  static inline std::vector<SentFrame> frames;
  static inline std::vector<std::string> addresses;  // "+0/64", "-0/64"
  static inline int activationRequests;
  static inline int discards;
  // What the users were told.
  static inline std::vector<Indication> indications;
  static inline std::vector<std::string> data;  // "kind broadcast hex"
  static inline std::vector<USHORT> mdlErrors;
  static inline std::vector<USHORT> terminalInits;
  static inline bool userHasCall;
  static inline ULONG startMs;
  static inline AdapterRecord controller;

  void SetUp() override {
    StackPoolFixture::SetUp();
    frames.clear();
    addresses.clear();
    activationRequests = 0;
    discards = 0;
    indications.clear();
    data.clear();
    mdlErrors.clear();
    terminalInits.clear();
    userHasCall = false;
    std::memset(&controller, 0, sizeof controller);
    startMs = GetTickMs();
    LayerClassInstallL1(Layer1);
    forwardSeams.l2Entity = L2Entity;
    forwardSeams.l3Entity = Layer3;
    lapdSeams.userHasCall = [](ULONG_PTR) { return userHasCall; };
    layer1Id = static_cast<USHORT>(LayerCreateInstance(LAYER_CLASS_L1));
  }

  void TearDown() override {
    LayerDestroyAll();
    Drain();
    LayerClassInstallL1(nullptr);
    lapdSeams = {};
    forwardSeams = {};
  }

  // A link as CreateDChannelStack sets one up, with one layer-3 user.
  USHORT CreateLink(USHORT flags = 0, USHORT tei = 0xFFFF, USHORT index = 0, bool withUser = true) {
    const auto id = static_cast<USHORT>(LayerCreateInstance(LAYER_CLASS_L2));
    auto* setup = static_cast<L2LinkSetup*>(PoolAlloc(sizeof(L2LinkSetup)));
    std::memset(setup, 0, sizeof *setup);
    setup->lowerInstance = layer1Id;
    setup->automaticTei = tei == 0xFFFF ? 1 : 0;
    setup->configuredTei = tei;
    setup->linkFlags = flags;
    Link(id).controller = &controller;
    StackSend(id, L2_LINK_SETUP, index, reinterpret_cast<ULONG_PTR>(setup));
    if (withUser) {
      user = static_cast<USHORT>(LayerCreateInstance(LAYER_CLASS_L3));
      StackSend(id, L2_REGISTER_USER, 1, user);
    }
    Drain();
    links.push_back(id);
    return id;
  }

  static LapdLink& Link(USHORT id) { return *reinterpret_cast<LapdLink*>(LayerGetContext(id)); }

  // Delivers what waits in the ring, as the stack thread does.
  static void Drain() {
    for (int guard = 0; guard < 10000 && StackPending(); ++guard) {
      const StackMessage message = *StackRingHead();
      StackRingAdvance();
      if ((message.instanceId & 0xFF00) == LAYER_CLASS_L2 && message.primitive == L2_MDL_ERROR) {
        mdlErrors.push_back(message.parameter);
      }
      StackDeliver(&message);
    }
  }

  // Runs the timer thread's passes of `ms` milliseconds, draining after each.
  static void RunFor(ULONG ms) {
    for (ULONG passed = 0; passed < ms; passed += 50) {
      AdvanceMs(50);
      TimerTick();
      Drain();
    }
  }

  static ULONG NowMs() { return GetTickMs() - startMs; }

  // A frame from the network to every link, as layer 1 hands it over.
  void Network(const std::vector<UCHAR>& octets, USHORT status = 0, USHORT to = 0) {
    for (USHORT id : to != 0 ? std::vector<USHORT>{to} : links) {
      auto* frame = static_cast<DFrameRx*>(PoolAlloc(sizeof(DFrameRx)));
      std::memset(frame, 0, sizeof *frame);
      frame->status = status;
      frame->length = static_cast<USHORT>(octets.size());
      frame->octets = static_cast<UCHAR*>(PoolAlloc(octets.empty() ? 1 : static_cast<ULONG>(octets.size())));
      std::memcpy(frame->octets, octets.data(), octets.size());
      StackPost(id, L2_FRAME, 0, reinterpret_cast<ULONG_PTR>(frame));
    }
    Drain();
  }

  static void Layer1Says(USHORT link, ULONG_PTR what) {
    StackPost(link, L2_L1_INDICATION, 0, what);
    Drain();
  }

  // A message of layer 3 to send in an I frame.
  static void SendData(USHORT link, const std::vector<UCHAR>& payload) {
    DlMessage* message = DlMessageAlloc(static_cast<USHORT>(payload.size()));
    ASSERT_NE(message, nullptr);
    std::memcpy(message->data, payload.data(), payload.size());
    message->end = static_cast<USHORT>(payload.size());
    StackPost(link, L2_DATA_REQUEST, 0, reinterpret_cast<ULONG_PTR>(message));
    Drain();
  }

  std::vector<std::string> FrameOctets() const {
    std::vector<std::string> out;
    for (const SentFrame& frame : frames) out.push_back(frame.octets);
    return out;
  }

  // The identity request last sent, answered with `ai` and its own Ri.
  void AssignTei(UCHAR tei) {
    ASSERT_FALSE(frames.empty());
    const std::string& request = frames.back().octets;
    ASSERT_EQ(request.substr(0, 11), "FC FF 03 0F") << request;
    const auto ri = static_cast<USHORT>(std::stoul(request.substr(15, 2) + request.substr(12, 2), nullptr, 16));
    Network({0xFE, 0xFF, 0x03, 0x0F, static_cast<UCHAR>(ri & 0xFF), static_cast<UCHAR>(ri >> 8), 0x02,
             static_cast<UCHAR>((tei << 1) | 1)});
  }

  // A signalling link brought to multiple-frame established with TEI 64.
  USHORT EstablishedLink(USHORT flags = 0) {
    const USHORT id = CreateLink(flags);
    StackPost(id, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
    Drain();
    Layer1Says(id, L1_ACTIVATED);
    AssignTei(64);
    Network({static_cast<UCHAR>(Link(id).sapi << 2), 0x81, 0x73});  // UA F=1
    EXPECT_EQ(Link(id).linkState, 6);
    frames.clear();
    indications.clear();
    mdlErrors.clear();
    return id;
  }

  USHORT layer1Id = 0;
  USHORT user = 0;
  std::vector<USHORT> links;

 private:
  static ULONG_PTR Layer1(ULONG_PTR context, USHORT primitive, USHORT parameter, ULONG_PTR value) {
    switch (primitive) {
      case INSTANCE_CREATE:
        return 0x1;  // a context the stand-in never reads
      case L1_SET_ADDRESS: {
        const auto* address = reinterpret_cast<LinkAddress*>(value);
        addresses.push_back((parameter == 1 ? "+" : "-") + std::to_string(address->sapi) + "/" +
                            std::to_string(address->tei));
        PoolFree(const_cast<LinkAddress*>(address));
        break;
      }
      case L1_EVENT:
        ++activationRequests;
        break;
      case L1_SEND_FRAME: {
        auto* frame = reinterpret_cast<DFrameTx*>(value);
        std::vector<UCHAR> octets(frame->header, frame->header + frame->headerLength);
        if (frame->data != nullptr) octets.insert(octets.end(), frame->data, frame->data + frame->dataLength);
        frames.push_back({NowMs(), testsupport::Hex(octets)});
        PoolFree(frame->data);
        PoolFree(frame);
        break;
      }
      case L1_DISCARD_LINK:
        ++discards;
        break;
      default:
        break;
    }
    (void)context;
    return 0;
  }

  static ULONG_PTR Layer3(ULONG_PTR, USHORT primitive, USHORT parameter, ULONG_PTR value) {
    (void)parameter;
    switch (primitive) {
      case INSTANCE_CREATE:
        return 0x3;  // a context, so the link asks layer 3 about calls
      case L3_DL_INDICATION:
        indications.push_back({parameter, static_cast<USHORT>(value & 0xFFFF), static_cast<USHORT>(value >> 16)});
        break;
      case L3_DL_DATA: {
        auto* message = reinterpret_cast<DlMessage*>(value);
        data.push_back(std::to_string(message->kind) + " " + std::to_string(message->broadcast) + " " +
                       testsupport::Hex({message->data + message->start, message->data + message->end}));
        L3MsgFree(message);
        break;
      }
      case L3_TERMINAL_INIT:
        terminalInits.push_back(parameter);
        break;
      default:
        break;
    }
    return 0;
  }
};
