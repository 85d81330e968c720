// B3 connections end to end: a self-call from the line to itself through the
// simulated exchange (B channel 1 to B channel 2), two CAPI applications
// through capi2032 on the virtual clock, data both ways over the HSCX model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "b3_self_call.h"
#include "end_to_end_support.h"
#include "testsupport/machine/booted_machine.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"

namespace {

using namespace endtoend;
using testsupport::CapiMessage;
using testsupport::BootedMachine;

TEST(EndToEndB3, HdlcBlocksArriveByteExactOneIndicationPerFrameEachConfirmed) {
  BootedMachine machine;
  SelfCall call(BProtocol(0, 1, 0));
  ASSERT_TRUE(call.up);
  LowBuffer block(2048);
  std::uint16_t handle = 1;
  for (std::uint16_t length : {std::uint16_t{1}, std::uint16_t{100}, std::uint16_t{2048}}) {
    for (std::uint16_t i = 0; i < length; ++i) block.data()[i] = static_cast<std::uint8_t>(i * 7 + length);
    const std::vector<std::uint8_t> sent(block.data(), block.data() + length);
    call.caller.Put(CapiMessage(CAPI_DATA_B3_REQ)
                        .Dword(call.callerNcci)
                        .Dword(block.Address())
                        .Word(length)
                        .Word(handle)
                        .Word(0));
    std::optional<CapiBytes> indication = call.callee.Next(CAPI_DATA_B3_IND, 5 * SECOND);
    ASSERT_TRUE(indication) << length << " octets";
    EXPECT_EQ(DataOf(*indication), sent) << length << " octets";
    call.callee.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(call.calleeNcci).Word(CapiWord(*indication, 18)));
    std::optional<CapiBytes> conf = call.caller.Next(CAPI_DATA_B3_CONF, 5 * SECOND);
    ASSERT_TRUE(conf);
    EXPECT_EQ(CapiWord(*conf, 12), handle);
    EXPECT_EQ(CapiWord(*conf, 14), 0);
    ++handle;
  }
}

TEST(EndToEndB3, TheEighthUnconfirmedRequestAndMalformedOnesAreRefused) {
  BootedMachine machine;
  SelfCall call(BProtocol(0, 1, 0));
  ASSERT_TRUE(call.up);
  LowBuffer block(2048);
  std::fill(block.data(), block.data() + 2048, 0x42);
  // The clock stands still while the puts go in: none of them is sent yet.
  for (std::uint16_t handle = 1; handle <= 7; ++handle) {
    ASSERT_EQ(call.caller.PutAnswer(DataB3Req(call.callerNcci, block, 2048, handle)), 0u) << handle;
  }
  EXPECT_EQ(call.caller.PutAnswer(DataB3Req(call.callerNcci, block, 2048, 8)), CAPI_QUEUE_FULL);
  for (std::uint16_t handle = 1; handle <= 7; ++handle) {
    std::optional<CapiBytes> conf = call.caller.Next(CAPI_DATA_B3_CONF, 10 * SECOND);
    ASSERT_TRUE(conf);
    EXPECT_EQ(CapiWord(*conf, 12), handle) << "in order";
  }
  ASSERT_EQ(call.caller.PutAnswer(DataB3Req(call.callerNcci, block, 0, 20)), 0u);
  call.caller.Expect(CAPI_DATA_B3_CONF, 20);
  ASSERT_EQ(call.caller.PutAnswer(DataB3Req(call.callerNcci, block, 10, 21, 0x20)), 0u);
  std::optional<CapiBytes> flags = call.caller.Next(CAPI_DATA_B3_CONF);
  ASSERT_TRUE(flags);
  EXPECT_EQ(CapiWord(*flags, 14), CAPI_FLAGS_NOT_SUPPORTED);
  CapiBytes tooLong = DataB3Req(call.callerNcci, block, 10, 22);
  tooLong.push_back(0);
  tooLong[0] = static_cast<std::uint8_t>(tooLong.size());
  EXPECT_EQ(call.caller.PutAnswer(tooLong), CAPI_ILLEGAL_COMMAND);
}

