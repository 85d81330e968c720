// Two security channels joined by a link stand-in: what one sends down as
// BL_DATA_REQ arrives at the other as BL_DATA_IND and is confirmed to the
// sender; what goes up is recorded and its buffers handed back.
#include "sec_entity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "buffer_descriptor.h"
#include "forward_seams.h"
#include "capi/capi_info.h"
#include "capi_params.h"
#include "heap.h"
#include "kernel_test_support.h"
#include "lapb_primitives.h"
#include "mfr_block.h"
#include "mfr_entity.h"
#include "ncci_record.h"
#include "openssl_reference.h"
#include "sec_channel.h"
#include "sec_random.h"
#include "sec_test_stations.h"
#include "trace_error.h"
#include "sync_wrappers.h"
#include "timer_service.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace {

using testsupport::Hex;
using Octets = std::vector<UCHAR>;

using sectest::CHALLENGE;
using sectest::ENCRYPT;
using sectest::FALLBACK;
using sectest::LAYER_ON;

struct Message {
  USHORT entity;
  NcciRecord* connection;
  USHORT primitive;
  ULONG_PTR data;
};

struct Station {
  NcciRecord connection{};
  DriverLineSettings settings{};
  std::string serial;
  std::vector<USHORT> up;            // primitives passed up
  std::vector<Octets> received;      // data passed up
  std::vector<USHORT> down;          // primitives other than data passed down
  std::vector<Octets> frames;        // frames on the line, header and data
};

// What the driver's layer uses, before a test replaces it.
const SecStackAccess kernelStack = secStack;

class SecTwoStations : public testing::Test {
 protected:
  static inline std::deque<Message> queue;
  static inline Station* stations[2];
  static inline std::vector<ULONG> timers;

  Station initiator;
  Station responder;
  std::deque<BufferDescriptor> descriptors;
  std::deque<Octets> lineBuffers;

  static Station& Of(NcciRecord* connection) {
    return *stations[connection == &stations[0]->connection ? 0 : 1];
  }

  void SetUp() override {
    ResetMessageKernel();
    SecRandomInit();
    stations[0] = &initiator;
    stations[1] = &responder;
    queue.clear();
    timers.clear();
    secStack = {[](USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
                  queue.push_back({entity, connection, primitive, data});
                  return true;
                },
                [](ULONG milliseconds, NcciRecord*, ULONG_PTR) {
                  timers.push_back(milliseconds);
                  return USHORT{1};
                },
                [](USHORT, NcciRecord*) {},
                [](NcciRecord* connection) -> const DriverLineSettings* { return &Of(connection).settings; },
                [](NcciRecord* connection) { return Of(connection).serial.c_str(); }};
    const USHORT levels[STACK_LEVELS] = {ENTITY_BCH_CONTROLLER, ENTITY_LAPB_DISPATCH, 0, ENTITY_SECURITY, ENTITY_MFR};
    for (USHORT k = 0; k < 2; ++k) {
      stations[k]->connection.bChannel = static_cast<USHORT>(k + 1);
      stations[k]->connection.binding = StackBindingFill(levels);
    }
  }

  void TearDown() override { secStack = kernelStack; }

  void Configure(Station& station, unsigned seed, UCHAR stateMask, const std::string& serial = "PC/0012345") {
    station.serial = serial;
    station.settings = sectest::SettingsOf(sectest::MakeStation(seed, "PC/0012345"), stateMask);
    SecurityEntity(&station.connection, BL_ACTIVATE, 0);
  }

  Station& Peer(const Station& station) { return &station == &initiator ? responder : initiator; }

  void Deliver(const Message& m) {
    Station& from = Of(m.connection);
    if (m.entity == ENTITY_SECURITY) {
      SecurityEntity(m.connection, m.primitive, m.data);
    } else if (m.entity == ENTITY_MFR) {
      from.up.push_back(m.primitive);
      // The entity above accepts an indicated connection, as an
      // application that answers CONNECT_B3_IND at once.
      if (m.primitive == BL_ESTABLISH_IND && !acceptLater) {
        queue.push_back({ENTITY_SECURITY, m.connection, BL_ESTABLISH_RESP, 0});
      }
      if (m.primitive == BL_DATA_IND) {
        auto* frame = reinterpret_cast<BufferDescriptor*>(m.data);
        from.received.emplace_back(frame->current, frame->current + frame->length);
        queue.push_back({ENTITY_SECURITY, m.connection, BL_DATA_RESP, m.data});
      }
    } else if (m.primitive == BL_DATA_REQ) {
      from.frames.push_back(FrameOf(m));
      if (holdLine) {
        held.push_back(m);
      } else {
        Transmit(m);
      }
    } else if (m.primitive != BL_DATA_RESP) {
      from.down.push_back(m.primitive);
    }
  }

  // The header part and the data part of a block sent down.
  static Octets FrameOf(const Message& m) {
    const auto* block = reinterpret_cast<const SendBlock*>(m.data);
    Octets frame(block->header, block->header + block->headerLength);
    frame.insert(frame.end(), block->data, block->data + block->length);
    return frame;
  }

  // A received frame as the link hands it up.
  ULONG_PTR Indication(const Octets& frame) {
    lineBuffers.push_back(frame);
    BufferDescriptor& descriptor = descriptors.emplace_back();
    descriptor.buffer = lineBuffers.back().data();
    descriptor.current = descriptor.buffer;
    descriptor.length = static_cast<USHORT>(frame.size());
    descriptor.capacity = descriptor.length;
    return reinterpret_cast<ULONG_PTR>(&descriptor);
  }

