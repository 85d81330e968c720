/*
 * Tests the element checks at three depths. Table rows parse a SETUP holding at most one element
 * and compare the slot's status and the descriptor's flags after L3CheckIes; L3IeVerdict and
 * L3CauseOfFlags are also called directly on values set by hand; and whole SETUPs run from parsing
 * to the cause of the answer. Parsing and the call with its controller come from the shared test
 * support, and each test sets the controller's protocol before the checks read it.
 */
#include "ie_checks.h"

#include <gtest/gtest.h>

#include "q931_test_support.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace {

using q931test::Bytes;

// The requirement bit survives the checks, so the expected status in a row is this bit ORed with
// the outcome.
constexpr USHORT M = IE_MANDATORY;
constexpr USHORT O = IE_OPTIONAL;

struct CheckCase {
  const char* name;
  USHORT protocol;
  Bytes elements;  // after the header of a SETUP
  L3IeSlot slot;
  USHORT requirement;
  USHORT status;  // of the slot after the checks
  USHORT flags;
  // Rows that leave these two out expect 0, which also proves that a refused cause or channel
  // stored nothing.
  USHORT causeValue = 0;
  USHORT bChannel = 0;
};

// Gives identifier, length octet and that many copies of `fill`, for rows about length limits:
// Element(0x29, 7, 0x01) is 29 07 and seven times 01. The length must fit in one octet.
Bytes Element(UCHAR identifier, std::size_t length, UCHAR fill) {
  Bytes element{identifier, static_cast<UCHAR>(length)};
  element.insert(element.end(), length, fill);
  return element;
}

constexpr USHORT ACCEPTED = IE_ACCEPTED;
constexpr USHORT LENGTH = IE_LENGTH_ERROR;
constexpr USHORT CONTENTS = IE_CONTENTS_ERROR;

