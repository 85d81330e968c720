// The chip self test as an application sees it: requests run on simulated
// boards and on a recording device, answers read from the application's
// queue.
#include "chip_selftest.h"
#include "l3_call_record.h"
#include "plci.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_chip_setup.h"
#include "capi_layer_test_support.h"
#include "nt/irql.h"
#include "simulated_board_support.h"
#include "testsupport/row_name.h"

namespace hwtest {
namespace {

constexpr ULONG CONTROLLER = 1;
// An arbitrary number that has to come back in the confirmation, where TakeAnswer compares it.
constexpr USHORT REQUEST_NUMBER = 0x4711;

// The class data after the class word of a MANUFACTURER_CONF of class 28.
struct Answer {
  USHORT result;
  USHORT function;
  std::string text;  // label and test text, without the closing NUL
  // The number of the failed test after a full run, or the test numbers for the list function;
  // empty otherwise.
  Bytes results;
};

// Registers one application and calls ChipSelfTest directly. The simulated board is placed only by
// tests that need one, so the others show that a function gets by without hardware.
class ChipSelfTestTest : public CapiLayerTest {
 protected:
  void SetUp() override {
    ntctl::Bus::Machine().Reset();
    CapiLayerTest::SetUp();
    // The access flags are globals. Setting them to 1 again here keeps a test that failed a chip
    // from changing the next test's answers.
    ChipSelfTestInit();
    applId = Register();
  }
  void TearDown() override {
    // PLCIs a test made up are not the call control's to destroy.
    for (USHORT id = 1; id <= CAL_MAX_APPLICATIONS; ++id) {
      // Identifiers without an application give null and are skipped.
      if (AppRecord* application = AppFind(id); application != nullptr) application->plciList = nullptr;
    }
    CapiLayerTest::TearDown();
    simulated.Remove();
    ntctl::Bus::Machine().Reset();
  }

  // A fatal failure while placing the board ends this helper only; the calling test carries on.
  void PlaceBoard(const BoardCase& c, sim::BoardConfig config = {}) {
    ASSERT_NO_FATAL_FAILURE(simulated.Place(c, config));
  }

  // True silences a chip, and a silent chip reads 0xFF. Both states are set on each call, so
  // Mute(false, false) brings both chips back. A board must be placed first.
  void Mute(bool isac, bool hscx) {
    simulated.board->WithChips([&](sim::IsacS& i, sim::Hscx& h) {
      i.SetAnswering(!isac);
      h.SetAnswering(!hscx);
    });
  }

  USHORT Run(USHORT function, AdapterRecord* adapter = nullptr) {
    // Low byte first, as the class data carries it: 0x0102 becomes 02 01.
    const UCHAR data[] = {static_cast<UCHAR>(function), static_cast<UCHAR>(function >> 8)};
    return RunData(data, sizeof data, adapter);
  }

  USHORT RunData(const UCHAR* data, USHORT length, AdapterRecord* adapter = nullptr) {
    USHORT info = 0;
    // The return value is 0 for refused requests as well; only the info word tells the outcomes
    // apart.
    EXPECT_EQ(ChipSelfTest(adapter != nullptr ? adapter : &simulated.record, AppFind(applId), data, length, CONTROLLER,
                           REQUEST_NUMBER, &info),
              0u);
    return info;
  }

  // The one message the run queued, checked as a MANUFACTURER_CONF of
  // class 28 whose length covers exactly its data.
  Answer TakeAnswer() {
    const std::vector<Bytes> messages = Drain(applId);
    EXPECT_EQ(messages.size(), 1u) << "one MANUFACTURER_CONF per request";
    // The expectation above does not stop the function, so this return keeps messages[0] from
    // being read when the queue was empty.
    if (messages.size() != 1) return {};
    const Bytes& m = messages[0];
    EXPECT_EQ(size_t{WordAt(m, 0)}, m.size());
    EXPECT_EQ(WordAt(m, 2), applId);
    EXPECT_EQ(WordAt(m, 4), CAPI_MANUFACTURER_CONF);
    EXPECT_EQ(WordAt(m, 6), REQUEST_NUMBER);
    // The controller is a 32-bit field read as two words, low word first: 1 and 0 give 1.
    EXPECT_EQ(static_cast<ULONG>(WordAt(m, 8) | WordAt(m, 10) << 16), CONTROLLER);
    EXPECT_EQ(std::string(m.begin() + 12, m.begin() + 16), "Rax_");
    EXPECT_EQ(WordAt(m, 16), MFR_CLASS_SELF_TEST);
    Answer answer{WordAt(m, 18), WordAt(m, 20), "", {}};
    // The class data's text struct follows result and function, which take bytes 18 to 21.
    size_t at = 22;
    const UCHAR textLength = m.at(at++);
    // A non-zero length includes the closing NUL: for "Self Test: " it is 12, of which 11
    // characters are kept. Length 0 has no NUL to skip.
    if (textLength != 0) {
      EXPECT_EQ(m.at(at + textLength - 1), 0) << "the text ends in its NUL";
      answer.text.assign(m.begin() + at, m.begin() + at + textLength - 1);
      at += textLength;
    }
    const UCHAR count = m.at(at++);
    EXPECT_EQ(at + count, m.size()) << "the results do not end the message";
    // Leaves before the copy when the count runs past the message; the expectation above has
    // already recorded the failure.
    if (at + count > m.size()) return answer;
    answer.results.assign(m.begin() + at, m.begin() + at + count);
    return answer;
  }