  // The frame reaches the peer and is confirmed to its sender.
  void Transmit(const Message& m) {
    queue.push_back({ENTITY_SECURITY, &Peer(Of(m.connection)).connection, BL_DATA_IND, Indication(FrameOf(m))});
    queue.push_back({ENTITY_SECURITY, m.connection, BL_DATA_CONF, m.data});
  }

  void Run() {
    for (int steps = 0; !queue.empty(); ++steps) {
      ASSERT_LT(steps, 10000) << "the stations never settle";
      const Message m = queue.front();
      queue.pop_front();
      Deliver(m);
    }
  }

  void Establish() {
    SecurityEntity(&initiator.connection, BL_ESTABLISH_REQ, 0);
    Run();
    initiator.down.clear();
  }

  void Connect() {
    Establish();
    SecurityEntity(&responder.connection, BL_ESTABLISH_IND, 0);
    SecurityEntity(&initiator.connection, BL_ESTABLISH_CONF, 0);
    Run();
  }

  // The frame types each station sent, in order.
  static std::string Types(const Station& station) {
    std::string types;
    for (const Octets& frame : station.frames) types += std::to_string((frame[0] << 8 | frame[1]) >> 5 & 15) + " ";
    return types;
  }

  void SendData(Station& station, const Octets& data) {
    auto* block = new SendBlock{};
    SendBlockClear(block);
    owned.emplace_back(data);
    block->data = owned.back().data();
    block->length = static_cast<USHORT>(data.size());
    blocks.emplace_back(block);
    SecurityEntity(&station.connection, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(block));
    Run();
  }

  // A frame from the peer, as the link hands it up.
  void Receive(Station& station, const Octets& frame) {
    SecurityEntity(&station.connection, BL_DATA_IND, Indication(frame));
    Run();
  }

  void ReleaseLine() {
    holdLine = false;
    const std::vector<Message> line = std::move(held);
    held.clear();
    for (const Message& m : line) Transmit(m);
    Run();
  }

  void TimeOut(Station& station, ULONG_PTR generation) {
    SecurityEntity(&station.connection, SEC_TIMEOUT, generation);
    Run();
  }

  std::deque<Octets> owned;
  std::vector<std::unique_ptr<SendBlock>> blocks;
  bool holdLine = false;
  std::vector<Message> held;
  bool acceptLater = false;
};

TEST_F(SecTwoStations, FullExchangeThenEncipheredDataArrivesPlain) {
  Configure(initiator, 2, LAYER_ON | CHALLENGE | ENCRYPT);
  Configure(responder, 3, LAYER_ON | CHALLENGE | ENCRYPT);
  Connect();
  // hello, key transfer, ready; answer, response, ready
  EXPECT_EQ(Types(initiator), "1 3 8 ");
  EXPECT_EQ(Types(responder), "2 4 8 ");
  EXPECT_EQ(initiator.up, std::vector<USHORT>{BL_ESTABLISH_CONF});
  EXPECT_EQ(responder.up, std::vector<USHORT>{BL_ESTABLISH_IND});
  EXPECT_EQ(SecChannel(0).context.state, SEC_SECURED);
  EXPECT_EQ(SecChannel(1).context.state, SEC_SECURED);

  const Octets plain = sectest::Text("Plain text that must not be seen on the line");
  SendData(initiator, plain);
  ASSERT_EQ(responder.received.size(), 1U);
  EXPECT_EQ(Hex(responder.received[0]), Hex(plain));
  const Octets& line = initiator.frames.back();
  EXPECT_EQ(line[0], 0x00);
  const UCHAR pad = line[1];
  const Octets cipherText(line.begin() + 2, line.end());
  EXPECT_EQ(cipherText.size() % 8, 0U);
  EXPECT_EQ(std::search(line.begin(), line.end(), plain.begin(), plain.begin() + 8), line.end());
  // OpenSSL deciphers the line with the session key (CBC from the layer's
  // initial vector is not the mode here: the default mode is ECB).
  const SecSessionKey& key = SecChannel(0).context.sessionKey;
  Octets deciphered = reference::Cipher("DES-ECB", Octets(key.octets, key.octets + 8), {}, cipherText, false);
  deciphered.resize(deciphered.size() - pad);
  EXPECT_EQ(Hex(deciphered), Hex(plain));
}

TEST_F(SecTwoStations, ShortSequenceWithoutChallengeOrEncryption) {
  Configure(initiator, 2, LAYER_ON);
  Configure(responder, 3, LAYER_ON);
  Connect();
  EXPECT_EQ(Types(initiator), "1 8 ");
  EXPECT_EQ(Types(responder), "2 8 ");
  EXPECT_EQ(initiator.up, std::vector<USHORT>{BL_ESTABLISH_CONF});
  EXPECT_EQ(responder.up, std::vector<USHORT>{BL_ESTABLISH_IND});
  const Octets plain = sectest::Text("hello");
  SendData(responder, plain);
  EXPECT_EQ(Hex(responder.frames.back()), "00 00 " + Hex(plain));
  ASSERT_EQ(initiator.received.size(), 1U);
  EXPECT_EQ(Hex(initiator.received[0]), Hex(plain));
}

