// Secured X.75 connections end to end: a self-call between two CAPI
// applications through capi2032 with the security layer on both B
// channels, station credentials made by the credentials tool's code, the
// B-channel frames read back from the capture by tshark and the data on
// the line deciphered by OpenSSL with the session key the driver's test
// hook gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "b3_self_call.h"
#include "end_to_end_support.h"
#include "lapb_capture.h"
#include "machine/module_loader.h"
#include "openssl_reference.h"
#include "sec_cipher.h"
#include "station_values.h"
#include "testsupport/hex.h"
#include "testsupport/machine/booted_machine.h"

namespace {

using namespace endtoend;
using credentials::Octets;
using testsupport::BootedMachine;
using testsupport::CapiMessage;
using testsupport::Hex;

Octets Text(const std::string& text) { return Octets(text.begin(), text.end()); }

// The machine with a secured line: one station's values for both channels.
testsupport::MachineOptions SecuredLine(const Station& station) {
  testsupport::MachineOptions machine = LapbCaptured();
  machine.overrides += StationValues(station);
  return machine;
}

// The security frames one terminal sent: the I-frame payloads.
std::vector<Octets> SecurityFrames(const std::vector<LapbFrame>& frames, const std::string& channel) {
  std::vector<Octets> payloads;
  for (const LapbFrame& frame : frames)
    if (frame.channel == channel && frame.type == "I" && frame.payload.size() >= 2) payloads.push_back(frame.payload);
  return payloads;
}

std::string FrameTypes(const std::vector<Octets>& payloads) {
  std::string types;
  for (const Octets& p : payloads) types += std::to_string(((p[0] << 8 | p[1]) >> 5) & 15) + " ";
  return types;
}

bool SessionKeyOf(ULONG channel, Octets* key) {
  machine::ModuleImage* driver = machine::FindLoadedImage(nullptr, "Ondrick");
  if (driver == nullptr) return false;
  auto* hook = reinterpret_cast<BOOLEAN (*)(ULONG, UCHAR*)>(machine::FindExportByName(driver, "SecTestSessionKey"));
  key->assign(8, 0);
  return hook != nullptr && hook(channel, key->data()) != FALSE;
}

// One block each way is enough to show the path; the caller's blocks are
// returned as they arrived at the callee.
std::vector<Octets> SendFromCaller(SelfCall& call, const std::vector<std::string>& texts) {
  LowBuffer buffer(2048);
  std::vector<Octets> arrived;
  std::uint16_t handle = 1;
  for (const std::string& text : texts) {
    std::copy(text.begin(), text.end(), buffer.data());
    if (call.caller.PutAnswer(DataB3Req(call.callerNcci, buffer, static_cast<std::uint16_t>(text.size()), handle++)) != 0) {
      break;
    }
    std::optional<CapiBytes> indication = call.callee.Until(CAPI_DATA_B3_IND, 5 * SECOND);
    if (!indication) break;
    arrived.push_back(testsupport::DataOf(*indication));
    call.callee.Put(CapiMessage(CAPI_DATA_B3_RESP).Dword(call.calleeNcci).Word(CapiWord(*indication, 18)));
    if (!call.caller.Until(CAPI_DATA_B3_CONF, 5 * SECOND)) break;
  }
  return arrived;
}

void Disconnect(SelfCall& call) {
  call.caller.Put(CapiMessage(CAPI_DISCONNECT_B3_REQ).Dword(call.callerNcci).Empty(1));
  EXPECT_TRUE(call.caller.Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND));
  EXPECT_TRUE(call.callee.Until(CAPI_DISCONNECT_B3_IND, 5 * SECOND));
}

class SecuredX75 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  }
};