// The checks see only what follows the identifier and length octets. In the channel rows, 89 has
// none of the refused bits (mask 74) and its low two bits give channel 1, while A9, C9, 99 and 8D
// each have one of them: 20, 40, 10 and 04. Rows with equal octets but different protocols show
// the variant at work: C0 has coding bit 40 set, refused under protocol 1 and accepted under 4.
// The codeset 5 rows begin with the locking shift 95, ahead of identifier 1A.
const CheckCase kCheckCases[] = {
    // Bearer capability.
    {"speech bearer", 1, {0x04, 0x03, 0x80, 0x90, 0xA3}, SLOT_BEARER_CAPABILITY, M, M | ACCEPTED, 0},
    {"data bearer", 1, {0x04, 0x02, 0x88, 0x90}, SLOT_BEARER_CAPABILITY, M, M | ACCEPTED, 0},
    {"packet mode bearer skips the rest", 1, {0x04, 0x03, 0x88, 0xC0, 0xFF}, SLOT_BEARER_CAPABILITY, M,
     M | ACCEPTED, 0},
    {"bearer of one octet", 1, {0x04, 0x01, 0x80}, SLOT_BEARER_CAPABILITY, M, M | LENGTH, L3_FLAG_MANDATORY_LENGTH},
    {"empty bearer", 1, {0x04, 0x00}, SLOT_BEARER_CAPABILITY, M, M | LENGTH, L3_FLAG_MANDATORY_LENGTH},
    {"bearer of twelve octets", 1, Element(0x04, 12, 0x90), SLOT_BEARER_CAPABILITY, M, M | LENGTH,
     L3_FLAG_MANDATORY_LENGTH},
    {"bearer at multirate", 1, {0x04, 0x02, 0x88, 0x9F}, SLOT_BEARER_CAPABILITY, M, M | CONTENTS,
     L3_FLAG_MANDATORY_CONTENTS},
    {"bearer of another capability", 1, {0x04, 0x02, 0x8A, 0x90}, SLOT_BEARER_CAPABILITY, M, M | CONTENTS,
     L3_FLAG_MANDATORY_CONTENTS},
    {"bearer at 2x64 kbit", 1, {0x04, 0x02, 0x88, 0x91}, SLOT_BEARER_CAPABILITY, M, M | CONTENTS,
     L3_FLAG_MANDATORY_CONTENTS},
    {"bearer with an unknown layer 1", 1, {0x04, 0x03, 0x80, 0x90, 0xA4}, SLOT_BEARER_CAPABILITY, M, M | CONTENTS,
     L3_FLAG_MANDATORY_CONTENTS},
    {"optional bearer with wrong contents", 1, {0x04, 0x02, 0x8A, 0x90}, SLOT_BEARER_CAPABILITY, O, O | CONTENTS,
     L3_FLAG_OPTIONAL_CONTENTS},
    {"bearer octet 6 free on DSS1", 1, {0x04, 0x04, 0x88, 0x90, 0x21, 0x48}, SLOT_BEARER_CAPABILITY, M,
     M | ACCEPTED, 0},
    {"bearer octet 6 tested on TPH", 14, {0x04, 0x04, 0x88, 0x90, 0x21, 0x48}, SLOT_BEARER_CAPABILITY, M,
     M | CONTENTS, L3_FLAG_MANDATORY_CONTENTS},
    {"bearer octet 6 of 0x66 on TPH", 14, {0x04, 0x04, 0x88, 0x90, 0x21, 0xE6}, SLOT_BEARER_CAPABILITY, M,
     M | ACCEPTED, 0},
    // Cause.
    {"cause", 1, {0x08, 0x02, 0x80, 0x90}, SLOT_CAUSE, O, O | ACCEPTED, 0, 16},
    {"cause behind octet 3a", 1, {0x08, 0x03, 0x00, 0x80, 0x91}, SLOT_CAUSE, O, O | ACCEPTED, 0, 17},
    {"cause of one octet", 1, {0x08, 0x01, 0x80}, SLOT_CAUSE, O, O | LENGTH, L3_FLAG_OPTIONAL_LENGTH},
    {"empty cause", 1, {0x08, 0x00}, SLOT_CAUSE, M, M | LENGTH, L3_FLAG_MANDATORY_LENGTH},
    {"cause with octet 3a but no value", 1, {0x08, 0x02, 0x00, 0x80}, SLOT_CAUSE, O, O | LENGTH,
     L3_FLAG_OPTIONAL_LENGTH},
    {"cause of 31 octets", 1, Element(0x08, 31, 0x90), SLOT_CAUSE, O, O | LENGTH, L3_FLAG_OPTIONAL_LENGTH},
    {"cause value 0", 1, {0x08, 0x02, 0x80, 0x80}, SLOT_CAUSE, M, M | CONTENTS, L3_FLAG_MANDATORY_CONTENTS},
    {"cause location 7 on DSS1", 1, {0x08, 0x02, 0x87, 0x90}, SLOT_CAUSE, O, O | ACCEPTED, 0, 16},
    {"cause location 7 on INS64", 18, {0x08, 0x02, 0x87, 0x90}, SLOT_CAUSE, O, O | CONTENTS,
     L3_FLAG_OPTIONAL_CONTENTS},
    {"national cause on DSS1", 1, {0x08, 0x02, 0xC0, 0x90}, SLOT_CAUSE, O, O | CONTENTS, L3_FLAG_OPTIONAL_CONTENTS},
    {"national cause on 5ESS", 4, {0x08, 0x02, 0xC0, 0x90}, SLOT_CAUSE, O, O | ACCEPTED, 0, 16},
    // Call state.
    {"call state 25", 1, {0x14, 0x01, 0x19}, SLOT_CALL_STATE, M, M | ACCEPTED, 0},
    {"call state 26", 1, {0x14, 0x01, 0x1A}, SLOT_CALL_STATE, M, M | CONTENTS, L3_FLAG_MANDATORY_CONTENTS},
    {"call state of two octets", 1, {0x14, 0x02, 0x01, 0x01}, SLOT_CALL_STATE, M, M | LENGTH,
     L3_FLAG_MANDATORY_LENGTH},
    {"empty call state", 1, {0x14, 0x00}, SLOT_CALL_STATE, O, O | LENGTH, L3_FLAG_OPTIONAL_LENGTH},
    // Channel identification.
    {"channel B1", 1, {0x18, 0x01, 0x89}, SLOT_CHANNEL_IDENTIFICATION, M, M | ACCEPTED, 0, 0, 1},
    {"channel B2", 1, {0x18, 0x01, 0x8A}, SLOT_CHANNEL_IDENTIFICATION, M, M | ACCEPTED, 0, 0, 2},
    {"no channel", 1, {0x18, 0x01, 0x88}, SLOT_CHANNEL_IDENTIFICATION, M, M | ACCEPTED, 0, 0, 0},
    {"any channel", 1, {0x18, 0x01, 0x8B}, SLOT_CHANNEL_IDENTIFICATION, M, M | LENGTH, L3_FLAG_MANDATORY_LENGTH},
    {"channel of a primary rate interface", 1, {0x18, 0x01, 0xA9}, SLOT_CHANNEL_IDENTIFICATION, M, M | CONTENTS,
     L3_FLAG_MANDATORY_CONTENTS},
    {"channel with an interface id", 1, {0x18, 0x01, 0xC9}, SLOT_CHANNEL_IDENTIFICATION, M, M | CONTENTS,
     L3_FLAG_MANDATORY_CONTENTS},
    {"channel bit 5", 1, {0x18, 0x01, 0x99}, SLOT_CHANNEL_IDENTIFICATION, M, M | CONTENTS,
     L3_FLAG_MANDATORY_CONTENTS},
    {"D channel", 1, {0x18, 0x01, 0x8D}, SLOT_CHANNEL_IDENTIFICATION, M, M | CONTENTS, L3_FLAG_MANDATORY_CONTENTS},
    {"empty channel", 1, {0x18, 0x00}, SLOT_CHANNEL_IDENTIFICATION, M, M | LENGTH, L3_FLAG_MANDATORY_LENGTH},
    {"channel of five octets", 1, Element(0x18, 5, 0x89), SLOT_CHANNEL_IDENTIFICATION, M, M | LENGTH,
     L3_FLAG_MANDATORY_LENGTH},
    // Facility and the elements only looked for.
    {"empty facility", 1, {0x1C, 0x00}, SLOT_FACILITY, O, O | ACCEPTED, 0},
    {"user user", 1, {0x7E, 0x02, 0x04, 0x41}, SLOT_USER_USER, O, O | ACCEPTED, 0},
    // Progress indicator.
    {"progress", 1, {0x1E, 0x02, 0x82, 0x88}, SLOT_PROGRESS_INDICATOR, O, O | ACCEPTED, 0},
    {"progress bit 5", 1, {0x1E, 0x02, 0x92, 0x88}, SLOT_PROGRESS_INDICATOR, O, O | CONTENTS,
     L3_FLAG_OPTIONAL_CONTENTS},
    {"national progress on DSS1", 1, {0x1E, 0x02, 0xA2, 0x88}, SLOT_PROGRESS_INDICATOR, O, O | CONTENTS,
     L3_FLAG_OPTIONAL_CONTENTS},
    {"national progress on NI-1", 10, {0x1E, 0x02, 0xA2, 0x88}, SLOT_PROGRESS_INDICATOR, O, O | ACCEPTED, 0},
    {"empty progress", 1, {0x1E, 0x00}, SLOT_PROGRESS_INDICATOR, O, O | LENGTH, L3_FLAG_OPTIONAL_LENGTH},
    {"progress of five octets", 1, Element(0x1E, 5, 0x82), SLOT_PROGRESS_INDICATOR, O, O | LENGTH,
     L3_FLAG_OPTIONAL_LENGTH},
    // Display and date.
    {"display", 1, {0x28, 0x02, 0x41, 0x42}, SLOT_DISPLAY, O, O | ACCEPTED, 0},
    {"empty display", 1, {0x28, 0x00}, SLOT_DISPLAY, O, O | LENGTH, L3_FLAG_OPTIONAL_LENGTH},
    {"display of 33 octets", 1, Element(0x28, 33, 0x41), SLOT_DISPLAY, O, O | LENGTH, L3_FLAG_OPTIONAL_LENGTH},
    {"display starting with FF", 1, {0x28, 0x02, 0xFF, 0x41}, SLOT_DISPLAY, O, O | CONTENTS,
     L3_FLAG_OPTIONAL_CONTENTS},
    {"date of 6 octets", 1, Element(0x29, 6, 0x01), SLOT_DATE_TIME, O, O | ACCEPTED, 0},
    {"date of 7 octets", 1, Element(0x29, 7, 0x01), SLOT_DATE_TIME, O, O | LENGTH, L3_FLAG_OPTIONAL_LENGTH},
    // Numbers and subaddresses.
    {"calling number of 22 octets", 1, Element(0x6C, 22, 0x31), SLOT_CALLING_NUMBER, O, O | ACCEPTED, 0},
    {"calling number of 23 octets", 1, Element(0x6C, 23, 0x31), SLOT_CALLING_NUMBER, O, O | LENGTH,
     L3_FLAG_OPTIONAL_LENGTH},
    {"calling subaddress of 22 octets", 1, Element(0x6D, 22, 0x50), SLOT_CALLING_SUBADDRESS, O, O | LENGTH,
     L3_FLAG_OPTIONAL_LENGTH},
    {"called number", 1, {0x70, 0x04, 0x81, 0x30, 0x35, 0x39}, SLOT_CALLED_NUMBER, M, M | ACCEPTED, 0},
    {"called number with a letter", 1, {0x70, 0x03, 0x81, 0x31, 0x41}, SLOT_CALLED_NUMBER, M, M | CONTENTS,
     L3_FLAG_MANDATORY_CONTENTS},
    {"called number with a star", 1, {0x70, 0x02, 0x81, 0x2A}, SLOT_CALLED_NUMBER, O, O | CONTENTS,
     L3_FLAG_OPTIONAL_CONTENTS},
    {"called number of 22 octets", 1, Element(0x70, 22, 0x31), SLOT_CALLED_NUMBER, M, M | LENGTH,
     L3_FLAG_MANDATORY_LENGTH},
    {"connected number of 23 octets", 1, Element(0x4C, 23, 0x31), SLOT_CONNECTED_NUMBER, O, O | LENGTH,
     L3_FLAG_OPTIONAL_LENGTH},
    {"connected subaddress of 22 octets", 1, Element(0x4D, 22, 0x50), SLOT_CONNECTED_SUBADDRESS, O, O | LENGTH,
     L3_FLAG_OPTIONAL_LENGTH},
    {"connected subaddress of 21 octets", 1, Element(0x4D, 21, 0x50), SLOT_CONNECTED_SUBADDRESS, O, O | ACCEPTED,
     0},
    // The codeset-5 element.
    {"codeset 5 element", 1, {0x95, 0x1A, 0x02, 0xC4, 0x01}, SLOT_CODESET5_1A, O, O | ACCEPTED, 0},
    {"codeset 5 element of one octet", 1, {0x95, 0x1A, 0x01, 0xC4}, SLOT_CODESET5_1A, O, O | LENGTH,
     L3_FLAG_OPTIONAL_LENGTH},
    {"codeset 5 element of eight octets", 1, {0x95, 0x1A, 0x08, 0xC4, 1, 2, 3, 4, 5, 6, 7}, SLOT_CODESET5_1A, O,
     O | LENGTH, L3_FLAG_OPTIONAL_LENGTH},
    {"codeset 5 element without C4", 1, {0x95, 0x1A, 0x02, 0xC5, 0x01}, SLOT_CODESET5_1A, O, O | CONTENTS,
     L3_FLAG_OPTIONAL_CONTENTS},
    // Absent elements.
    {"mandatory element missing", 1, {}, SLOT_CHANNEL_IDENTIFICATION, M, M | IE_MISSING, L3_FLAG_MANDATORY_MISSING},
    {"optional element missing", 1, {}, SLOT_DISPLAY, O, O, 0},
};

