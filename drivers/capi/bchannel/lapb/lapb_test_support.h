// A LAPB link record driven on the message kernel with a scripted peer: the
// connection's worker queue delivered by the test, a B-channel controller
// stand-in that records every frame handed below and holds or gives back
// the blocks, an entity above that records what it is told and frees what
// it is confirmed, and T1 and the XID timer on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "lapb_primitives.h"
#include "buffer_descriptor.h"
#include "heap.h"
#include "kernel_test_support.h"
#include "lapb_busy_machine.h"
#include "lapb_dispatch.h"
#include "lapb_link.h"
#include "lapb_link_machine.h"
#include "lapb_events.h"
#include "lapb_stack_access.h"
#include "sync_wrappers.h"
#include "testsupport/hex.h"
#include "timer_service.h"

struct Upward {
  USHORT primitive;
  std::string text;  // data of a BL_DATA_IND, flags; info of a BL_DATA_CONF
};

class LapbFixture : public ::testing::Test {
 protected:
  struct Message {
    USHORT entity;
    USHORT primitive;
    ULONG_PTR data;
  };

  static inline LapbLinkRecord link;
  static inline UCHAR connectionTag;
  static inline std::deque<Message> queue;
  static inline std::vector<std::string> line;  // frames the controller sent, in hex
  static inline std::vector<SendBlock*> held;   // blocks the controller still reads
  static inline bool holdBlocks;                // else each is sent and given back at once
  static inline bool flushed;
  static inline int flushes;
  static inline std::vector<Upward> up;
  static inline std::map<const SendBlock*, int> confirmations;
  static inline std::vector<USHORT> releaseReasons;
  static inline USHORT topEntity;
  static inline bool tearingDown;
  static inline int buffersOut;
  alignas(ULONG_PTR) static inline UCHAR manufacturerHeap[512];

  static NcciRecord* Connection() { return reinterpret_cast<NcciRecord*>(&connectionTag); }

  void SetUp() override {
    ResetMessageKernel();
    GeneralHeapInit();
    HeapInit(manufacturerHeap, sizeof manufacturerHeap, HEAP_NUMBER_MANUFACTURER);
    queue.clear();
    line.clear();
    held.clear();
    holdBlocks = false;
    flushed = false;
    flushes = 0;
    up.clear();
    confirmations.clear();
    releaseReasons.clear();
    topEntity = ENTITY_NCCI;
    tearingDown = false;
    buffersOut = 0;
    buffers.clear();
    receivedBuffers.clear();
    lapbStack = {Post, Send, [](NcciRecord*) { return &link; }, BindingEntry,
                 [](NcciRecord*) { return tearingDown; }, [](NcciRecord*) -> void* { return manufacturerHeap; },
                 ReleaseInfo};
  }

  void TearDown() override { lapbStack = {}; }

  // A stack with entity 10 over the controller, as stack creation builds it.
  static void Activate(USHORT b2, USHORT modulus, USHORT k, SHORT receiveLimit = 7) {
    LapbLinkConfigure(link, b2, 0x03, 0x01, modulus, k, receiveLimit);
    LapbDispatchEntity(Connection(), BL_ACTIVATE, 0);
    Run();
  }

  static USHORT BindingEntry(NcciRecord*, USHORT index) {
    switch (index) {
      case 0:
        return ENTITY_BCH_CONTROLLER;
      case 3:
        return ENTITY_NCCI;
      case 8:
        return topEntity;
      default:
        return 0;
    }
  }

  static void* ReleaseInfo(NcciRecord*, USHORT reason) {
    releaseReasons.push_back(reason);
    return nullptr;
  }

  static bool Post(USHORT entity, NcciRecord*, USHORT primitive, ULONG_PTR data) {
    queue.push_back({entity, primitive, data});
    return true;
  }

  static void Send(USHORT entity, NcciRecord*, USHORT primitive, ULONG_PTR data) { Deliver({entity, primitive, data}); }