  SimulatedBoard simulated;
  USHORT applId = 0;
};

// Compares the raw bytes rather than going through TakeAnswer, so the layout itself is pinned,
// including the single zero byte that stands for an empty text.
TEST_F(ChipSelfTestTest, ListFunctionAnswersEveryTestNumberAndNoText) {
  ASSERT_EQ(Run(SELF_TEST_LIST), SELF_TEST_ANSWER_SENT);
  const std::vector<Bytes> messages = Drain(applId);
  ASSERT_EQ(messages.size(), 1u);
  const Bytes expected = Message(applId, CAPI_MANUFACTURER_CONF, REQUEST_NUMBER,
                                 {
                                     1, 0, 0,    0,    'R', 'a', 'x', '_', 28, 0,  // controller, maker, class
                                     0, 0, 0x02, 0x01,                             // result, function
                                     0,                                            // no text
                                     7, 0, 1,    2,    3,   4,   5,   6,           // every test number
                                 });
  EXPECT_EQ(messages[0], expected);
}

// No test runs, so the text after the label stays empty and the struct still closes with its NUL.
TEST_F(ChipSelfTestTest, NothingFunctionAnswersTheLabelAlone) {
  ASSERT_EQ(Run(SELF_TEST_NOTHING), SELF_TEST_ANSWER_SENT);
  const Answer answer = TakeAnswer();
  EXPECT_EQ(answer.result, SELF_TEST_PASSED);
  EXPECT_EQ(answer.function, SELF_TEST_NOTHING);
  EXPECT_EQ(answer.text, "Self Test: ");
  EXPECT_TRUE(answer.results.empty());
}

// One request answered with the two access flags set by hand beforehand.
struct LoopCase {
  const char* name;
  USHORT isacPassed;
  USHORT hscxPassed;
  USHORT function;
  USHORT result;
  const char* text;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const LoopCase& row, std::ostream* out) { *out << row.name; }

// The rows cover both flags on their own: a failed ISAC leaves the HSCX loop passed, while the
// IOM2 loop needs both. The two version rows show that a cleared flag ends the test before its
// chip is read.
const LoopCase kLoopCases[] = {
    {"IsacLoopAfterLoad", 1, 1, 4, SELF_TEST_PASSED, "ISAC Loop: passed"},
    {"HscxLoopAfterLoad", 1, 1, 5, SELF_TEST_PASSED, "HSCX Loop: passed"},
    {"Iom2LoopAfterLoad", 1, 1, 6, SELF_TEST_PASSED, "IOM2 Loop: passed"},
    {"IsacLoopIsacFailed", 0, 1, 4, ISAC_LOOP_FAILED, "ISAC Loop: failed"},
    {"HscxLoopIsacFailed", 0, 1, 5, SELF_TEST_PASSED, "HSCX Loop: passed"},
    {"HscxLoopHscxFailed", 1, 0, 5, HSCX_LOOP_FAILED, "HSCX Loop: failed"},
    {"Iom2LoopIsacFailed", 0, 1, 6, IOM2_LOOP_FAILED, "IOM2 Loop: failed"},
    {"Iom2LoopHscxFailed", 1, 0, 6, IOM2_LOOP_FAILED, "IOM2 Loop: failed"},
    {"IsacVersionIsacFailed", 0, 1, 1, ISAC_VERSION_FAILED, "ISAC Version: failed"},
    {"HscxVersionHscxFailed", 1, 0, 3, HSCX_VERSION_FAILED, "HSCX Version: failed"},
};

class SelfTestFlagTest : public ChipSelfTestTest, public ::testing::WithParamInterface<LoopCase> {};

// No board: these answer from the flags alone.
TEST_P(SelfTestFlagTest, AnswersFromTheAccessFlags) {
  const LoopCase& c = GetParam();
  // Set after SetUp, which has just put both flags at 1.
  IsacAccessPassed = c.isacPassed;
  HscxAccessPassed = c.hscxPassed;
  ASSERT_EQ(Run(c.function), SELF_TEST_ANSWER_SENT);
  const Answer answer = TakeAnswer();
  EXPECT_EQ(answer.result, c.result);
  EXPECT_EQ(answer.function, c.function);
  EXPECT_EQ(answer.text, c.text);
  EXPECT_TRUE(answer.results.empty()) << "a single test lists no numbers";
  // No device claims a port here, so even one register access would be counted.
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedPortAccesses(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Flags, SelfTestFlagTest, ::testing::ValuesIn(kLoopCases),
                         testsupport::RowName());

class SelfTestBoardTest : public ChipSelfTestTest, public ::testing::WithParamInterface<BoardCase> {};

// Runs on each board of kBoards with both chips answering, so the write checks and the restore go
// through each board's own access routines.
TEST_P(SelfTestBoardTest, FullRunPassesEveryTestAndLeavesTheChipsAnswering) {
  PlaceBoard(GetParam());
  ASSERT_EQ(Run(SELF_TEST_RUN_ALL), SELF_TEST_ANSWER_SENT);
  const Answer answer = TakeAnswer();
  EXPECT_EQ(answer.result, SELF_TEST_PASSED);
  EXPECT_EQ(answer.function, SELF_TEST_RUN_ALL);
  // The general label stays in place, and "passed" is what the last test of the table wrote.
  EXPECT_EQ(answer.text, "Self Test: passed");
  EXPECT_TRUE(answer.results.empty());
  EXPECT_EQ(IsacAccessPassed, 1);
  EXPECT_EQ(HscxAccessPassed, 1);
  AdapterRecord& r = simulated.record;
  // Read through the plain slots after the request has returned. The expected values are the same
  // as in the access rows, so the test also shows that the restore left the chips in reach.
  EXPECT_EQ(r.HwAccess.IsacRead(r.IsacPort, 0x31), 0x7C) << "ISAC CIR0 after the run";
  EXPECT_EQ(r.HwAccess.HscxRead(r.HscxPort, 0x21), 0x48) << "HSCX STAR after the run";
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedPortAccesses(), 0u);
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedMemoryAccesses(), 0u);
}

// Layer 1's registers are lost in each board reset, so its set-up has to be repeated after both
// access tests, not once per run.
TEST_P(SelfTestBoardTest, AccessTestsHandLayerOneItsChipSetUpAgain) {
  PlaceBoard(GetParam());
  // The recorder below captures nothing and can therefore reach only static storage. Because the
  // vector outlives one board's run, it is cleared before use.
  static std::vector<PVOID> setUps;
  setUps.clear();
  forwardSeams.l1ChipSetup = [](PVOID layer1, ULONG) -> USHORT {
    setUps.push_back(layer1);
    return 1;
  };
  // Stands in for a layer 1 instance; the recorder keeps just the address, so the storage is not
  // read as one.
  ULONG layer1Storage = 0;
  simulated.record.Layer1 = reinterpret_cast<L1Instance*>(&layer1Storage);
  ASSERT_EQ(Run(SELF_TEST_RUN_ALL), SELF_TEST_ANSWER_SENT);
  EXPECT_EQ(setUps, (std::vector<PVOID>{&layer1Storage, &layer1Storage})) << "one set-up after each access test";
  // Empties the queue and checks that the first run sent exactly one answer.
  TakeAnswer();

  setUps.clear();
  simulated.record.Layer1 = nullptr;
  // Function 0 is the ISAC access test alone, which is enough to reach the restore.
  ASSERT_EQ(Run(0), SELF_TEST_ANSWER_SENT);
  EXPECT_TRUE(setUps.empty()) << "no layer 1 yet: nothing to set up";
}

INSTANTIATE_TEST_SUITE_P(Boards, SelfTestBoardTest, ::testing::ValuesIn(kBoards), BoardName);

// A full run with one chip silent from the start.
struct FaultCase {
  const char* name;
  const BoardCase* board;
  bool isacMute;
  bool hscxMute;
  USHORT result;
  // The table number of the test that stopped the run: 0 or 2, the two access tests.
  UCHAR failedTest;
  const char* text;
};
void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

// Boards are picked by position in kBoards, so a change of its order changes what these rows test.
// The texts name register 20 because both access tables start with it. A silent HSCX is found by
// test 2, after tests 0 and 1 have passed on the ISAC.
const FaultCase kFaultCases[] = {
    {"IsacMuteOnIndexPort", &kBoards[1], true, false, ISAC_ACCESS_FAILED, 0,
     "Self Test: read access to ISAC_S failed Reg 20 value is FF - expected 0"},
    {"IsacMuteOnPciBridge", &kBoards[4], true, false, ISAC_ACCESS_FAILED, 0,
     "Self Test: read access to ISAC_S failed Reg 20 value is FF - expected 0"},
    {"HscxMuteOnPairPorts", &kBoards[3], false, true, HSCX_ACCESS_FAILED, 2,
     "Self Test: read access to HSCX failed Reg 20 value is FF - expected 0"},
    // Kind 4 reads nothing back before its write checks.
    {"IsacMuteOnOffsetPorts", &kBoards[2], true, false, ISAC_ACCESS_FAILED, 0,
     "Self Test: write access to ISAC_S failed"},
    {"HscxMuteOnOffsetPorts", &kBoards[2], false, true, HSCX_ACCESS_FAILED, 2,
     "Self Test: write access to HSCX failed"},
};

class SelfTestFaultTest : public ChipSelfTestTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SelfTestFaultTest, FullRunStopsAtTheFirstFailingTest) {
  const FaultCase& c = GetParam();
  PlaceBoard(*c.board);
  // Comes after the board is placed, as the helper works on the board's chips.
  Mute(c.isacMute, c.hscxMute);
  ASSERT_EQ(Run(SELF_TEST_RUN_ALL), SELF_TEST_ANSWER_SENT);
  const Answer answer = TakeAnswer();
  EXPECT_EQ(answer.result, c.result);
  EXPECT_EQ(answer.text, c.text);
  // Exactly one number: the run ends at the failure and lists none of the tests it left out.
  EXPECT_EQ(answer.results, Bytes{c.failedTest});
  // The other chip's flag is 1 either way: with the ISAC silent the HSCX tests do not run and the
  // flag keeps its value from SetUp; with the HSCX silent the ISAC test has set it.
  EXPECT_EQ(IsacAccessPassed, c.isacMute ? 0 : 1);
  EXPECT_EQ(HscxAccessPassed, c.hscxMute ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, SelfTestFaultTest, ::testing::ValuesIn(kFaultCases),
                         testsupport::RowName());

// Follows the flag over several requests: the failed access test clears it, the version test
// respects it although the chip has recovered, and only a passed access test sets it again.
TEST_F(ChipSelfTestTest, VersionAndLoopReportFailedUntilTheAccessTestPassesAgain) {
  PlaceBoard(kBoards[3]);
  Mute(true, false);
  ASSERT_EQ(Run(0), SELF_TEST_ANSWER_SENT);
  Answer answer = TakeAnswer();
  EXPECT_EQ(answer.result, ISAC_ACCESS_FAILED);
  EXPECT_EQ(answer.text, "ISAC Access: read access to ISAC_S failed Reg 20 value is FF - expected 0");

  // Brings the chip back without touching the driver's flag, which still says 0.
  Mute(false, false);
  ASSERT_EQ(Run(1), SELF_TEST_ANSWER_SENT);
  answer = TakeAnswer();
  EXPECT_EQ(answer.result, ISAC_VERSION_FAILED);
  EXPECT_EQ(answer.text, "ISAC Version: failed") << "the chip answers again, but no access test has passed";

  ASSERT_EQ(Run(0), SELF_TEST_ANSWER_SENT);
  EXPECT_EQ(TakeAnswer().text, "ISAC Access: passed");
  ASSERT_EQ(Run(1), SELF_TEST_ANSWER_SENT);
  answer = TakeAnswer();
  EXPECT_EQ(answer.result, SELF_TEST_PASSED);
  EXPECT_EQ(answer.text, "ISAC Version: PEB 2086 V1.3");
}

// One version reading of one chip and the answer to that chip's version test.
struct VersionCase {
  const char* name;
  bool isac;
  UCHAR version;  // RBCH bits 6-5, or VSTR
  USHORT result;
  const char* text;
};
void PrintTo(const VersionCase& row, std::ostream* out) { *out << row.name; }

// The unknown ISAC rows expect the masked value before the shift, so 0x40 prints as 40. In the row
// with high bits, 0x85 & 0x0F gives 5 and names V2.1.
const VersionCase kVersionCases[] = {
    {"IsacV11", true, 0x00, SELF_TEST_PASSED, "ISAC Version: PEB 2086 V1.1"},
    {"IsacV13", true, 0x20, SELF_TEST_PASSED, "ISAC Version: PEB 2086 V1.3"},
    {"Isac40", true, 0x40, ISAC_VERSION_FAILED, "ISAC Version: unknown ISAC-S type 40"},
    {"Isac60", true, 0x60, ISAC_VERSION_FAILED, "ISAC Version: unknown ISAC-S type 60"},
    {"HscxVA1", false, 0x00, SELF_TEST_PASSED, "HSCX Version: SAB 82525(VA1)"},
    {"HscxVA2", false, 0x02, SELF_TEST_PASSED, "HSCX Version: SAB 82525(VA2)"},
    {"HscxVA3", false, 0x04, SELF_TEST_PASSED, "HSCX Version: SAB 82525(VA3)"},
    {"HscxV21", false, 0x05, SELF_TEST_PASSED, "HSCX Version: SAB 82525(V2.1)"},
    {"HscxV21HighBitsIgnored", false, 0x85, SELF_TEST_PASSED, "HSCX Version: SAB 82525(V2.1)"},
    {"Hscx1", false, 0x01, HSCX_VERSION_FAILED, "HSCX Version: unknown HSCX version 1"},
    {"Hscx3", false, 0x03, HSCX_VERSION_FAILED, "HSCX Version: unknown HSCX version 3"},
    {"HscxF", false, 0x0F, HSCX_VERSION_FAILED, "HSCX Version: unknown HSCX version F"},
};

class SelfTestVersionTest : public ChipSelfTestTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(SelfTestVersionTest, NamesTheChipOrClearsItsAccessFlag) {
  const VersionCase& c = GetParam();
  // The version has to be in the configuration before the board is placed with it.
  sim::BoardConfig config;
  (c.isac ? config.isacVersion : config.hscxVersion) = c.version;
  PlaceBoard(kBoards[1], config);
  // Only the version test runs, 1 or 3. It reads the chip without an access test before it because
  // SetUp left the flags at 1.
  ASSERT_EQ(Run(c.isac ? 1 : 3), SELF_TEST_ANSWER_SENT);
  const Answer answer = TakeAnswer();
  EXPECT_EQ(answer.result, c.result);
  EXPECT_EQ(answer.text, c.text);
  // An unknown version clears the flag of its own chip, the same flag that the loop tests read.
  const USHORT flag = c.isac ? IsacAccessPassed : HscxAccessPassed;
  EXPECT_EQ(flag, c.result == SELF_TEST_PASSED ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, SelfTestVersionTest, ::testing::ValuesIn(kVersionCases),
                         testsupport::RowName());

// A refused request must leave the queue empty, since the caller answers it from the info word.
TEST_F(ChipSelfTestTest, RefusesUnknownFunctionsAndShortDataWithoutAnswer) {
  // 7 is the first number past the table and 0x0103 the first past the special functions. 0x0200
  // has the low byte of test 0, so a comparison of the low byte alone would wrongly accept it.
  for (USHORT function : {7, 0x7F, 0xFE, 0xFF, 0x0103, 0x01FF, 0x0200, 0xFFFF}) {
    EXPECT_EQ(Run(function), CAPI_ILLEGAL_PARAMETER_CODING) << "function 0x" << std::hex << function;
  }
  // Taken by itself this byte would be a valid test number, so the refusal has to come from the
  // length.
  const UCHAR oneByte[] = {0x02};
  EXPECT_EQ(RunData(oneByte, 1), CAPI_ILLEGAL_PARAMETER_CODING) << "half a function number";
  EXPECT_EQ(RunData(nullptr, 0), CAPI_ILLEGAL_PARAMETER_CODING) << "no class data";
  EXPECT_TRUE(Drain(applId).empty());
}

// Each application's PLCIs: whether each one has a call.
struct CallCase {
  const char* name;
  // The outer vector has one entry per application and the inner one an entry per PLCI, true where
  // that PLCI has a call.
  std::vector<std::vector<bool>> applications;
  bool busy;
};
void PrintTo(const CallCase& row, std::ostream* out) { *out << row.name; }

// A call record stands for a call a PLCI holds.
L3CallRecord someCall{};

// The busy rows put the call on a second PLCI and on a second application, so a check that stopped
// at the first of either would be noticed.
const CallCase kCallCases[] = {
    {"NoPlci", {{}}, false},
    {"PlcisWithoutCall", {{false, false}, {false}}, false},
    {"SecondPlciHasCall", {{false, true}}, true},
    {"OtherApplicationHasCall", {{false}, {true}}, true},
};

class SelfTestCallTest : public ChipSelfTestTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(SelfTestCallTest, RunsOnlyWithoutCallOnTheController) {
  const CallCase& c = GetParam();
  // Owns the records for the whole test. When the outer vector grows, the inner vectors are moved
  // and keep their buffers, so the links between records stay valid.
  std::vector<std::vector<PlciRecord>> plcis;
  for (const std::vector<bool>& calls : c.applications) {
    std::vector<PlciRecord>& list = plcis.emplace_back(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      // Chains the records into a list that ends in null.
      list[i].next = i + 1 < calls.size() ? &list[i + 1] : nullptr;
      list[i].call = calls[i] ? &someCall : nullptr;
    }
  }
  // The application from SetUp takes the first list; more are registered as the case needs them.
  std::vector<USHORT> ids{applId};
  while (ids.size() < plcis.size()) ids.push_back(Register());
  for (size_t i = 0; i < plcis.size(); ++i) AppFind(ids[i])->plciList = plcis[i].empty() ? nullptr : plcis[i].data();

