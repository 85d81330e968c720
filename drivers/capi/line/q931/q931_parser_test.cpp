/*
 * Feeds handwritten messages to the parser and compares flags, header values and slots with what
 * each row expects. ParseTest covers whole messages under different protocols,
 * TruncatedElementTest cuts each element of a SETUP at every length, and ParseMessageTest goes
 * through the entry point that takes a DlMessage. The first two use Parse, whose buffer ends where
 * the message ends, so a read beyond it can be caught. Slots point into those buffers, so each
 * test keeps the parsed message alive while it looks at them.
 */
#include "q931_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "q931_test_support.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace {

using q931test::Bytes;
using q931test::Parse;
using q931test::SlotContents;

// The contents are those after the identifier and length octets: the element 0x18 0x01 0x89 is
// expected as just 0x89.
struct SlotHolds {
  L3IeSlot slot;
  Bytes contents;
};

// The expected flags are the complete value and not a subset, so a row also fails when the parser
// sets a bit too many. The protocol picks the variant, which is why some octet strings appear
// twice with different results.
struct ParseCase {
  const char* name;
  USHORT protocol;
  Bytes octets;
  USHORT flags;
  USHORT type;
  // Written with the flag bit included, as the parser stores it; the test derives the expected
  // callReferenceFlag from it.
  USHORT callReference;
  std::vector<SlotHolds> slots;  // every other slot stays empty
  // Stands last with a default, so only the row that expects the element has to name it.
  USHORT sendingComplete = 0;
};

Bytes Repeated(std::size_t count, UCHAR octet) { return Bytes(count, octet); }