  // The worker: delivers what waits, in order.
  static void Run() {
    for (int guard = 0; guard < 100000 && !queue.empty(); ++guard) {
      const Message message = queue.front();
      queue.pop_front();
      Deliver(message);
    }
  }

  static void Deliver(const Message& m) {
    switch (m.entity) {
      case ENTITY_LAPB:
        LapbEntity(link, m.primitive, m.data);
        break;
      case ENTITY_LAPB_BUSY:
        LapbBusyEntity(link, m.primitive, m.data);
        break;
      case ENTITY_LAPB_DISPATCH:
        LapbDispatchEntity(Connection(), m.primitive, m.data);
        break;
      case ENTITY_BCH_CONTROLLER:
        Controller(m.primitive, m.data);
        break;
      case ENTITY_NCCI:
        Above(m.primitive, m.data);
        break;
      default:
        ADD_FAILURE() << "primitive " << m.primitive << " to entity " << m.entity;
    }
  }

  static std::string FrameOf(const SendBlock& block) {
    std::vector<std::uint8_t> octets(block.header, block.header + block.headerLength);
    if (block.data != nullptr) octets.insert(octets.end(), block.data, block.data + block.length);
    return testsupport::Hex(octets);
  }

  static void Controller(USHORT primitive, ULONG_PTR data) {
    auto* block = reinterpret_cast<SendBlock*>(data);
    switch (primitive) {
      case BL_ESTABLISH_REQ:
        Post(ENTITY_LAPB_DISPATCH, nullptr, BL_ESTABLISH_CONF, 0);
        break;
      case BL_DATA_REQ:
        if (flushed) break;
        if ((block->kind & 0xFF) == 0) {
          EXPECT_EQ(confirmations.count(block), 0u) << "an I frame handed below after it went back up";
        }
        line.push_back(FrameOf(*block));
        if (holdBlocks) {
          held.push_back(block);
        } else {
          Post(ENTITY_LAPB_DISPATCH, nullptr, BL_DATA_CONF, data);
        }
        break;
      case BL_DATA_RESP: {
        auto* buffer = reinterpret_cast<BufferDescriptor*>(data);
        EXPECT_NE(buffer->flags, 0) << "a receive buffer given back twice";
        buffer->flags = 0;
        buffersOut--;
        break;
      }
      case BL_FLUSH_REQ:
        held.clear();
        flushed = true;
        flushes++;
        break;
      case BL_FLUSH_END:
        flushed = false;
        break;
      default:
        break;
    }
  }

  // The controller finishes the blocks it holds, in order.
  static void SendHeld() {
    for (SendBlock* block : held) {
      EXPECT_EQ(confirmations.count(block), 0u) << "a block went back up while the controller read it";
      Post(ENTITY_LAPB_DISPATCH, nullptr, BL_DATA_CONF, reinterpret_cast<ULONG_PTR>(block));
    }
    held.clear();
    Run();
  }

  static void Above(USHORT primitive, ULONG_PTR data) {
    std::string text;
    if (primitive == BL_DATA_CONF) {
      auto* block = reinterpret_cast<SendBlock*>(data);
      EXPECT_EQ(++confirmations[block], 1) << "a block confirmed upward twice";
      text = testsupport::HexNumber(block->info, 4) + " " +
             std::string(reinterpret_cast<const char*>(block->data), block->length);
      SyncHeapFree(block);
    } else if (primitive == BL_DATA_IND) {
      auto* buffer = reinterpret_cast<BufferDescriptor*>(data);
      text = std::string(reinterpret_cast<const char*>(buffer->current), buffer->length) + " " +
             testsupport::HexNumber(buffer->work1, 4);
      receivedBuffers.push_back(data);
    } else if (primitive == BL_XID_IND || primitive == BL_XID_CONF) {
      auto* info = reinterpret_cast<BufferDescriptor*>(data);
      text = testsupport::Hex({info->current, info->length});
      SyncHeapFree(info->buffer);
      SyncHeapFree(info);
    }
    up.push_back({primitive, text});
  }
  static inline std::vector<ULONG_PTR> receivedBuffers;