  // The list function touches no chip, so the case needs no board. It is refused all the same,
  // because the call check comes before the function is run.
  EXPECT_EQ(Run(SELF_TEST_LIST), c.busy ? CAPI_WRONG_STATE : SELF_TEST_ANSWER_SENT);
  EXPECT_EQ(Drain(applId).size(), c.busy ? 0u : 1u);
  // The records go out of scope with this test, before TearDown runs, so the applications must not
  // keep pointers to them.
  for (size_t i = 0; i < plcis.size(); ++i) AppFind(ids[i])->plciList = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Calls, SelfTestCallTest, ::testing::ValuesIn(kCallCases),
                         testsupport::RowName());

// The request still counts as answered when the message cannot be queued: the info word stays 4
// and the loss shows only in the application's flag.
TEST_F(ChipSelfTestTest, FullHeapSetsTheMessageLostFlag) {
  AppRecord* application = AppFind(applId);
  // Falling sizes use up the large blocks first and then the remaining gaps, until not even one
  // byte can be had.
  for (USHORT size : {1024, 256, 64, 16, 4, 1}) {
    while (HeapAlloc(application->heapBase, size) != nullptr) {
    }
  }
  ASSERT_EQ(Run(SELF_TEST_LIST), SELF_TEST_ANSWER_SENT);
  EXPECT_EQ(application->messageLost, 1u);
  EXPECT_TRUE(Drain(applId).empty());
}

// Describes a board reduced to one data port with a fixed answer, and the exact port accesses
// expected from it.
struct TraceCase {
  const char* name;
  USHORT kind;
  USHORT isacPort;
  USHORT hscxPort;
  USHORT dataPort;
  UCHAR answer;  // what every read of the data port gives
  USHORT result;
  const char* text;
  // Each entry is the direction, 'O' for a write and 'I' for a read, then the port and the value.
  std::vector<Access> expected;
};
void PrintTo(const TraceCase& row, std::ostream* out) { *out << row.name; }

// The device gives the same answer whatever was written. Answer 1 equals the test value of both
// write checks, so the first row passes. Answer 0 passes the reads of 0x20 and 0x22, then fails
// the write check on 0x22, where 1 was written.
const TraceCase kTraceCases[] = {
    // Kind 4: no reset and no read checks; both write checks read back what
    // they wrote.
    {"OffsetPortsWriteChecksOnly",
     HW_KIND_OFFSET_PORTS,
     0x300,
     0x300,
     0x301,
     0x01,
     SELF_TEST_PASSED,
     "ISAC Access: passed",
     {{'O', 0x304, 0x22},
      {'O', 0x301, 0x01},
      {'O', 0x304, 0x22},
      {'I', 0x301, 0x01},
      {'O', 0x304, 0x22},
      {'O', 0x301, 0x00},
      {'O', 0x304, 0x30},
      {'O', 0x301, 0x01},
      {'O', 0x304, 0x30},
      {'I', 0x301, 0x01},
      {'O', 0x304, 0x30},
      {'O', 0x301, 0x00}}},
    // Kind 1: reset, the read checks in row order, and a write check whose
    // value does not stick; the register gets its value back before the
    // test gives up.
    {"IndexPortResetThenReads",
     HW_KIND_INDEX_PORT,
     0x8390,
     0x392,
     0x390,
     0x00,
     ISAC_ACCESS_FAILED,
     "ISAC Access: write access to ISAC_S failed",
     {{'O', 0x393, 0x01},
      {'O', 0x393, 0x00},
      {'O', 0x392, 0x20},
      {'I', 0x390, 0x00},
      {'O', 0x392, 0x22},
      {'I', 0x390, 0x00},
      {'O', 0x392, 0x22},
      {'O', 0x390, 0x01},
      {'O', 0x392, 0x22},
      {'I', 0x390, 0x00},
      {'O', 0x392, 0x22},
      {'O', 0x390, 0x00}}},
};

class SelfTestTraceTest : public ChipSelfTestTest, public ::testing::WithParamInterface<TraceCase> {};

// Pins the order of the accesses as well as the result: each register access first writes the
// register number to the index port, then uses the data port.
TEST_P(SelfTestTraceTest, IsacAccessTestMakesExactlyTheseAccesses) {
  const TraceCase& c = GetParam();
  RecordingDevice device;
  device.portValues[c.dataPort] = c.answer;
  // The top bit is masked off to get the real port: 0x8390 claims 0x390 to 0x397, which takes in
  // the index port 0x392 and the reset port 0x393.
  ntctl::Bus::Machine().ClaimPorts(device, {static_cast<USHORT>(c.isacPort & 0x7FFF), 8});
  AdapterRecord record = RecordFor(c.kind, c.isacPort, c.hscxPort);
  // Fills the record's access slots for its kind; the test routines reach the board through them
  // alone.
  ASSERT_EQ(BindHardwareAccess(&record), 1u);
  ASSERT_EQ(Run(0, &record), SELF_TEST_ANSWER_SENT);
  const Answer answer = TakeAnswer();
  EXPECT_EQ(answer.result, c.result);
  EXPECT_EQ(answer.text, c.text);
  EXPECT_EQ(Text(device.trace), Text(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Traces, SelfTestTraceTest, ::testing::ValuesIn(kTraceCases),
                         testsupport::RowName());

// A recording device that also notes the level of every access.
class LevelRecordingDevice : public RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  // Notes the level before handing the access on, so that entry i of `levels` belongs to entry i
  // of the trace.
  ULONG ReadPort(USHORT port, ULONG width) override {
    levels.push_back(KeGetCurrentIrql());
    return RecordingDevice::ReadPort(port, width);
  }
  void WritePort(USHORT port, ULONG width, ULONG value) override {
    levels.push_back(KeGetCurrentIrql());
    RecordingDevice::WritePort(port, width, value);
  }
  ULONG ReadMemory(ULONGLONG physical, ULONG width) override {
    levels.push_back(KeGetCurrentIrql());
    return RecordingDevice::ReadMemory(physical, width);
  }
  void WriteMemory(ULONGLONG physical, ULONG width, ULONG value) override {
    levels.push_back(KeGetCurrentIrql());
    RecordingDevice::WriteMemory(physical, width, value);
  }
  std::vector<KIRQL> levels;
};

constexpr ULONG SOURCE_VECTOR = 9;
// The level expected inside the interrupt's lock while the source is connected; an access made
// outside it would show the caller's own level.
constexpr KIRQL SOURCE_LEVEL = 5;

// Kind 12 at 0x320 with a board whose every register reads 0xFC: the ISAC
// check fails at once, and the restore's probe finds the board.
TEST_F(ChipSelfTestTest, AccessTestKeepsTheInterruptServiceOutOfEveryBoardAccess) {
  LevelRecordingDevice device;
  // The data port lies two above the base. 0xFC differs from the 0x00 expected at ISAC register
  // 0x20, so the first read check ends the test.
  device.portValues[0x322] = 0xFC;
  ntctl::Bus::Machine().ClaimPorts(device, {0x320, 4});
  AdapterRecord record = RecordFor(HW_KIND_PAIR_PORTS, 0x320, 0x320);
  ASSERT_EQ(BindHardwareAccess(&record), 1u);
  // Its service does nothing; the object is there so that an interrupt is connected, with a lock
  // to take, for the whole run.
  InterruptSource source(SOURCE_VECTOR, [] {});

  ASSERT_EQ(Run(0, &record), SELF_TEST_ANSWER_SENT);
  EXPECT_EQ(TakeAnswer().text, "ISAC Access: read access to ISAC_S failed Reg 20 value is FC - expected 0");
  // The single check sits between two resets, the test's own and the one of the restoring probe.
  // ISAC register 0x20 appears as index 0xA0 on this board.
  const std::vector<Access> expected = {
      {'O', 0x320, 0xC9}, {'O', 0x322, 0x20}, {'O', 0x320, 0xC9}, {'O', 0x322, 0x00},  // reset
      {'O', 0x320, 0xA0}, {'I', 0x322, 0xFC},                                          // ISAC 0x20
      {'O', 0x320, 0xC9}, {'O', 0x322, 0x20}, {'O', 0x320, 0xC9}, {'O', 0x322, 0x00},  // probe: reset
      {'O', 0x320, 0xC4}, {'I', 0x322, 0xFC},                                          // 0xC4 answers
      {'O', 0x320, 0xC1}, {'O', 0x322, 0xFF},                                          // mask all
      {'O', 0x320, 0xFF}, {'I', 0x322, 0xFC}, {'O', 0x320, 0xFF}, {'I', 0x322, 0xFC},  // settle
      {'O', 0x320, 0xFF}, {'I', 0x322, 0xFC}, {'O', 0x320, 0xFF}, {'I', 0x322, 0xFC},  //
      {'O', 0x320, 0xFF}, {'I', 0x322, 0xFC},                                          //
      {'O', 0x320, 0xC0}, {'O', 0x322, 0x00}, {'O', 0x320, 0xC1}, {'I', 0x322, 0xFC},  // configuration
      {'O', 0x320, 0xC3}, {'O', 0x322, 0x04}, {'O', 0x320, 0xC4}, {'O', 0x322, 0x78},  //
  };
  EXPECT_EQ(Text(device.trace), Text(expected));
  // The exact trace compared above shows there are accesses to look at, so this loop cannot pass
  // for lack of entries.
  for (size_t i = 0; i < device.levels.size(); ++i) {
    EXPECT_EQ(device.levels[i], SOURCE_LEVEL) << "access " << i << " outside the interrupt's lock";
  }
}

// Calls the set-up directly, the same routine the restore uses for this kind, and watches the
// memory window instead of ports.
TEST_F(ChipSelfTestTest, BoardInitChipsRunsEveryBridgeAccessUnderTheInterruptLock) {
  LevelRecordingDevice device{PCI_WINDOW};
  ntctl::Bus::Machine().ClaimMemory(device, PCI_WINDOW, PCI_WINDOW_BYTES);
  PHYSICAL_ADDRESS physical{};
  physical.QuadPart = PCI_WINDOW;
  PVOID window = MmMapIoSpace(physical, PCI_WINDOW_BYTES, MmNonCached);
  ASSERT_NE(window, nullptr);
  // The bridge base is set separately from the record, so it has to be in place before the set-up
  // makes its first access.
  PciBridgeSetBase(window);
  AdapterRecord record = RecordFor(HW_KIND_PCI_BRIDGE, 0x80, 0);
  ASSERT_EQ(BindHardwareAccess(&record), 1u);
  {
    // The inner scope disconnects the interrupt before the window is taken away below.
    InterruptSource source(SOURCE_VECTOR, [] {});
    EXPECT_EQ(BoardInitChips(&record), 1u);
  }
  // Cleared before the unmapping, so the bridge code is not left with the address of a window that
  // is gone.
  PciBridgeSetBase(nullptr);
  MmUnmapIoSpace(window, PCI_WINDOW_BYTES);
  // With no accesses recorded the loop below would check nothing and still pass.
  ASSERT_FALSE(device.levels.empty());
  for (size_t i = 0; i < device.levels.size(); ++i) {
    EXPECT_EQ(device.levels[i], SOURCE_LEVEL)
        << "window access " << i << " (" << Text(device.trace[i]) << ") outside the interrupt's lock";
  }
}

}  // namespace
}  // namespace hwtest