// The fixture supplies `call` and the `controller` whose protocol the checks follow.
class IeCheckTest : public q931test::CallFixture, public ::testing::WithParamInterface<CheckCase> {};

// Status, flags and both decoded values are compared for every row, so a check that touches more
// than it should fails here too.
TEST_P(IeCheckTest, MarksTheSlotAndTheDescriptor) {
  const CheckCase& row = GetParam();
  // The protocol is needed twice: L3CheckIes reads it from the controller, the parser takes it as
  // an argument. If the two differed, a message would be parsed under one variant and checked
  // under another.
  controller.DProtocol = row.protocol;
  // Protocol discriminator 08, a call reference of one octet with value 1, and message type 05,
  // SETUP. The row's elements follow directly.
  Bytes message{0x08, 0x01, 0x01, 0x05};
  message.insert(message.end(), row.elements.begin(), row.elements.end());
  q931test::Parsed parsed = q931test::Parse(message, row.protocol);
  L3Descriptor& d = parsed.descriptor;
  d.controller = &controller;
  // Parsing must not have raised anything, or the flags compared below could not be put down to
  // the checks. The test stops here and prints the octets otherwise.
  ASSERT_EQ(d.flags, 0) << testsupport::Hex(message);
  // Set after parsing, as a message's handler does, and before the checks, which need it to tell
  // mandatory from optional. The assignment replaces whatever status the parser left in the slot.
  d.ies[row.slot].status = row.requirement;
  L3CheckIes(&call, &d);
  // Compared as four-digit hex text so that a failure shows which bits differ.
  EXPECT_EQ(testsupport::HexNumber(d.ies[row.slot].status, 4), testsupport::HexNumber(row.status, 4)) << "status";
  EXPECT_EQ(testsupport::HexNumber(d.flags, 4), testsupport::HexNumber(row.flags, 4)) << "flags";
  EXPECT_EQ(d.causeValue, row.causeValue);
  EXPECT_EQ(d.bChannel, row.bChannel);
}