TEST_F(SecTwoStations, WrongBoardSerialGivesKeyStatus0AndReleases) {
  Configure(initiator, 2, LAYER_ON, "PC/0099999");
  Configure(responder, 3, LAYER_ON);
  EXPECT_EQ(SecChannel(0).keyStatus, SEC_KEYS_UNUSABLE);
  Establish();
  SecurityEntity(&initiator.connection, BL_ESTABLISH_CONF, 0);
  Run();
  EXPECT_EQ(initiator.down, std::vector<USHORT>{BL_RELEASE_REQ});
  EXPECT_TRUE(initiator.frames.empty());
}

TEST_F(SecTwoStations, PeerWithoutAnnouncementFallsBackWhenAllowed) {
  Configure(initiator, 2, LAYER_ON | FALLBACK);
  Configure(responder, 3, LAYER_ON);
  Establish();
  SecChannel(0).context.peerAnnounced = 0;
  SecurityEntity(&initiator.connection, BL_ESTABLISH_CONF, 0);
  Run();
  EXPECT_EQ(initiator.up, std::vector<USHORT>{BL_ESTABLISH_CONF});
  EXPECT_TRUE(initiator.frames.empty());
  EXPECT_EQ(SecChannel(0).context.securityOn, 0);
}

TEST_F(SecTwoStations, KeyChangeAfterTheIntervalKeepsDataFlowing) {
  Configure(initiator, 2, LAYER_ON | ENCRYPT);
  Configure(responder, 3, LAYER_ON | ENCRYPT);
  initiator.settings.SASAutoChgSessKey = 2;
  initiator.settings.SASDESMode = SEC_MODE_CBC;
  Connect();
  const SecSessionKey before = SecChannel(0).context.sessionKey;
  for (int k = 0; k < 3; ++k) SendData(initiator, sectest::Text("frame " + std::to_string(k)));
  EXPECT_EQ(Types(initiator), "1 3 8 0 0 6 0 ");
  EXPECT_EQ(Types(responder), "2 8 7 ");
  EXPECT_NE(std::memcmp(before.octets, SecChannel(0).context.sessionKey.octets, 8), 0);
  EXPECT_EQ(std::memcmp(SecChannel(1).context.sessionKey.octets, SecChannel(0).context.sessionKey.octets, 8), 0);
  ASSERT_EQ(responder.received.size(), 3U);
  EXPECT_EQ(Hex(responder.received[2]), Hex(sectest::Text("frame 2")));
}

// An entity timer frees its slot as it expires; the other channel's
// time-out may take the same slot and id before the first channel stops
// its own.
TEST(SecTimeouts, StoppingAnExpiredTimeOutLeavesTheOtherChannelsRunning) {
  ResetMessageKernel();
  NcciRecord channel1{};
  NcciRecord channel2{};
  const USHORT first = kernelStack.timerStart(2000, &channel1, 1);
  ASSERT_NE(first, 0);
  TimerStop(first);  // as its expiry does
  const USHORT second = kernelStack.timerStart(10000, &channel2, 1);
  ASSERT_EQ(second, first) << "the second time-out takes the freed slot";
  kernelStack.timerStop(first, &channel1);
  EXPECT_EQ(TimerSlotAt(second >> 8).id, second);
  kernelStack.timerStop(second, &channel2);
  EXPECT_EQ(TimerSlotAt(second >> 8).id, 0);
}

TEST_F(SecTwoStations, ResponderWithoutHelloEndsAfterTwoSecondsAsConfigured) {
  static std::vector<std::string> errors;
  errors.clear();
  const auto savedTraceWrite = forwardSeams.traceWrite;
  forwardSeams.traceWrite = [](ULONG classMask, const char* text) {
    if (classMask == TRACE_CLASS_ERR) errors.emplace_back(text);
  };
  for (const bool fallback : {false, true}) {
    Configure(responder, 3, static_cast<UCHAR>(LAYER_ON | (fallback ? FALLBACK : 0)));
    responder.up.clear();
    responder.down.clear();
    SecurityEntity(&responder.connection, BL_ESTABLISH_IND, 0);
    Run();
    ASSERT_EQ(timers.back(), 2000U);
    const ULONG_PTR generation = SecChannel(1).timerGeneration;
    TimeOut(responder, generation - 1);  // a stale time-out changes nothing
    EXPECT_EQ(SecChannel(1).context.state, SEC_AWAIT_HELLO);
    TimeOut(responder, generation);
    EXPECT_EQ(SecChannel(1).context.state, SEC_IDLE);
    EXPECT_TRUE(responder.frames.empty());
    if (fallback) {
      EXPECT_EQ(responder.up, std::vector<USHORT>{BL_ESTABLISH_IND});
      // Its own acceptance of the link, then, unsecured, the acceptance of
      // the entity above passed through (the link in information transfer
      // ignores it).
      EXPECT_EQ(responder.down, (std::vector<USHORT>{BL_ESTABLISH_RESP, BL_ESTABLISH_RESP}));
    } else {
      EXPECT_TRUE(responder.up.empty());
      EXPECT_EQ(responder.down, (std::vector<USHORT>{BL_ESTABLISH_RESP, BL_RELEASE_REQ}));
    }
  }
  forwardSeams.traceWrite = savedTraceWrite;
  // The fallback, and only it, is traced as an error.
  EXPECT_EQ(errors,
            std::vector<std::string>{"SecurityEntity: the peer does not take part; the call goes on unsecured"});
}

