// The PC Card search: the product table's bytes, the tuple walk on chains
// written by hand (well-formed, too long, cut short, malformed), and the
// search through the system's PC Card driver over simulated cards.
#include "pc_card_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "boards/board_set.h"
#include "capi_alloc.h"
#include "hw_test_support.h"
#include "ntctl/pcmcia_driver.h"
#include "pc_card_test_support.h"

namespace pccardtest {
namespace {

// The length is given because a slot has a NUL behind its name and more bytes after it.
std::string SlotBytes(ULONG slot) {
  return std::string(&PcCardProductNames[slot * kProductNameSlotBytes], kProductNameSlotBytes);
}

std::string EmptySlot(ULONG slot) {
  // The length 2 takes the star together with the literal's NUL. The two figures count from 1,
  // four slots to a row: slot 2 gives "13" and slot 19 gives "54".
  return std::string("*", 2) + "$OemPcmciaDeviceStringNT---------" + std::to_string(slot / 4 + 1) +
         std::to_string(slot % 4 + 1) + "$$$";
}

TEST(PcCardProductNamesTest, EmptySlotsCarryTheirMarkerAndTheNamesOverwriteTheirSlotsStart) {
  EXPECT_EQ(SlotBytes(2), std::string("*\0$OemPcmciaDeviceStringNT---------13$$$", 40));
  EXPECT_EQ(SlotBytes(19), std::string("*\0$OemPcmciaDeviceStringNT---------54$$$", 40));
  for (ULONG slot = 2; slot < kProductNameSlots; ++slot) {
    EXPECT_EQ(SlotBytes(slot), EmptySlot(slot)) << "slot " << slot;
  }
  const std::string names[] = {"Quillmark Sorvant", "Multifunction ISDN"};
  for (ULONG slot = 0; slot < 2; ++slot) {
    const std::string named = names[slot] + std::string(1, '\0');
    // "Quillmark Sorvant" and its NUL take 18 bytes, so the slot's last 22 are still those of the
    // marker.
    EXPECT_EQ(SlotBytes(slot), named + EmptySlot(slot).substr(named.size())) << "slot " << slot;
  }
  EXPECT_EQ(PcCardProductNames[kProductNameSlots * kProductNameSlotBytes], '\0') << "the table's end byte";
}

struct ChainCase {
  const char* name;
  Bytes chain;
  // A smaller figure cuts the answer short without changing the chain, as if the driver had
  // returned only its beginning.
  std::optional<std::size_t> answered;  // bytes the driver answered; all of the chain when unset
  ULONG expected;
  std::string id;
};

// `total` counts the bytes before the end tuple. At 400 the budget reaches 0 and the walk stops
// there; at 401 it goes negative, and the whole chain is rejected although its version tuple, the
// first one, had already matched.
Bytes PaddedVersionChain(std::size_t total) {
  Bytes chain = Tuple(kVersionTuple, VersionBody("Quillmark", "Quillmark Sorvant", "QS/4711"));
  PadTo(chain, total);
  // The link 0xFF reads as -1 and ends a chain without being charged to the budget.
  chain.insert(chain.end(), {kEndTuple, 0xFF});
  return chain;
}

// A version tuple whose last string has no NUL inside the tuple, followed
// by a tuple that has one: reading on would find it.
Bytes CutString(const std::string& manufacturer, const std::string& product, const std::string& information,
                int cut) {
  // Two version bytes come before the strings. `cut` picks the string left without its NUL: 0 the
  // manufacturer, 1 the product, 2 the information.
  Bytes body{0x04, 0x01};
  AppendText(body, manufacturer, cut != 0);
  if (cut >= 1) AppendText(body, product, cut != 1);
  if (cut >= 2) AppendText(body, information, false);
  return Chain({Tuple(kVersionTuple, body), Tuple(kDeviceTuple, {0x00, 0x00})});
}

// A link of 0x80 reads as -128 and ends the chain like a zero link, so the version tuple behind it
// is not seen. Cutting off just the end tuple also gives 0: the walk finds no room for another
// header and rejects the chain despite the match. Information without its NUL leaves the match
// standing with an empty text.
std::vector<ChainCase> ChainCases() {
  const Bytes good = CardChain("Quillmark Sorvant", "QS/4711");
  return {
      {"WellFormed", good, {}, 1, "QS/4711"},
      {"VersionBehindOtherTuples",
       Chain({Tuple(kDeviceTuple, Bytes(50, 0x11)), Tuple(kVersionTuple, VersionBody("Q", "Quillmark Sorvant", "QS/1"))}),
       {}, 1, "QS/1"},
      {"ChainOfExactly400Bytes", PaddedVersionChain(400), {}, 1, "QS/4711"},
      {"ChainOf401Bytes", PaddedVersionChain(401), {}, 0, ""},
      {"LinkOf0x80EndsTheChain", Chain({{kDeviceTuple, 0x80}, Tuple(kVersionTuple, VersionBody("Q", "Quillmark Sorvant", "QS/1"))}), {}, 0, ""},
      {"ZeroLinkEndsTheChain", Chain({{kDeviceTuple, 0x00}, Tuple(kVersionTuple, VersionBody("Q", "Quillmark Sorvant", "QS/1"))}), {}, 0, ""},
      {"VersionTupleOfOneByte", Chain({Tuple(kVersionTuple, {0x04})}), {}, 0, ""},
      {"VersionTupleWithoutStrings", Chain({Tuple(kVersionTuple, {0x04, 0x01})}), {}, 0, ""},
      {"ManufacturerRunsToTheTuplesEnd", CutString("Quillmark Sorvant", "", "", 0), {}, 0, ""},
      {"ProductRunsToTheTuplesEnd", CutString("Quillmark", "Quillmark Sorvant", "", 1), {}, 0, ""},
      {"InformationRunsToTheTuplesEnd", CutString("Quillmark", "Quillmark Sorvant", "QS/1", 2), {}, 1, ""},
      {"AnswerCutInsideTheVersionTuple", good, 10, 0, ""},
      {"AnswerWithoutTheEndTuple", good, good.size() - 2, 0, ""},
      {"EmptyAnswer", good, 0, 0, ""},
      {"NoVersionTuple", Chain({Tuple(kDeviceTuple, {1, 2, 3})}), {}, 0, ""},
  };
}

// The answer is copied into a buffer of exactly its size, so that a read
// beyond it is caught by the sanitizer build.
TEST(PcCardMatchTuplesTest, ExaminesOnlyChainsThatFitTheBudgetAndTheAnswer) {
  for (const ChainCase& c : ChainCases()) {
    const Bytes answer(c.chain.begin(), c.chain.begin() + c.answered.value_or(c.chain.size()));
    AdapterRecord record{};
    // With an old text in the record, an empty expected one proves that the field was cleared,
    // also for chains that are rejected.
    SetStaleId(record);
    EXPECT_EQ(PcCardMatchTuples(&record, answer.data(), static_cast<ULONG>(answer.size())), c.expected) << c.name;
    EXPECT_EQ(IdText(record), c.id) << c.name;
    // The verdict must not depend on whether there is a record to fill.
    EXPECT_EQ(PcCardMatchTuples(nullptr, answer.data(), static_cast<ULONG>(answer.size())), c.expected)
        << c.name << " without a record";
  }
}

TEST(PcCardMatchTuplesTest, IdentificationTextAlwaysEndsInsideItsField) {
  // Three characters and twelve figures make 15, the longest text accepted; its NUL lands at index
  // 15.
  const Bytes chain = CardChain("Quillmark Sorvant", "QS/000000000015");
  AdapterRecord record{};
  SetStaleId(record);
  ASSERT_EQ(PcCardMatchTuples(&record, chain.data(), static_cast<ULONG>(chain.size())), 1u);
  EXPECT_EQ(IdText(record), "QS/000000000015");
  EXPECT_EQ(record.CardIdText[15], '\0');
}

// The simulated cards in the sockets of the system's PC Card driver, which
// answers every request before IoCallDriver returns.
class PcCardSearchTest : public hwtest::HwFixture {
 protected:
  // The driver works on the board set, so it is stopped before the set is destroyed.
  void TearDown() override {
    ntctl::StopPcmciaDriver();
    boards.reset();
    HwFixture::TearDown();
  }