INSTANTIATE_TEST_SUITE_P(Elements, IeCheckTest, ::testing::ValuesIn(kCheckCases), testsupport::RowName{});

// Fills slots by hand to reach combinations that a single check does not produce, and calls the
// verdict alone. Three slots cover the three outcomes: present without error, present with errors,
// and absent.
TEST(IeVerdictTest, MarksOnlyErrorFreePresentSlotsAccepted) {
  L3Descriptor d{};
  const UCHAR octet = 0x89;
  // The values are identifier, length, status and contents. L3IeVerdict does not read the
  // contents, so both slots can share one octet whatever its value.
  d.ies[SLOT_CHANNEL_IDENTIFICATION] = {0x18, 1, O, &octet};
  // A check returns one Finding, length or contents, so both bits together are set here directly;
  // the verdict must raise a flag for each of them.
  d.ies[SLOT_CAUSE] = {0x08, 1, M | LENGTH | CONTENTS, &octet};
  L3IeVerdict(&d, SLOT_CHANNEL_IDENTIFICATION);
  L3IeVerdict(&d, SLOT_CAUSE);
  // This slot is still all zero. Its status holds no error, so only the test for identifier 0
  // keeps it from being marked accepted.
  L3IeVerdict(&d, SLOT_DISPLAY);
  EXPECT_EQ(d.ies[SLOT_CHANNEL_IDENTIFICATION].status, O | ACCEPTED);
  EXPECT_EQ(d.ies[SLOT_CAUSE].status, M | LENGTH | CONTENTS);
  EXPECT_EQ(d.ies[SLOT_DISPLAY].status, 0);
  // Both flags come from the cause slot; the sound channel slot and the absent display slot add
  // none.
  EXPECT_EQ(d.flags, L3_FLAG_MANDATORY_LENGTH | L3_FLAG_MANDATORY_CONTENTS);
}

