#include "state_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A small machine whose actions write down what ran, and may raise a
// follow-up or move the state themselves.
struct TestMachine {
  USHORT state = 0;
  USHORT followUp = 0;
  std::string log;
  ULONG_PTR lastValue = 0;
};

constexpr USHORT kNoFollowUp = 255;

TestMachine* Self(void* machine) { return static_cast<TestMachine*>(machine); }

void ActA(void* m, ULONG_PTR value) {
  Self(m)->log += "A";
  Self(m)->lastValue = value;
}
void ActB(void* m, ULONG_PTR) { Self(m)->log += "B"; }
void ActC(void* m, ULONG_PTR) { Self(m)->log += "C"; }
// Moves the state to 7 itself and asks for event 0x21 next.
void ActRaise(void* m, ULONG_PTR) {
  Self(m)->log += "R";
  Self(m)->state = 7;
  Self(m)->followUp = 0x21;
}

// Sections out of state order; state 3 carries two rows for event 1 and a
// second section that no lookup may reach; state 5 lacks event 9, which the
// following section lists.
constexpr StateTableRow kTable[] = {
    StateTableSection(2, 5),
    {1, 6, ActA},
    {2, 0, ActB},
    StateTableSection(1, 0),
    {9, 0, ActC},
    StateTableSection(3, 3),
    {1, 4, ActA},
    {1, 9, ActB},
    {4, 3, ActRaise},
    StateTableSection(1, 7),
    {0x21, 8, ActC},
    StateTableSection(1, 3),
    {2, 2, ActC},
    StateTableTerminator,
};

constexpr StateTableRow kEmptyTable[] = {StateTableTerminator};

struct FindCase {
  const char* what;
  USHORT state;
  USHORT event;
  const StateTableRow* expected;
};

TEST(StateTableFind, WalksSectionsAndRowsByTheRules) {
  const FindCase cases[] = {
      {"listed pair in the first section", 5, 2, &kTable[2]},
      {"listed pair in a later section", 0, 9, &kTable[4]},
      {"first of two rows of one event", 3, 1, &kTable[6]},
      {"state no section carries", 4, 1, nullptr},
      {"event only the next section lists", 5, 9, nullptr},
      {"event only a later section of the same state lists", 3, 2, nullptr},
      {"event past the last row of the last section", 7, 1, nullptr},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(StateTableFind(kTable, c.state, c.event), c.expected)
        << c.what << " (state " << c.state << ", event " << c.event << ")";
  }
}

TEST(StateTableFind, TableThatStartsWithTheTerminatorFindsNothing) {
  for (USHORT state : {0, 1, 0xFFFF}) {
    EXPECT_EQ(StateTableFind(kEmptyTable, state, 0), nullptr) << "state " << state;
  }
}

TEST(StateTableStep, RunsTheActionWithTheValueThenTakesTheNextState) {
  TestMachine m;
  m.state = 5;
  EXPECT_TRUE(StateTableStep(kTable, m.state, 1, &m, 0xBEEF));
  EXPECT_EQ(m.log, "A");
  EXPECT_EQ(m.lastValue, 0xBEEFu);
  EXPECT_EQ(m.state, 6);
}

TEST(StateTableStep, UnlistedPairIsIgnoredAndTheStateStays) {
  TestMachine m;
  m.state = 5;
  EXPECT_FALSE(StateTableStep(kTable, m.state, 9, &m, 0));
  EXPECT_EQ(m.log, "");
  EXPECT_EQ(m.state, 5);
}

TEST(StateTableRunFollowUps, WithoutFollowUpAppliesTheNextStateOnce) {
  TestMachine m;
  m.state = 3;
  StateTableRunFollowUps(kTable, m.state, m.followUp, kNoFollowUp, 1, &m, 0);
  EXPECT_EQ(m.log, "A");
  EXPECT_EQ(m.state, 4);
  EXPECT_EQ(m.followUp, kNoFollowUp);
}

TEST(StateTableRunFollowUps, FollowUpKeepsTheActionsStateAndIsLookedUpThere) {
  TestMachine m;
  m.state = 3;
  StateTableRunFollowUps(kTable, m.state, m.followUp, kNoFollowUp, 4, &m, 0);
  // The raising row's next state (3) is not applied: the follow-up 0x21 is
  // found in state 7, which the action set, and leads to 8.
  EXPECT_EQ(m.log, "RC");
  EXPECT_EQ(m.state, 8);
  EXPECT_EQ(m.followUp, kNoFollowUp);
}

TEST(StateTableRunFollowUps, UnlistedFollowUpEndsTheLoopInTheActionsState) {
  // Same raise, but state 7 has no row for the follow-up here.
  constexpr StateTableRow table[] = {
      StateTableSection(1, 3),
      {4, 3, ActRaise},
      StateTableTerminator,
  };
  TestMachine m;
  m.state = 3;
  StateTableRunFollowUps(table, m.state, m.followUp, kNoFollowUp, 4, &m, 0);
  EXPECT_EQ(m.log, "R");
  EXPECT_EQ(m.state, 7);
}

TEST(StateTableRunFollowUps, UnlistedPairLeavesStateAndRunsNothing) {
  TestMachine m;
  m.state = 4;
  m.followUp = 0;
  StateTableRunFollowUps(kTable, m.state, m.followUp, kNoFollowUp, 1, &m, 0);
  EXPECT_EQ(m.log, "");
  EXPECT_EQ(m.state, 4);
  EXPECT_EQ(m.followUp, kNoFollowUp);
}

// Two sub-states in one word: bits 4-7 and bits 0-3.
constexpr StateTableRow kHighTable[] = {
    StateTableSection(1, 0x10),
    {1, 0x20, ActA},
    StateTableTerminator,
};
constexpr StateTableRow kLowTable[] = {
    StateTableSection(1, 0x2),
    {1, 0x1, ActB},
    StateTableTerminator,
};

TEST(StateTableStepMasked, LooksUpAndReplacesOnlyItsOwnBits) {
  TestMachine m;
  USHORT word = 0x12;
  EXPECT_TRUE(StateTableStepMasked(kHighTable, word, 0xF0, 1, &m, 0));
  EXPECT_EQ(word, 0x22) << "bits 0-3 must survive a step of the bits 4-7 machine";
  EXPECT_TRUE(StateTableStepMasked(kLowTable, word, 0x0F, 1, &m, 0));
  EXPECT_EQ(word, 0x21) << "bits 4-7 must survive a step of the bits 0-3 machine";
  EXPECT_FALSE(StateTableStepMasked(kHighTable, word, 0xF0, 1, &m, 0)) << "state 0x20 has no rows";
  EXPECT_EQ(word, 0x21);
  EXPECT_EQ(m.log, "AB");
}

}  // namespace