// Joins a short header with a long run of filler, for rows too long to write out octet by octet.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The two longest rows are both 4 + 2 + 250 = 256 octets. A length of 250 ends exactly at the end
// and fills the slot; a length of 255 finds only 250 octets left, so it sets
// L3_FLAG_OPTIONAL_CONTENTS and fills nothing. The rows that repeat an element pin three different
// rules: bearer capabilities rotate through three slots, the first channel identification stays,
// and the last called number wins.
const ParseCase kParseCases[] = {
    {"shorter than four octets", 1, {0x08, 0x01, 0x05}, L3_FLAG_TOO_SHORT, 0, 0, {}},
    {"call reference of two octets", 1, {0x08, 0x02, 0x00, 0x01, 0x05}, L3_FLAG_BAD_CALL_REFERENCE, 0, 0, {}},
    {"dummy call reference", 6, {0x08, 0x00, 0x7B, 0x3A, 0x02, 0x41, 0x42}, L3_FLAG_DUMMY_CALL_REFERENCE, 0x7B, 0,
     {{SLOT_SPID, {0x41, 0x42}}}},
    {"header only", 1, {0x08, 0x01, 0x81, 0x07}, 0, 0x07, 0x81, {}},
    {"setup with bearer and channel", 1,
     {0x08, 0x01, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA3, 0x18, 0x01, 0x89}, 0, 0x05, 0x01,
     {{SLOT_BEARER_CAPABILITY, {0x80, 0x90, 0xA3}}, {SLOT_CHANNEL_IDENTIFICATION, {0x89}}}},
    {"escaped type on 5ESS with codeset 6 management", 4,
     {0x08, 0x01, 0x00, 0x00, 0xF7, 0x96, 0x7A, 0x02, 0x03, 0x80}, 0, 0x1F7, 0,
     {{SLOT_MANAGEMENT_INFORMATION, {0x03, 0x80}}}},
    {"escaped type on protocol 25", 25, {0x08, 0x01, 0x00, 0x00, 0xF7}, 0, 0x1F7, 0, {}},
    {"type 0 on DSS1 is no escape", 1, {0x08, 0x01, 0x00, 0x00, 0xF7}, L3_FLAG_UNRECOGNISED, 0, 0, {}},
    {"escape at the very end", 4, {0x08, 0x01, 0x00, 0x00}, L3_FLAG_TOO_SHORT, 0, 0, {}},
    {"sending complete", 1, {0x08, 0x01, 0x01, 0x05, 0xA1}, 0, 0x05, 0x01, {}, 1},
    {"sending complete in codeset 6 is unrecognised", 1, {0x08, 0x01, 0x01, 0x05, 0x9E, 0xA1},
     L3_FLAG_UNRECOGNISED, 0x05, 0x01, {}},
    {"other single octet element", 1, {0x08, 0x01, 0x01, 0x05, 0xB1}, L3_FLAG_UNRECOGNISED, 0x05, 0x01, {}},
    {"non-locking shift to codeset 1 is ignored", 1, {0x08, 0x01, 0x01, 0x05, 0x99, 0x70, 0x02, 0x80, 0x31},
     L3_FLAG_OPTIONAL_CONTENTS, 0x05, 0x01, {{SLOT_CALLED_NUMBER, {0x80, 0x31}}}},
    {"non-locking shift to codeset 5 holds for one element", 1,
     {0x08, 0x01, 0x01, 0x07, 0x9D, 0x7C, 0x02, 0x81, 0x31, 0x7C, 0x02, 0x88, 0x90}, 0, 0x07, 0x01,
     {{SLOT_CONNECTED_NUMBER, {0x81, 0x31}}, {SLOT_LOW_LAYER_COMPATIBILITY, {0x88, 0x90}}}},
    {"locking shift to codeset 5", 1,
     {0x08, 0x01, 0x01, 0x07, 0x95, 0x7C, 0x02, 0x81, 0x31, 0x7D, 0x01, 0x80, 0x1A, 0x02, 0xC4, 0x01}, 0, 0x07, 0x01,
     {{SLOT_CONNECTED_NUMBER, {0x81, 0x31}}, {SLOT_CONNECTED_SUBADDRESS, {0x80}}, {SLOT_CODESET5_1A, {0xC4, 0x01}}}},
    {"unknown codeset 5 element", 1, {0x08, 0x01, 0x01, 0x05, 0x95, 0x30, 0x01, 0x00}, L3_FLAG_UNRECOGNISED, 0x05,
     0x01, {}},
    {"codeset 6 elements", 4,
     {0x08, 0x01, 0x01, 0x05, 0x96, 0x01, 0x01, 0x11, 0x26, 0x02, 0x05, 0x81, 0x23, 0x01, 0x01}, 0, 0x05, 0x01,
     {{SLOT_CODESET6_01, {0x11}}, {SLOT_CODESET6_ENDPOINT, {0x05, 0x81}}}},
    {"unknown codeset 6 element on DSS1", 1, {0x08, 0x01, 0x01, 0x05, 0x96, 0x23, 0x01, 0x01},
     L3_FLAG_UNRECOGNISED, 0x05, 0x01, {}},
    {"unknown codeset 6 element on a variant without the rule", 25,
     {0x08, 0x01, 0x01, 0x05, 0x96, 0x23, 0x01, 0x01}, 0, 0x05, 0x01, {}},
    {"unknown codeset 6 element on protocol 24 as on DSS1", 24, {0x08, 0x01, 0x01, 0x05, 0x96, 0x23, 0x01, 0x01},
     L3_FLAG_UNRECOGNISED, 0x05, 0x01, {}},
    {"element in codeset 7", 1, {0x08, 0x01, 0x01, 0x05, 0x97, 0x04, 0x01, 0x00}, L3_FLAG_UNRECOGNISED, 0x05, 0x01,
     {}},
    {"unknown element that must be understood", 1, {0x08, 0x01, 0x01, 0x05, 0x0F, 0x01, 0x00},
     L3_FLAG_UNRECOGNISED_REQUIRED, 0x05, 0x01, {}},
    {"unknown element that may be skipped", 1, {0x08, 0x01, 0x01, 0x05, 0x40, 0x01, 0x00}, L3_FLAG_UNRECOGNISED,
     0x05, 0x01, {}},
    {"escape element skipped silently", 1, {0x08, 0x01, 0x01, 0x05, 0x7F, 0x02, 0x00, 0x00}, 0, 0x05, 0x01, {}},
    {"fourth bearer capability overwrites the first", 1,
     {0x08, 0x01, 0x01, 0x05, 0x04, 0x01, 0x01, 0x04, 0x01, 0x02, 0x04, 0x01, 0x03, 0x04, 0x01, 0x04}, 0, 0x05, 0x01,
     {{SLOT_BEARER_CAPABILITY, {0x04}}, {SLOT_BEARER_CAPABILITY_2, {0x02}}, {SLOT_BEARER_CAPABILITY_3, {0x03}}}},
    {"first channel identification counts", 1,
     {0x08, 0x01, 0x01, 0x05, 0x18, 0x01, 0x89, 0x18, 0x01, 0x8A}, 0, 0x05, 0x01,
     {{SLOT_CHANNEL_IDENTIFICATION, {0x89}}}},
    {"last called number counts", 1, {0x08, 0x01, 0x01, 0x05, 0x70, 0x02, 0x80, 0x31, 0x70, 0x02, 0x80, 0x32}, 0,
     0x05, 0x01, {{SLOT_CALLED_NUMBER, {0x80, 0x32}}}},
    {"last length runs past the end", 1,
     {0x08, 0x01, 0x01, 0x05, 0x04, 0x02, 0x88, 0x90, 0x70, 0x05, 0x80, 0x31}, L3_FLAG_OPTIONAL_CONTENTS, 0x05, 0x01,
     {{SLOT_BEARER_CAPABILITY, {0x88, 0x90}}}},
    {"identifier without its length octet", 1, {0x08, 0x01, 0x01, 0x05, 0x04, 0x02, 0x88, 0x90, 0x70},
     L3_FLAG_OPTIONAL_CONTENTS, 0x05, 0x01, {{SLOT_BEARER_CAPABILITY, {0x88, 0x90}}}},
    {"longest element a received frame holds", 1,
     Concat({{0x08, 0x01, 0x01, 0x05, 0x7E, 250}, Repeated(250, 0x5A)}), 0, 0x05, 0x01,
     {{SLOT_USER_USER, Repeated(250, 0x5A)}}},
    {"length 255 in a full frame", 1, Concat({{0x08, 0x01, 0x01, 0x05, 0x7E, 255}, Repeated(250, 0x5A)}),
     L3_FLAG_OPTIONAL_CONTENTS, 0x05, 0x01, {}},
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesHeaderFlagsAndSlots) {
  const ParseCase& row = GetParam();
  // Owns the copy that the slots point into, so it has to stay in scope as long as d is read.
  const q931test::Parsed parsed = Parse(row.octets, row.protocol);
  const L3Descriptor& d = parsed.descriptor;
  // Compared as four-digit hexadecimal text so that a failure shows the flag bits directly.
  EXPECT_EQ(testsupport::HexNumber(d.flags, 4), testsupport::HexNumber(row.flags, 4)) << "flags";
  EXPECT_EQ(d.messageType, row.type);
  EXPECT_EQ(d.callReference, row.callReference);
  EXPECT_EQ(d.callReferenceFlag, row.callReference >= 0x80 ? 1 : 0);
  EXPECT_EQ(d.sendingComplete, row.sendingComplete);
  // Goes through every slot and not just the listed ones, so an element stored in the wrong slot
  // fails twice: once where it is missing and once where it turned up.
  for (int slot = 0; slot < L3_IE_SLOTS; ++slot) {
    const IeSlot& held = d.ies[slot];
    Bytes expected;
    bool filled = false;
    for (const SlotHolds& holds : row.slots) {
      if (holds.slot == slot) {
        expected = holds.contents;
        filled = true;
      }
    }
    // Has to stop the test on a mismatch: a slot that was not filled has null contents, and the
    // comparison below would have nothing real to read.
    ASSERT_EQ(held.identifier != 0, filled) << "slot " << slot;
    if (filled) {
      EXPECT_EQ(testsupport::Hex(SlotContents(held)), testsupport::Hex(expected)) << "slot " << slot;
    }
  }
}