// One call of L3CauseOfFlags: its two arguments and the cause expected back.
struct CauseCase {
  const char* name;
  USHORT flags;
  bool reportUnrecognised;
  USHORT cause;
};

// Needs no call or controller, since the cause depends on the arguments alone.
class CauseOfFlagsTest : public ::testing::TestWithParam<CauseCase> {};

TEST_P(CauseOfFlagsTest, PicksTheCauseOfTheWorstFinding) {
  EXPECT_EQ(L3CauseOfFlags(GetParam().flags, GetParam().reportUnrecognised), GetParam().cause);
}

// Rows with two flags show which one wins. Comprehension required together with a mandatory length
// error gives 96, although the length error alone would give 95; mandatory contents together with
// an unrecognised element gives 100, not 99. The last two rows differ only in
// `reportUnrecognised`, which turns 99 into 0.
INSTANTIATE_TEST_SUITE_P(
    Flags, CauseOfFlagsTest,
    ::testing::Values(CauseCase{"nothing wrong", 0, true, 0},
                      CauseCase{"comprehension required", L3_FLAG_UNRECOGNISED_REQUIRED | L3_FLAG_MANDATORY_LENGTH,
                                true, 96},
                      CauseCase{"missing before length", L3_FLAG_MANDATORY_MISSING | L3_FLAG_MANDATORY_CONTENTS, true,
                                96},
                      CauseCase{"mandatory length before contents",
                                L3_FLAG_MANDATORY_LENGTH | L3_FLAG_MANDATORY_CONTENTS, true, 95},
                      CauseCase{"optional length", L3_FLAG_OPTIONAL_LENGTH, true, 95},
                      CauseCase{"mandatory contents", L3_FLAG_MANDATORY_CONTENTS | L3_FLAG_UNRECOGNISED, true, 100},
                      CauseCase{"optional contents", L3_FLAG_OPTIONAL_CONTENTS, true, 0},
                      CauseCase{"unrecognised where reported", L3_FLAG_UNRECOGNISED, true, 99},
                      CauseCase{"unrecognised where not reported", L3_FLAG_UNRECOGNISED, false, 0}),
    testsupport::RowName{});