TEST_F(SecuredX75, FullExchangeThenTheLineCarriesCipherTextThatArrivesPlain) {
  const std::vector<std::string> texts = {"A secret that the line must not show", "and a second one"};
  std::vector<LapbFrame> frames;
  std::vector<Octets> arrived;
  Octets key;
  {
    BootedMachine machine(
        SecuredLine({.stateMask = LAYER_ON | CHALLENGE | ENCRYPT, .options = DwordLine("SASDESMode", 1)}));
    {
      SelfCall call(BProtocol(0, 0, 0));
      ASSERT_TRUE(call.up);
      arrived = SendFromCaller(call, texts);
      ASSERT_TRUE(SessionKeyOf(1, &key));
      Disconnect(call);
    }
    machine.Shutdown();
    frames = TerminalFrames(machine, 8);
  }
  ASSERT_EQ(arrived.size(), texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(Hex(arrived[k]), Hex(Text(texts[k])));
  const std::vector<Octets> caller = SecurityFrames(frames, "B1");
  const std::vector<Octets> callee = SecurityFrames(frames, "B2");
  // hello, key transfer, ready, data; answer, response, ready. The abort put
  // before the release never goes out: the link sends DISC at once and no I
  // frame after it.
  EXPECT_EQ(FrameTypes(caller), "1 3 8 0 0 ") << Listing(frames);
  EXPECT_EQ(FrameTypes(callee), "2 4 8 ") << Listing(frames);
  ASSERT_EQ(caller.size(), 5U);
  // CBC runs on from frame to frame: the data frames' cipher texts in a row
  // decipher in one pass from the initial vector.
  Octets cipherText;
  std::vector<std::size_t> pads;
  for (std::size_t k = 3; k < 5; ++k) {
    EXPECT_EQ(std::search(caller[k].begin(), caller[k].end(), texts[k - 3].begin(), texts[k - 3].begin() + 6),
              caller[k].end())
        << "plain text on the line";
    cipherText.insert(cipherText.end(), caller[k].begin() + 2, caller[k].end());
    pads.push_back(caller[k][1]);
  }
  const Octets plain = reference::Cipher("DES-CBC", key, Octets(SEC_INITIAL_VECTOR, SEC_INITIAL_VECTOR + 8),
                                         cipherText, false);
  ASSERT_EQ(plain.size(), cipherText.size());
  const std::size_t first = caller[3].size() - 2;
  EXPECT_EQ(Hex(Octets(plain.begin(), plain.begin() + static_cast<long>(first - pads[0]))), Hex(Text(texts[0])));
  EXPECT_EQ(Hex(Octets(plain.begin() + static_cast<long>(first), plain.end() - static_cast<long>(pads[1]))),
            Hex(Text(texts[1])));
}

TEST_F(SecuredX75, WithoutChallengeOrEncryptionHelloAnswerAndReadiesThenPlainData) {
  std::vector<LapbFrame> frames;
  std::vector<Octets> arrived;
  {
    BootedMachine machine(SecuredLine({.stateMask = LAYER_ON}));
    {
      SelfCall call(BProtocol(0, 0, 0));
      ASSERT_TRUE(call.up);
      arrived = SendFromCaller(call, {"plain"});
      Disconnect(call);
    }
    machine.Shutdown();
    frames = TerminalFrames(machine, 8);
  }
  ASSERT_EQ(arrived.size(), 1U);
  EXPECT_EQ(Hex(arrived[0]), Hex(Text("plain")));
  const std::vector<Octets> caller = SecurityFrames(frames, "B1");
  EXPECT_EQ(FrameTypes(caller), "1 8 0 ") << Listing(frames);
  EXPECT_EQ(FrameTypes(SecurityFrames(frames, "B2")), "2 8 ") << Listing(frames);
  ASSERT_EQ(caller.size(), 3U);
  EXPECT_EQ(Hex(caller[2]), "00 00 " + Hex(Text("plain")));
}

TEST_F(SecuredX75, SignaturesEveryThreeFramesAndAKeyChangeKeepDataArrivingPlain) {
  std::vector<std::string> texts;
  for (int k = 0; k < 7; ++k) texts.push_back("block number " + std::to_string(k));
  std::vector<LapbFrame> frames;
  std::vector<Octets> arrived;
  Octets before;
  Octets after;
  {
    BootedMachine machine(SecuredLine({.stateMask = LAYER_ON | ENCRYPT,
                                       .eventMask = 2,
                                       .options = DwordLine("SASAutoSign", 3) + DwordLine("SASAutoChgSessKey", 5)}));
    {
      SelfCall call(BProtocol(0, 0, 0));
      ASSERT_TRUE(call.up);
      ASSERT_TRUE(SessionKeyOf(1, &before));
      arrived = SendFromCaller(call, texts);
      ASSERT_TRUE(SessionKeyOf(1, &after));
      Disconnect(call);
    }
    machine.Shutdown();
    frames = TerminalFrames(machine, 8);
  }
  ASSERT_EQ(arrived.size(), texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(Hex(arrived[k]), Hex(Text(texts[k])));
  // A control frame with a signature after frames 3 and 6, one with a new
  // key after frame 5; each answered.
  EXPECT_EQ(FrameTypes(SecurityFrames(frames, "B1")), "1 3 8 0 0 0 6 0 0 6 0 6 0 ") << Listing(frames);
  EXPECT_EQ(FrameTypes(SecurityFrames(frames, "B2")), "2 8 7 7 7 ") << Listing(frames);
  EXPECT_NE(Hex(before), Hex(after));
}

// Key status 0 on both channels: the callee accepts the link and releases
// it at once, never offering the B3 connection; the caller's link is
// released as it comes up.
TEST_F(SecuredX75, CertificateOfAnotherBoardRefusesTheSecuredLink) {
  std::vector<LapbFrame> frames;
  {
    BootedMachine machine(SecuredLine({.stateMask = LAYER_ON, .holderName = "PC/1234567"}));
    {
      SelfCall call(BProtocol(0, 0, 0), false);
      ASSERT_TRUE(call.callUp);
      call.caller.Put(CapiMessage(CAPI_CONNECT_B3_REQ).Dword(call.callerPlci).Empty(1));
      EXPECT_TRUE(call.caller.Until(CAPI_DISCONNECT_B3_IND, 10 * SECOND));
      EXPECT_FALSE(call.callee.NextIfAny(CAPI_CONNECT_B3_IND, SECOND));
    }
    machine.Shutdown();
    frames = TerminalFrames(machine, 8);
  }
  EXPECT_TRUE(SecurityFrames(frames, "B1").empty()) << Listing(frames);
  EXPECT_TRUE(SecurityFrames(frames, "B2").empty()) << Listing(frames);
}

// A block of the application's full length, and one whose cipher text
// needs padding, each go once on the line and arrive whole: the receive
// size leaves room for the layer's header and padding.
TEST_F(SecuredX75, FullLengthBlocksGoOnceAndArriveWhole) {
  const std::vector<std::string> texts = {std::string(2048, 'x'), std::string(2043, 'y')};
  std::vector<LapbFrame> frames;
  std::vector<Octets> arrived;
  {
    BootedMachine machine(SecuredLine({.stateMask = LAYER_ON | ENCRYPT}));
    {
      SelfCall call(BProtocol(0, 0, 0));
      ASSERT_TRUE(call.up);
      arrived = SendFromCaller(call, texts);
      Disconnect(call);
    }
    machine.Shutdown();
    frames = TerminalFrames(machine, 8);
  }
  ASSERT_EQ(arrived.size(), texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(arrived[k], Text(texts[k]));
  std::vector<std::size_t> dataFrames;
  for (const Octets& payload : SecurityFrames(frames, "B1"))
    if (payload.size() > 2000) dataFrames.push_back(payload.size());
  EXPECT_EQ(dataFrames, (std::vector<std::size_t>{2 + 2048, 2 + 2043 + 5})) << Listing(frames);
}

}  // namespace