// Each row becomes a test of its own, so one failing message does not hide the others.
INSTANTIATE_TEST_SUITE_P(Messages, ParseTest, ::testing::ValuesIn(kParseCases), testsupport::RowName{});

// A SETUP carrying one of each kind of element; cut inside any one of them,
// the elements before it stay and the cut one fills no slot.
struct ElementAt {
  const char* name;
  L3IeSlot slot;
  // The complete element as sent, identifier and length included; the codeset 5 one also carries
  // its shift octet in front.
  Bytes element;
};

// Order matters. The codeset 5 element must stay last, because its locking shift 0x95 would change
// how all elements after it are read. Each slot may occur only once, since the test finds its
// place in the list by the slot.
const ElementAt kSetupElements[] = {
    {"bearer capability", SLOT_BEARER_CAPABILITY, {0x04, 0x03, 0x80, 0x90, 0xA3}},
    {"channel identification", SLOT_CHANNEL_IDENTIFICATION, {0x18, 0x01, 0x89}},
    {"facility", SLOT_FACILITY, {0x1C, 0x03, 0x91, 0xA1, 0x00}},
    {"progress indicator", SLOT_PROGRESS_INDICATOR, {0x1E, 0x02, 0x82, 0x88}},
    {"display", SLOT_DISPLAY, {0x28, 0x04, 0x41, 0x42, 0x43, 0x44}},
    {"date time", SLOT_DATE_TIME, {0x29, 0x05, 0x63, 0x01, 0x02, 0x03, 0x04}},
    {"calling number", SLOT_CALLING_NUMBER, {0x6C, 0x04, 0x01, 0x80, 0x31, 0x32}},
    {"calling subaddress", SLOT_CALLING_SUBADDRESS, {0x6D, 0x02, 0x80, 0x50}},
    {"called number", SLOT_CALLED_NUMBER, {0x70, 0x04, 0x81, 0x35, 0x36, 0x37}},
    {"called subaddress", SLOT_CALLED_SUBADDRESS, {0x71, 0x02, 0x80, 0x51}},
    {"low layer compatibility", SLOT_LOW_LAYER_COMPATIBILITY, {0x7C, 0x02, 0x88, 0x90}},
    {"high layer compatibility", SLOT_HIGH_LAYER_COMPATIBILITY, {0x7D, 0x02, 0x91, 0x81}},
    {"user user", SLOT_USER_USER, {0x7E, 0x03, 0x04, 0x68, 0x69}},
    {"codeset 5 element", SLOT_CODESET5_1A, {0x95, 0x1A, 0x02, 0xC4, 0x01}},
};