// Received SETUPs read and checked as an incoming call needs them (bearer
// capability and channel identification mandatory, the rest optional): the
// cause the answer would carry.
struct SetupCauseCase {
  const char* name;
  USHORT protocol;
  // The whole message with its header, unlike the elements of a CheckCase, which the test puts
  // behind a header of its own.
  Bytes octets;
  // 0 when no flag calls for an error cause.
  USHORT cause;
};

class ReceivedSetupCauseTest : public q931test::CallFixture, public ::testing::WithParamInterface<SetupCauseCase> {};

// The flags after parsing are not asserted to be 0 here, because the row with the unknown element
// gets its flag from the parser; the checks add theirs to it.
TEST_P(ReceivedSetupCauseTest, AnswersWithTheCauseOfItsFlags) {
  controller.DProtocol = GetParam().protocol;
  q931test::Parsed parsed = q931test::Parse(GetParam().octets, GetParam().protocol);
  L3Descriptor& d = parsed.descriptor;
  // All slots are made optional first and the two mandatory ones overwritten after; the other way
  // round, the loop would wipe out the mandatory marks and a missing channel would give 0.
  for (IeSlot& slot : d.ies) slot.status = O;
  d.ies[SLOT_BEARER_CAPABILITY].status = M;
  d.ies[SLOT_CHANNEL_IDENTIFICATION].status = M;
  L3CheckIes(&call, &d);
  // With false, an unrecognised element gives no cause by itself; one that must be understood has
  // its own flag and still gives 96.
  EXPECT_EQ(L3CauseOfFlags(d.flags, false), GetParam().cause) << "flags " << testsupport::HexNumber(d.flags, 4);
}

// The sound message holds bearer 88 90 (capability 08, mode 10), channel 89 (B1) and called number
// 80 31 (digit 1), so nothing is flagged. Changing one element at a time gives the rest: channel
// 83 selects any channel, which counts as a length error, hence 95; bearer 8A masks to 0A, which
// is not listed, hence 100. The letter 41 in the optional called number only raises the optional
// contents flag, hence 0, while an empty optional display still gives 95. In the last row, 70
// announces nine octets with one left, and the cause stays 0.
INSTANTIATE_TEST_SUITE_P(
    Setups, ReceivedSetupCauseTest,
    ::testing::Values(
        SetupCauseCase{"sound", 1,
                       {0x08, 0x01, 0x05, 0x05, 0x04, 0x02, 0x88, 0x90, 0x18, 0x01, 0x89, 0x70, 0x02, 0x80, 0x31}, 0},
        SetupCauseCase{"without channel identification", 1, {0x08, 0x01, 0x05, 0x05, 0x04, 0x02, 0x88, 0x90}, 96},
        SetupCauseCase{"any channel", 1, {0x08, 0x01, 0x05, 0x05, 0x04, 0x02, 0x88, 0x90, 0x18, 0x01, 0x83}, 95},
        SetupCauseCase{"unknown element to be understood", 1,
                       {0x08, 0x01, 0x05, 0x05, 0x04, 0x02, 0x88, 0x90, 0x18, 0x01, 0x89, 0x01, 0x01, 0x00}, 96},
        SetupCauseCase{"bearer of an unknown capability", 1,
                       {0x08, 0x01, 0x05, 0x05, 0x04, 0x02, 0x8A, 0x90, 0x18, 0x01, 0x89}, 100},
        SetupCauseCase{"called number with a letter", 1,
                       {0x08, 0x01, 0x05, 0x05, 0x04, 0x02, 0x88, 0x90, 0x18, 0x01, 0x89, 0x70, 0x02, 0x80, 0x41}, 0},
        SetupCauseCase{"display cut to nothing", 1,
                       {0x08, 0x01, 0x05, 0x05, 0x04, 0x02, 0x88, 0x90, 0x18, 0x01, 0x89, 0x28, 0x00}, 95},
        SetupCauseCase{"bearer of one octet", 1, {0x08, 0x01, 0x05, 0x05, 0x04, 0x01, 0x88, 0x18, 0x01, 0x89}, 95},
        SetupCauseCase{"last length past the end", 1,
                       {0x08, 0x01, 0x05, 0x05, 0x04, 0x02, 0x88, 0x90, 0x18, 0x01, 0x89, 0x70, 0x09, 0x80}, 0}),
    testsupport::RowName{});

}  // namespace