TEST(EndToEndB3, TransparentBlocksFormOneUnbrokenStreamAndTheReleaseWaitsForTheLastConfirmation) {
  BootedMachine machine;
  SelfCall call(BProtocol(1, 1, 0));
  ASSERT_TRUE(call.up);
  // The other side gets the line's octets in chunks of its own, the blocks
  // among the idle octets; a chunk it has not answered holds a receive
  // buffer, so it answers each at once.
  const auto takeChunk = [&call](std::int64_t within) -> std::optional<std::vector<std::uint8_t>> {
    std::optional<CapiBytes> indication = call.callee.NextIfAny(CAPI_DATA_B3_IND, within);
    if (!indication) return std::nullopt;
    call.callee.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(call.calleeNcci).Word(CapiWord(*indication, 18)));
    return DataOf(*indication);
  };
  // Idle octets that came before the blocks are sent.
  for (int chunk = 0; chunk < 16 && takeChunk(SECOND / 20); ++chunk) {
  }

  constexpr std::uint16_t BLOCK = 600;
  LowBuffer blocks(3 * BLOCK);
  std::vector<std::uint8_t> sent(3 * BLOCK);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i % 251);
  std::copy(sent.begin(), sent.end(), blocks.data());
  for (std::uint16_t n = 0; n < 3; ++n) {
    CapiBytes request = DataB3Req(call.callerNcci, blocks, BLOCK, n + 1);
    const std::uint32_t address = blocks.Address() + n * BLOCK;
    for (int b = 0; b < 4; ++b) request[CAPI_DATA_B3_DATA + b] = static_cast<std::uint8_t>(address >> (8 * b));
    ASSERT_EQ(call.caller.PutAnswer(request), 0u);
  }
  // The release waits: a transparent channel has no frame to cut.
  call.caller.Put(CapiMessage(CAPI_DISCONNECT_B3_REQ).Dword(call.callerNcci).Empty(1));
  call.caller.Expect(CAPI_DISCONNECT_B3_CONF, 0);

  std::vector<std::uint8_t> received;
  const auto whole = [&] { return std::search(received.begin(), received.end(), sent.begin(), sent.end()) != received.end(); };
  for (int chunk = 0; chunk < 16 && !whole(); ++chunk) {
    std::optional<std::vector<std::uint8_t>> data = takeChunk(2 * SECOND);
    if (!data) break;
    received.insert(received.end(), data->begin(), data->end());
  }
  EXPECT_TRUE(whole()) << "the " << sent.size() << " octets sent are not whole and in order among " << received.size()
                       << " received";

  for (std::uint16_t handle = 1; handle <= 3; ++handle) {
    std::optional<CapiBytes> conf = call.caller.Next(CAPI_DATA_B3_CONF, 5 * SECOND);
    ASSERT_TRUE(conf);
    EXPECT_EQ(CapiWord(*conf, 12), handle);
  }
  std::optional<CapiBytes> released = call.caller.Next(CAPI_DISCONNECT_B3_IND, 5 * SECOND);
  ASSERT_TRUE(released);
  call.caller.Put(CapiMessage(CAPI_DISCONNECT_B3_RESP).Dword(call.callerNcci));
}

TEST(EndToEndB3, BlockTransparentDeliversTheLineInBlocksOfTheConfiguredSize) {
  BootedMachine machine;
  constexpr std::uint16_t BLOCK = 256;
  SelfCall call(BProtocol(0x8001, 1, 0, {BLOCK & 0xFF, BLOCK >> 8, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(call.up);
  for (int block = 0; block < 4; ++block) {
    std::optional<CapiBytes> indication = call.callee.Next(CAPI_DATA_B3_IND, SECOND);
    ASSERT_TRUE(indication) << "block " << block;
    EXPECT_EQ(CapiWord(*indication, CAPI_DATA_B3_DATA_LENGTH), BLOCK) << "block " << block;
    call.callee.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(call.calleeNcci).Word(CapiWord(*indication, 18)));
  }
}

}  // namespace

namespace {

// B1 0x8000 carries no data: the B3 connection comes up at once, and a
// reset is confirmed and indicated once, though the entity below reports
// it twice.
TEST(EndToEndB3, WithoutDataPathTheB3ConnectionComesUpAndOneResetIsIndicated) {
  BootedMachine machine;
  SelfCall call(0x8000, 1, 0);
  ASSERT_TRUE(call.up);
  call.caller.Put(CapiMessage(CAPI_RESET_B3_REQ).Dword(call.callerNcci).Empty(1));
  call.caller.Expect(CAPI_RESET_B3_CONF, 0);
  std::optional<CapiBytes> reset = call.caller.Next(CAPI_RESET_B3_IND, 2 * SECOND);
  ASSERT_TRUE(reset);
  call.caller.Put(CapiMessage(CAPI_RESET_B3_RESP).Dword(call.callerNcci));
  call.caller.ExpectSilence(2 * SECOND);
}

}  // namespace