// The responder tells the entity above of the connection before that entity
// accepts it, and the entity above drops data until it has: what the peer
// sends meanwhile waits for the acceptance, and goes back below if the
// connection is refused or ends first.
TEST_F(SecTwoStations, DataBeforeTheAcceptanceWaitsForIt) {
  Configure(initiator, 2, LAYER_ON | ENCRYPT);
  Configure(responder, 3, LAYER_ON);
  acceptLater = true;
  Connect();
  ASSERT_EQ(responder.up, std::vector<USHORT>{BL_ESTABLISH_IND});
  SendData(initiator, sectest::Text("first"));
  SendData(initiator, sectest::Text("second"));
  EXPECT_TRUE(responder.received.empty());
  SecurityEntity(&responder.connection, BL_ESTABLISH_RESP, 0);
  Run();
  ASSERT_EQ(responder.received.size(), 2U);
  EXPECT_EQ(Hex(responder.received[0]), Hex(sectest::Text("first")));
  EXPECT_EQ(Hex(responder.received[1]), Hex(sectest::Text("second")));
  SendData(initiator, sectest::Text("third"));
  ASSERT_EQ(responder.received.size(), 3U);
}

// The stack shuts its levels down from the top: the link, after this
// layer, still reads the frames of this layer it holds, as the abort put
// before a release that never went out.
TEST_F(SecTwoStations, FramesStillBelowStayReadableWhenTheLinkShutsDownAfterTheLayer) {
  Configure(initiator, 2, LAYER_ON);
  Configure(responder, 3, LAYER_ON);
  Connect();
  holdLine = true;
  SecurityEntity(&initiator.connection, BL_RELEASE_REQ, 0);
  Run();
  SecurityEntity(&initiator.connection, BL_SHUTDOWN, 0);
  ASSERT_EQ(held.size(), 1U);
  const Octets frame = FrameOf(held[0]);  // freed memory under the sanitizers, before the mend
  ASSERT_GE(frame.size(), 2U);
  EXPECT_EQ((frame[0] << 8 | frame[1]) >> 5 & 15, 5) << "an abort frame";
  held.clear();
}

TEST_F(SecTwoStations, DataBeyondWhatCanBeHeldIsDroppedAndCounted) {
  Configure(initiator, 2, LAYER_ON);
  Configure(responder, 3, LAYER_ON);
  acceptLater = true;
  Connect();
  const ULONG droppedBefore = SecChannel(1).droppedDataFrames;
  for (ULONG k = 0; k <= SEC_QUEUE_ENTRIES; ++k) SendData(initiator, sectest::Text("block " + std::to_string(k)));
  EXPECT_EQ(SecChannel(1).heldCount, SEC_QUEUE_ENTRIES);
  EXPECT_EQ(SecChannel(1).droppedDataFrames, droppedBefore + 1);
  SecurityEntity(&responder.connection, BL_ESTABLISH_RESP, 0);
  Run();
  ASSERT_EQ(responder.received.size(), SEC_QUEUE_ENTRIES);
  EXPECT_EQ(Hex(responder.received.back()), Hex(sectest::Text("block " + std::to_string(SEC_QUEUE_ENTRIES - 1))));
}

TEST_F(SecTwoStations, DataHeldForAnAcceptanceThatNeverComesGoesBackBelow) {
  for (const USHORT end : {BL_ESTABLISH_RESP, BL_RELEASE_IND}) {
    Configure(initiator, 2, LAYER_ON);
    Configure(responder, 3, LAYER_ON);
    acceptLater = true;
    Connect();
    SendData(initiator, sectest::Text("held"));
    EXPECT_EQ(SecChannel(1).heldCount, 1U);
    ULONG_PTR parameter = 0;
    if (end == BL_ESTABLISH_RESP) {
      auto* refusal = static_cast<InfoBlock*>(SyncHeapAlloc(SecChannel(1).heap, sizeof(InfoBlock)));
      ASSERT_NE(refusal, nullptr);
      *refusal = {};
      refusal->value = 1;
      parameter = reinterpret_cast<ULONG_PTR>(refusal);
    }
    SecurityEntity(&responder.connection, end, parameter);
    Run();
    EXPECT_EQ(SecChannel(1).heldCount, 0U);
    EXPECT_EQ(SecChannel(1).awaitingAcceptance, 0U);
    EXPECT_TRUE(responder.received.empty());
  }
}

// A peer without the layer sends no hello: its first data frame makes the
// responder fall back, and arrives as data all the same.
TEST_F(SecTwoStations, TheFrameThatMakesTheResponderFallBackArrivesAsData) {
  for (const bool acceptingLater : {false, true}) {
    Configure(responder, 3, LAYER_ON | FALLBACK);
    responder.up.clear();
    responder.received.clear();
    acceptLater = acceptingLater;
    SecurityEntity(&responder.connection, BL_ESTABLISH_IND, 0);
    Run();
    const Octets first = sectest::Text("no hello, just data");
    Receive(responder, first);
    if (acceptingLater) {
      EXPECT_EQ(responder.up, (std::vector<USHORT>{BL_ESTABLISH_IND}));
      SecurityEntity(&responder.connection, BL_ESTABLISH_RESP, 0);
      Run();
    }
    EXPECT_EQ(responder.up, (std::vector<USHORT>{BL_ESTABLISH_IND, BL_DATA_IND}));
    ASSERT_EQ(responder.received.size(), 1U);
    EXPECT_EQ(Hex(responder.received[0]), Hex(first));
  }
}