class TruncatedElementTest : public ::testing::TestWithParam<ElementAt> {};

// For the bearer capability, five octets long, the cuts keep 1 to 4 octets. With 1 kept the length
// octet is missing; with 2 to 4 kept the length says 3 but only 0, 1 or 2 octets follow.
TEST_P(TruncatedElementTest, CutAtEveryLengthFillsNoSlotAndKeepsTheOnesBefore) {
  Bytes message{0x08, 0x01, 0x01, 0x05};
  for (const ElementAt& element : kSetupElements) {
    // Stops at the element under test, so the message holds the header and just the elements
    // listed before it.
    if (element.slot == GetParam().slot) break;
    message.insert(message.end(), element.element.begin(), element.element.end());
  }
  const std::size_t before = message.size();
  const Bytes& cut = GetParam().element;
  // The codeset-5 element starts with its shift, which is whole by itself.
  const std::size_t first = cut[0] == 0x95 ? 2 : 1;
  // Starting at 2 for the codeset 5 element avoids a cut that leaves only 0x95, which is a
  // complete message and sets no flag. The full length is left out here and parsed after the loop.
  for (std::size_t kept = first; kept < cut.size(); ++kept) {
    Bytes truncated(message);
    truncated.insert(truncated.end(), cut.begin(), cut.begin() + static_cast<long>(kept));
    const q931test::Parsed parsed = Parse(truncated, 1);
    const L3Descriptor& d = parsed.descriptor;
    // Equality shows that the cut alone was noticed and that the elements before it raised
    // nothing.
    EXPECT_EQ(d.flags, L3_FLAG_OPTIONAL_CONTENTS) << testsupport::Hex(truncated);
    EXPECT_EQ(d.ies[GetParam().slot].identifier, 0) << testsupport::Hex(truncated);
    for (const ElementAt& element : kSetupElements) {
      if (element.slot == GetParam().slot) break;
      // The walk fills slots as it goes, so stopping at the cut must not undo the earlier ones.
      EXPECT_NE(d.ies[element.slot].identifier, 0) << element.name << " lost in " << testsupport::Hex(truncated);
    }
  }
  // The counterpart to the cuts: the same octets with the element complete give no flag, so the
  // flag above came from the missing octets and not from the contents.
  Bytes whole(message);
  whole.insert(whole.end(), cut.begin(), cut.end());
  EXPECT_EQ(Parse(whole, 1).descriptor.flags, 0) << testsupport::Hex(whole) << " of " << before << " + element";
}