  // The application answers every delivered block.
  static void AnswerReceived() {
    for (ULONG_PTR buffer : receivedBuffers) Post(ENTITY_LAPB_DISPATCH, nullptr, BL_DATA_RESP, buffer);
    receivedBuffers.clear();
    Run();
  }

  // A frame from the peer, in a receive buffer of the controller.
  struct ReceiveBuffer {
    BufferDescriptor descriptor;
    std::vector<UCHAR> octets;
  };
  static inline std::deque<ReceiveBuffer> buffers;

  static void Peer(const std::string& hex) {
    ReceiveBuffer& buffer = buffers.emplace_back();
    const auto octets = testsupport::BytesOfHex(hex);
    buffer.octets.assign(octets.begin(), octets.end());
    buffer.octets.push_back(0);
    buffer.descriptor = {};
    buffer.descriptor.flags = BUFFER_IN_USE;
    buffer.descriptor.buffer = buffer.octets.data();
    buffer.descriptor.current = buffer.octets.data();
    buffer.descriptor.length = static_cast<USHORT>(octets.size());
    buffersOut++;
    Post(ENTITY_LAPB_DISPATCH, nullptr, BL_DATA_IND, reinterpret_cast<ULONG_PTR>(&buffer.descriptor));
    Run();
  }

  // From above: a primitive to entity 10.
  static void FromAbove(USHORT primitive, ULONG_PTR data = 0) {
    Post(ENTITY_LAPB_DISPATCH, nullptr, primitive, data);
    Run();
  }

  // A DATA_B3 block from above, as the data request makes it.
  static SendBlock* Data(const char* text, USHORT flags = 0) {
    auto* block = static_cast<SendBlock*>(SyncHeapAlloc(GeneralHeap(), sizeof(SendBlock)));
    EXPECT_NE(block, nullptr);
    confirmations.erase(block);
    SendBlockClear(block);
    block->data = reinterpret_cast<UCHAR*>(const_cast<char*>(text));
    block->length = static_cast<USHORT>(std::strlen(text));
    block->flags = flags;
    return block;
  }
  static void SendData(const char* text, USHORT flags = 0) {
    FromAbove(BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(Data(text, flags)));
  }

  // The timer thread's passes of `ms` milliseconds, the worker after each.
  static void RunFor(ULONG ms) {
    for (ULONG passed = 0; passed < ms; passed += 50) {
      AdvanceMs(50);
      TimerTick();
      Run();
    }
  }

  // The frames sent since the last call.
  static std::vector<std::string> Sent() {
    std::vector<std::string> sent;
    sent.swap(line);
    return sent;
  }
  static std::vector<USHORT> UpPrimitives() {
    std::vector<USHORT> primitives;
    for (const Upward& u : up) primitives.push_back(u.primitive);
    return primitives;
  }
  static std::vector<std::string> UpTexts(USHORT primitive) {
    std::vector<std::string> texts;
    for (const Upward& u : up) {
      if (u.primitive == primitive) texts.push_back(u.text);
    }
    return texts;
  }

  // An X.75 link, modulus 8, in information transfer as the side that
  // answered the peer's SABM (commands carry 03, responses 01).
  static void EstablishIncoming(USHORT modulus = 8, USHORT k = 7, SHORT receiveLimit = 7) {
    Activate(B2_X75, modulus, k, receiveLimit);
    Peer(modulus == 8 ? "01 3F" : "01 7F");
    FromAbove(BL_ESTABLISH_RESP);
    EXPECT_EQ(link.linkState, LAPB_INFORMATION_TRANSFER);
    Sent();
    up.clear();
  }

  // Every block went back: the general heap is one free block again, and
  // every receive buffer is back below.
  static void ExpectNothingHeld() {
    EXPECT_EQ(buffersOut, 0) << "receive buffers not given back";
    void* all = HeapAlloc(GeneralHeap(), 3000);
    EXPECT_NE(all, nullptr) << "blocks of the general heap still held";
    HeapFree(all);
  }
};