TEST_F(SecTwoStations, DataDuringAControlExchangeIsSentInOrderAfterTheAnswer) {
  Configure(initiator, 2, LAYER_ON | ENCRYPT);
  Configure(responder, 3, LAYER_ON);
  initiator.settings.SASAutoChgSessKey = 1;
  Connect();
  holdLine = true;
  SendData(initiator, sectest::Text("first"));  // the key change is due at once
  EXPECT_EQ(SecChannel(0).context.state, SEC_AWAIT_CONTROL_ANSWER);
  for (const char* text : {"second", "third", "fourth"}) SendData(initiator, sectest::Text(text));
  EXPECT_EQ(SecChannel(0).deferredCount, 3);
  ReleaseLine();
  std::vector<std::string> texts;
  for (const Octets& data : responder.received) texts.emplace_back(data.begin(), data.end());
  ASSERT_GE(texts.size(), 2U);
  EXPECT_EQ(texts[0], "first");
  EXPECT_EQ(texts[1], "second");
  // Each enciphered frame is due a key change: the replay stops behind the
  // entry that starts the next exchange, and the rest follow in order.
  for (int round = 0; round < 8 && (SecChannel(0).deferredCount != 0 || !held.empty()); ++round) ReleaseLine();
  texts.clear();
  for (const Octets& data : responder.received) texts.emplace_back(data.begin(), data.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

// Eight requests wait, or eight frames await their confirmation; a ninth
// data request is refused upward rather than lost.
TEST_F(SecTwoStations, NinthWaitingDataRequestIsRefusedUpward) {
  for (const bool duringControl : {true, false}) {
    Configure(initiator, 2, LAYER_ON | ENCRYPT);
    Configure(responder, 3, LAYER_ON);
    initiator.settings.SASAutoChgSessKey = duringControl ? 1 : 0;
    held.clear();
    Connect();
    holdLine = true;
    initiator.up.clear();
    const int before = duringControl ? 1 : 0;  // the first starts the key change
    for (int k = 0; k < before + 8; ++k) SendData(initiator, sectest::Text("waits"));
    EXPECT_TRUE(initiator.up.empty()) << (duringControl ? "deferred" : "unconfirmed");
    SendData(initiator, sectest::Text("refused"));
    ASSERT_EQ(initiator.up, std::vector<USHORT>{BL_DATA_CONF}) << (duringControl ? "deferred" : "unconfirmed");
    EXPECT_EQ(blocks.back()->info, CAPI_MESSAGE_OS_RESOURCE);
    holdLine = false;
    held.clear();
  }
}

TEST_F(SecTwoStations, UnreadableDataFramesAreDroppedAndCounted) {
  Configure(initiator, 2, LAYER_ON | ENCRYPT);
  Configure(responder, 3, LAYER_ON);
  Connect();
  const std::pair<std::string, std::string> frames[] = {
      {"cipher text not whole blocks", "00 00 01 02 03"},
      {"shorter than its pad count", "00 07"},
  };
  ULONG dropped = SecChannel(1).droppedDataFrames;  // the channel counts across calls
  for (const auto& [what, hex] : frames) {
    Receive(responder, testsupport::BytesOfHex(hex));
    EXPECT_EQ(SecChannel(1).droppedDataFrames, ++dropped) << what;
  }
  EXPECT_EQ(responder.received.size(), 0U);
  EXPECT_EQ(SecChannel(1).context.state, SEC_SECURED);
}

TEST_F(SecTwoStations, CbcFrameWithPadCount5GivesTheCipherLengthLess7) {
  Configure(initiator, 2, LAYER_ON | ENCRYPT);
  Configure(responder, 3, LAYER_ON);
  initiator.settings.SASDESMode = SEC_MODE_CBC;
  Connect();
  SendData(initiator, sectest::Text("eleven oct."));
  const Octets& line = initiator.frames.back();
  EXPECT_EQ(line[1], 5);
  EXPECT_EQ(line.size(), 2U + 16U);
  ASSERT_EQ(responder.received.size(), 1U);
  EXPECT_EQ(responder.received[0].size(), line.size() - 2 - 5);
  // CBC from the initial vector both stations share.
  const SecSessionKey& key = SecChannel(0).context.sessionKey;
  const Octets plain = reference::Cipher("DES-CBC", Octets(key.octets, key.octets + 8),
                                         Octets(SEC_INITIAL_VECTOR, SEC_INITIAL_VECTOR + 8),
                                         Octets(line.begin() + 2, line.end()), false);
  EXPECT_EQ(Hex(Octets(plain.begin(), plain.begin() + 11)), Hex(sectest::Text("eleven oct.")));
}

// What a secured station does with an event in a given state.
struct MachineRow {
  std::string name;
  ULONG state;
  std::string frame;  // from the peer; empty: a time-out
  UCHAR fallback;
  ULONG nextState;
  std::string framesSent;  // types
  std::vector<USHORT> up;
  std::vector<USHORT> down;
};

class SecMachineRows : public SecTwoStations, public testing::WithParamInterface<MachineRow> {};

TEST_P(SecMachineRows, EndsInTheRowsState) {
  const MachineRow& row = GetParam();
  Configure(initiator, 2, static_cast<UCHAR>(LAYER_ON | row.fallback));
  Configure(responder, 3, LAYER_ON);
  Connect();
  initiator.frames.clear();
  initiator.up.clear();
  SecChannel(0).context.state = row.state;
  SecChannel(0).context.controlPending = row.state == SEC_AWAIT_CONTROL_ANSWER ? 1 : 0;
  holdLine = true;
  if (row.frame.empty()) {
    SecTimerStart(SecChannel(0), 10);
    TimeOut(initiator, SecChannel(0).timerGeneration);
  } else {
    Receive(initiator, testsupport::BytesOfHex(row.frame));
  }
  EXPECT_EQ(SecChannel(0).context.state, row.nextState);
  EXPECT_EQ(Types(initiator), row.framesSent);
  EXPECT_EQ(initiator.up, row.up);
  EXPECT_EQ(initiator.down, row.down);
}

const std::string HELLO =
    "00 20 00 00 0D 0A 53 41 53 20 32 38 30 39 39 32 00 01 01 00 03 00 00 01 02 00 04 01 08 00 64 "
    "03 00 04 00 01 0A 02 05 00 01 00 04 00 03 00 01 AA";

const MachineRow MACHINE_ROWS[] = {
    {"time-out while secured", SEC_SECURED, "", 0, SEC_SECURED, "", {}, {}},
    {"time-out awaiting the control answer", SEC_AWAIT_CONTROL_ANSWER, "", 0, SEC_IDLE, "5 ", {}, {BL_RELEASE_REQ}},
    {"hello while awaiting the answer", SEC_AWAIT_ANSWER, HELLO, 0, SEC_IDLE, "", {}, {BL_RELEASE_REQ}},
    {"hello while awaiting the answer, fallback allowed", SEC_AWAIT_ANSWER, HELLO, FALLBACK, SEC_IDLE, "",
     {BL_ESTABLISH_CONF}, {}},
    {"frame of type 9 while secured", SEC_SECURED, "01 20", 0, SEC_IDLE, "5 ", {}, {BL_RELEASE_REQ}},
    {"ready while secured", SEC_SECURED, "01 00", 0, SEC_IDLE, "5 ", {}, {BL_RELEASE_REQ}},
    {"peer abort with code 3, fallback allowed", SEC_SECURED, "00 A0 0A 00 02 00 03", FALLBACK, SEC_IDLE, "",
     {BL_ESTABLISH_CONF}, {}},
    {"peer abort with code 2", SEC_SECURED, "00 A0 0A 00 02 00 02", FALLBACK, SEC_IDLE, "", {}, {}},
    {"frame in state 0", SEC_IDLE, "01 20", 0, SEC_IDLE, "", {}, {}},
    {"control answer that does not echo", SEC_AWAIT_CONTROL_ANSWER, "00 E0 0B 00 07 02 02 01 02 00 00 00", 0,
     SEC_IDLE, "5 ", {}, {BL_RELEASE_REQ}},
};

INSTANTIATE_TEST_SUITE_P(Rows, SecMachineRows, testing::ValuesIn(MACHINE_ROWS), testsupport::RowName());

// One station of a call between two differently configured and keyed
// stations.
struct StationSetup {
  UCHAR stateMask;  // 0: the layer is not stacked at this station
  UCHAR eventMask = 0;
  const char* group = "Sales";
  bool otherRoot = false;              // certified by a root the peer does not share
  const char* boardSerial = "PC/0012345";
  unsigned bits = 512;
  UCHAR hashMode = 0;
  USHORT autoSign = 0;
};

// What each station shows, as its application sees it: "established" (the
// BL_ESTABLISH_CONF or _IND that becomes CONNECT_B3_ACTIVE_IND), "abort N"
// (an abort frame with error code N in element 10), "released" (the
// BL_RELEASE_REQ after which both applications get DISCONNECT_B3_IND).
// `data` is what a block from the initiator looks like on the line.
struct PeerRow {
  std::string name;
  StationSetup initiator;
  StationSetup responder;
  std::string initiatorShows;
  std::string responderShows;
  std::string data;  // "enciphered", "header and plain text", "plain text", "none"
};

class SecPeerRows : public SecTwoStations, public testing::WithParamInterface<PeerRow> {
 protected:
  void Configure(Station& station, unsigned seed, const StationSetup& setup) {
    station.serial = setup.boardSerial;
    const sectest::StationCredentials credentials =
        sectest::MakeStation(seed, "PC/0012345", setup.group, setup.bits,
                             setup.otherRoot ? sectest::KeyOf(9, 512) : sectest::RootKey());
    station.settings = sectest::SettingsOf(credentials, setup.stateMask);
    station.settings.SASEventMask = setup.eventMask;
    station.settings.SASHashMode = setup.hashMode;
    station.settings.SASAutoSign = setup.autoSign;
    if (setup.stateMask != 0) SecurityEntity(&station.connection, BL_ACTIVATE, 0);
  }

  // The virtual clock moves on while a station waits: its time-out fires.
  void RunOutTimeOuts(const PeerRow& row) {
    const bool on[2] = {row.initiator.stateMask != 0, row.responder.stateMask != 0};
    for (int round = 0; round < 4; ++round) {
      for (USHORT k = 0; k < 2; ++k) {
        const ULONG state = SecChannel(k).context.state;
        if (on[k] && state != SEC_IDLE && state != SEC_SECURED) TimeOut(*stations[k], SecChannel(k).timerGeneration);
      }
    }
  }

  static std::string Shows(const Station& station, bool on) {
    if (!on) return "-";
    std::vector<std::string> parts;
    for (const Octets& frame : station.frames) {
      const bool abort = frame.size() == 7 && ((frame[0] << 8 | frame[1]) >> 5 & 15) == 5;
      if (abort) parts.push_back("abort " + std::to_string(frame[5] << 8 | frame[6]));
    }
    for (const USHORT primitive : station.up) {
      if (primitive == BL_ESTABLISH_CONF || primitive == BL_ESTABLISH_IND) parts.emplace_back("established");
    }
    if (std::find(station.down.begin(), station.down.end(), BL_RELEASE_REQ) != station.down.end()) {
      parts.emplace_back("released");
    }
    std::string shown;
    for (const std::string& part : parts) shown += (shown.empty() ? "" : ", ") + part;
    return shown;
  }
};

TEST_P(SecPeerRows, EndsAsBothStationsMasksSay) {
  const PeerRow& row = GetParam();
  const bool initiatorOn = row.initiator.stateMask != 0;
  const bool responderOn = row.responder.stateMask != 0;
  Configure(initiator, 2, row.initiator);
  Configure(responder, 3, row.responder);
  if (initiatorOn) Establish();
  // A peer without the layer sends no announcement in its XID.
  if (!responderOn) SecChannel(0).context.peerAnnounced = 0;
  if (!initiatorOn) SecChannel(1).context.peerAnnounced = 0;
  if (responderOn) SecurityEntity(&responder.connection, BL_ESTABLISH_IND, 0);
  if (initiatorOn) SecurityEntity(&initiator.connection, BL_ESTABLISH_CONF, 0);
  Run();
  RunOutTimeOuts(row);
  EXPECT_EQ(Shows(initiator, initiatorOn), row.initiatorShows) << Types(initiator);
  EXPECT_EQ(Shows(responder, responderOn), row.responderShows) << Types(responder);

  const Octets plain = sectest::Text("across the line");
  std::string data = "none";
  const bool initiatorUp = Shows(initiator, initiatorOn).find("established") != std::string::npos;
  if (initiatorOn && initiatorUp) {
    holdLine = !responderOn;
    const size_t sent = initiator.frames.size();
    SendData(initiator, plain);
    ASSERT_GT(initiator.frames.size(), sent);
    const Octets& line = initiator.frames[sent];  // a signature may follow
    data = Hex(line) == Hex(plain)                ? "plain text"
           : Hex(line) == "00 00 " + Hex(plain) ? "header and plain text"
                                                  : "enciphered";
    if (responderOn) {
      ASSERT_EQ(responder.received.size(), 1U);
      EXPECT_EQ(Hex(responder.received[0]), Hex(plain));
    }
  }
  EXPECT_EQ(data, row.data);
}

constexpr UCHAR ABORT_ON_AUTHENTICATION = 0x01;
constexpr UCHAR ABORT_ON_SIGNATURE = 0x02;
constexpr UCHAR ACCESS_CHECK = 0x10;

// Errors 1, 5 and 6 and error 4 at the receiving side need a peer that
// breaks the exchange, not one configured or keyed otherwise: each station
// announces its flags, hash mode and DES mode and the other follows them,
// so the frames each awaits do come (1), control answers echo (5),
// signatures verify under the announced hash mode and the certified key
// (6), and a key transfer that is sent verifies (4). A station whose own
// keys do not load never starts the exchange.
const PeerRow PEER_ROWS[] = {
    {"initiator challenges and enciphers, responder neither", {LAYER_ON | CHALLENGE | ENCRYPT}, {LAYER_ON},
     "established", "established", "enciphered"},
    {"responder challenges and enciphers, initiator neither", {LAYER_ON}, {LAYER_ON | CHALLENGE | ENCRYPT},
     "established", "established", "header and plain text"},
    {"other hash modes and signature intervals, both abort on signature failure",
     {LAYER_ON | ENCRYPT, ABORT_ON_SIGNATURE, "Sales", false, "PC/0012345", 512, 1, 1},
     {LAYER_ON, ABORT_ON_SIGNATURE, "Sales", false, "PC/0012345", 512, 0, 2}, "established", "established",
     "enciphered"},
    {"responder's key shorter, both encipher", {LAYER_ON | CHALLENGE | ENCRYPT},
     {LAYER_ON | CHALLENGE | ENCRYPT, 0, "Sales", false, "PC/0012345", 384}, "established", "established",
     "enciphered"},
    // error 4: the session key signed with the own key must lie below the
    // own modulus, so an initiator with the shorter key cannot make one
    {"initiator's key shorter, both encipher",
     {LAYER_ON | CHALLENGE | ENCRYPT, 0, "Sales", false, "PC/0012345", 384}, {LAYER_ON | CHALLENGE | ENCRYPT},
     "abort 4, released", "", "none"},
    {"initiator's key shorter, neither enciphers", {LAYER_ON | CHALLENGE, 0, "Sales", false, "PC/0012345", 384},
     {LAYER_ON | CHALLENGE}, "established", "established", "header and plain text"},
    // error 2: the peer's chain does not verify
    {"responder checks a chain of another root, abort on", {LAYER_ON, 0, "Sales", true},
     {LAYER_ON | CHALLENGE, ABORT_ON_AUTHENTICATION}, "", "abort 2, released", "none"},
    {"initiator checks a chain of another root, abort on", {LAYER_ON | CHALLENGE, ABORT_ON_AUTHENTICATION},
     {LAYER_ON, 0, "Sales", true}, "abort 2, released", "", "none"},
    {"chain of another root, fallback allowed still aborts",
     {LAYER_ON | FALLBACK | CHALLENGE, ABORT_ON_AUTHENTICATION}, {LAYER_ON | FALLBACK, 0, "Sales", true},
     "abort 2, released", "", "none"},
    {"chain of another root, abort off: secured all the same", {LAYER_ON | CHALLENGE | ENCRYPT},
     {LAYER_ON | CHALLENGE, 0, "Sales", true}, "established", "established", "enciphered"},
    // error 7: the access check refuses a peer of another group
    {"responder's access check refuses another group", {LAYER_ON, 0, "Service"}, {LAYER_ON | ACCESS_CHECK}, "",
     "abort 7, released", "none"},
    {"initiator's access check refuses another group", {LAYER_ON | ACCESS_CHECK}, {LAYER_ON, 0, "Service"},
     "abort 7, released", "", "none"},
    {"access check passes a peer of the same group", {LAYER_ON | ACCESS_CHECK}, {LAYER_ON | ACCESS_CHECK},
     "established", "established", "header and plain text"},
    // error 3: the peer does not take part
    {"responder without the layer, fallback allowed", {LAYER_ON | FALLBACK | ENCRYPT}, {0}, "established", "-",
     "plain text"},
    {"responder without the layer, no fallback", {LAYER_ON | ENCRYPT}, {0}, "released", "-", "none"},
    {"initiator without the layer, responder falls back", {0}, {LAYER_ON | FALLBACK}, "-", "established", "none"},
    {"initiator without the layer, responder releases", {0}, {LAYER_ON}, "-", "released", "none"},
    // A station whose keys do not load releases the link itself; the
    // initiator, left without an answer, ends after its time-out.
    {"responder's keys of another board", {LAYER_ON},
     {LAYER_ON, 0, "Sales", false, "PC/0099999"}, "released", "released", "none"},
};

INSTANTIATE_TEST_SUITE_P(Rows, SecPeerRows, testing::ValuesIn(PEER_ROWS), testsupport::RowName());

TEST_F(SecTwoStations, XidCarriesTheAnnouncementAndItsAbsenceIsNoted) {
  Configure(initiator, 2, LAYER_ON);
  MfrEntity(&initiator.connection, BL_ACTIVATE, 0);
  MfrEntity(&initiator.connection, BL_ESTABLISH_REQ, 0);
  ASSERT_EQ(queue.size(), 1U);
  EXPECT_EQ(queue.front().entity, ENTITY_SECURITY);
  EXPECT_EQ(queue.front().primitive, BL_XID_ESTABLISH_REQ);
  SecurityEntity(&initiator.connection, BL_XID_ESTABLISH_REQ, queue.front().data);
  queue.pop_front();
  EXPECT_EQ(SecChannel(0).context.peerAnnounced, 0);
  ASSERT_EQ(queue.size(), 1U);
  EXPECT_EQ(queue.front().entity, ENTITY_LAPB_DISPATCH);
  const auto* block = reinterpret_cast<const SendBlock*>(queue.front().data);
  queue.pop_front();
  const Octets announced(block->data, block->data + block->length);
  EXPECT_EQ(Hex(announced), "F0 00 0C 00 03 52 61 78 01 02 00 00 00 00 00 "
                            "F0 00 09 00 03 53 41 53 01 02 00 00");
  SyncHeapFree(block->data);  // as the link does when its exchange ends
  SyncHeapFree(const_cast<SendBlock*>(block));

  // The peer's XID information as the link hands it up, from the heap of
  // entity 21, which frees it and answers with its own block.
  for (const bool withAnnouncement : {true, false}) {
    void* heap = MfrChannelHeap(&initiator.connection);
    auto* information = static_cast<BufferDescriptor*>(SyncHeapAlloc(heap, sizeof(BufferDescriptor)));
    auto* octets = static_cast<UCHAR*>(SyncHeapAlloc(heap, MFR_BLOCK_LENGTH));
    std::memset(information, 0, sizeof *information);
    std::memcpy(octets, announced.data(), MFR_BLOCK_LENGTH);
    if (!withAnnouncement) std::memset(octets + MFR_MAKER_ELEMENT_LENGTH, 0, MFR_BLOCK_LENGTH - MFR_MAKER_ELEMENT_LENGTH);
    information->buffer = octets;
    information->current = octets;
    information->length = MFR_BLOCK_LENGTH;
    SecurityEntity(&initiator.connection, BL_XID_IND, reinterpret_cast<ULONG_PTR>(information));
    EXPECT_EQ(SecChannel(0).context.peerAnnounced, withAnnouncement ? 1 : 0);
    ASSERT_EQ(queue.size(), 1U);
    EXPECT_EQ(queue.front().entity, ENTITY_MFR);
    MfrEntity(&initiator.connection, BL_XID_IND, queue.front().data);
    queue.pop_front();
    ASSERT_EQ(queue.size(), 1U) << "no room for the answer";
    EXPECT_EQ(queue.front().primitive, BL_XID_RESP);
    SecurityEntity(&initiator.connection, BL_XID_RESP, queue.front().data);
    queue.pop_front();
    const auto* answer = reinterpret_cast<SendBlock*>(queue.front().data);
    queue.pop_front();
    EXPECT_EQ(Hex(Octets(answer->data, answer->data + answer->length)), Hex(announced));
    SyncHeapFree(answer->data);
    SyncHeapFree(const_cast<SendBlock*>(answer));
  }
}

}  // namespace