INSTANTIATE_TEST_SUITE_P(SetupElements, TruncatedElementTest, ::testing::ValuesIn(kSetupElements),
                         testsupport::RowName{});

class ParseMessageTest : public q931test::CallFixture {
 protected:
  // Copies the octets to the start of the data area and sets only the end, so it relies on a new
  // message starting at offset 0. The caller owns the result and gives it back with L3MsgFree.
  DlMessage* Received(const Bytes& octets, USHORT broadcast) {
    DlMessage* message = DlMessageAlloc(static_cast<USHORT>(octets.size()));
    std::copy(octets.begin(), octets.end(), message->data);
    message->instanceId = q931test::kLink;
    message->end = static_cast<USHORT>(octets.size());
    message->broadcast = broadcast;
    return message;
  }
};

TEST_F(ParseMessageTest, TakesLinkControllerAndBroadcastOfAMessageToDispatch) {
  DlMessage* message = Received({0x08, 0x01, 0x01, 0x05, 0x18, 0x01, 0x89}, 1);
  L3Descriptor descriptor{};
  // A flag left from earlier use; it must be gone afterwards, because the parser only adds bits
  // once it has cleared them.
  descriptor.flags = L3_FLAG_HANDLED;
  EXPECT_TRUE(L3ParseMessage(message, &call, &descriptor));
  EXPECT_EQ(descriptor.link, q931test::kLink);
  EXPECT_EQ(descriptor.controller, &controller);
  EXPECT_EQ(descriptor.broadcast, 1);
  EXPECT_EQ(descriptor.flags, 0) << "the descriptor is rebuilt for every message";
  // Header at 0 to 3, identifier at 4, length at 5, so the contents begin at 6. Comparing the
  // pointer itself shows that nothing was copied, and the message may be freed only after this.
  EXPECT_EQ(descriptor.ies[SLOT_CHANNEL_IDENTIFICATION].contents, message->data + 6);
  L3MsgFree(message);
}

TEST_F(ParseMessageTest, DropsOtherProtocolsShortMessagesAndBadCallReferences) {
  // One reason each: a different discriminator, three octets in all, a reference length of 3, and
  // a discriminator with nothing after it.
  for (const Bytes& octets : {Bytes{0x41, 0x01, 0x01, 0x05}, Bytes{0x08, 0x01, 0x01}, Bytes{0x08, 0x03, 1, 2, 3, 5},
                              Bytes{0x08}}) {
    DlMessage* message = Received(octets, 0);
    L3Descriptor descriptor{};
    EXPECT_FALSE(L3ParseMessage(message, &call, &descriptor)) << testsupport::Hex(octets);
    L3MsgFree(message);
  }
}

TEST_F(ParseMessageTest, ReadsTheEscapedTypeByTheControllersProtocol) {
  // The fixture starts with DSS1, where type 0 is no escape; the variant has to follow the
  // controller and not a fixed choice.
  controller.DProtocol = L3_PROTOCOL_5ESS;
  DlMessage* message = Received({0x08, 0x01, 0x00, 0x00, 0xF7}, 0);
  L3Descriptor descriptor{};
  ASSERT_TRUE(L3ParseMessage(message, &call, &descriptor));
  // 0x100 + 0xF7, with the octet after the escape taken as part of the type and not as an element.
  EXPECT_EQ(descriptor.messageType, 0x1F7);
  L3MsgFree(message);
}

}  // namespace