  // `socket` counts through all controllers, eight to each: 11 is socket 3 of the second one. Port
  // bases are 0x10 apart, 0x300 for the first card and 0x310 for the next.
  void AddCard(ULONG socket, const std::string& product, const std::string& information) {
    sim::BoardConfig config;
    config.kind = sim::HardwareKind::OffsetPorts;
    config.ioBase = static_cast<USHORT>(0x300 + 0x10 * boards->Size());
    config.irq = 5;
    config.pcCardSocket = socket;
    config.cardProduct = product;
    config.cardInformation = information;
    boards->Add(config);
  }

  void Start() { ASSERT_EQ(ntctl::StartPcmciaDriver(*boards), STATUS_SUCCESS); }

  // The clock and the host are declared before the board set because it is built from them; they
  // also outlive it.
  sim::ManualScheduler clock;
  sim::MachineBoardHost host;
  std::optional<sim::BoardSet> boards{std::in_place, clock, host};
};

struct CardCase {
  const char* name;
  std::string product;
  std::string information;
  ULONG found;
  std::string id;
};

// The product decides the match and the information only what is kept. A text without a slash as
// third character, or with 16 characters, is dropped while the card still counts as found. A
// product of "*" does not match the empty slots, which the search passes over.
const CardCase kCards[] = {
    {"FirstName", "Quillmark Sorvant", "QS/00000001", 1, "QS/00000001"},
    {"SecondNameWithFurtherWords", "Multifunction ISDN PC Card", "MF/4711", 1, "MF/4711"},
    {"StarIsNoName", "*", "QS/1", 0, ""},
    {"ShorterThanAName", "Quillmark", "QS/1", 0, ""},
    {"NameNotAtTheStart", "The Quillmark Sorvant", "QS/1", 0, ""},
    {"NameInOtherCase", "QUILLMARK SORVANT", "QS/1", 0, ""},
    {"NineCharactersWithSlashThird", "Quillmark Sorvant", "QS/123456", 1, "QS/123456"},
    {"NineCharactersWithFigureThird", "Quillmark Sorvant", "QS1234567", 1, ""},
    {"FifteenCharacters", "Quillmark Sorvant", "QS/000000000015", 1, "QS/000000000015"},
    {"SixteenCharacters", "Quillmark Sorvant", "QS/0000000000016", 1, ""},
    {"TwoCharacters", "Quillmark Sorvant", "QS", 1, ""},
    {"NoInformation", "Quillmark Sorvant", "", 1, ""},
};

TEST_F(PcCardSearchTest, MatchesProductNamesAndTakesQualifyingInformation) {
  for (const CardCase& c : kCards) {
    SCOPED_TRACE(c.name);
    // Each case gets its own set with a single card, so no earlier card can be the one found.
    boards.emplace(clock, host);
    AddCard(2, c.product, c.information);
    Start();
    AdapterRecord record{};
    SetStaleId(record);
    // Taken once the driver runs, and compared before it stops, so that only the search's own
    // memory is measured.
    const auto before = PoolSnapshot();
    EXPECT_EQ(PcCardFind(&record), c.found);
    EXPECT_EQ(IdText(record), c.id);
    ExpectPoolBackTo(before);
    ntctl::StopPcmciaDriver();
    boards.reset();
  }
}

// The cards are in sockets 0/7, 1/3 and 2/0. The first is another product, and the last would
// match too but comes later in the search.
TEST_F(PcCardSearchTest, CardInSocket3OfTheSecondControllerIsFoundBehindTheFirstControllersSockets) {
  AddCard(7, "Other Modem", "OM/1");
  AddCard(8 + 3, "Quillmark Sorvant", "AA/1");
  AddCard(16, "Quillmark Sorvant", "BB/2");
  Start();
  AdapterRecord record{};
  EXPECT_EQ(PcCardFind(&record), 1u);
  EXPECT_EQ(IdText(record), "AA/1") << "not the first matching card";
}

TEST_F(PcCardSearchTest, FindsNothingWithoutControllerCardOrMatchingProduct) {
  AdapterRecord record{};
  const auto before = PoolSnapshot();
  // None of the four controller names can be opened, so no socket is asked.
  EXPECT_EQ(PcCardFind(&record), 0u) << "no PC Card driver";
  Start();
  EXPECT_EQ(PcCardFind(&record), 0u) << "no card";
  ntctl::StopPcmciaDriver();
  AddCard(0, "Other Modem", "OM/1");
  Start();
  // The stale text must vanish although this search ends without a match.
  SetStaleId(record);
  EXPECT_EQ(PcCardFind(&record), 0u) << "another product";
  EXPECT_EQ(IdText(record), "") << "the text of another card's search was kept";
  ntctl::StopPcmciaDriver();
  ExpectPoolBackTo(before);
}

TEST_F(PcCardSearchTest, DetectionWithoutARecordFindsTheCard) {
  AddCard(0, "Quillmark Sorvant", "QS/1");
  Start();
  // Without a record the card is only detected; its information is not stored anywhere.
  EXPECT_EQ(PcCardFind(nullptr), 1u);
}

TEST_F(PcCardSearchTest, NoBufferForTheTuplesFindsNothing) {
  AddCard(0, "Quillmark Sorvant", "QS/1");
  Start();
  // The tuple buffer is allocated under this tag before any controller is opened, so its failure
  // ends the search at once. The second search shows that the same card is found when memory is
  // available.
  ntctl::FailPoolAllocation(CAPI_POOL_TAG, 1);
  EXPECT_EQ(PcCardFind(nullptr), 0u);
  ntctl::ClearPoolFaults();
  EXPECT_EQ(PcCardFind(nullptr), 1u);
}

}  // namespace
}  // namespace pccardtest
