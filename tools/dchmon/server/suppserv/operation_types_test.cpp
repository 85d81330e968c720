// The argument, result and error types of every operation family, found
// through the ANY table by their keys as the ROSE decoder finds them: each
// case a value in hex with the lines it adds after the component's own
// line ("Start" here) and its standard-error text. A value that decodes
// must be counted to its last octet.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ber/any_registry.h"
#include "decoder_testsupport/decoder_test_support.h"
#include "decoder_testsupport/facility_lines.h"
#include "operation_families.h"
#include "operation_rows.h"

namespace dchmon {
namespace {

using testing::Indefinite;
using testing::Octets;
using testing::Tlv;
using Lines = std::vector<std::string>;

// A key: an integer, or an object identifier's octets in hex.
struct Key {
  // Ignored once global holds octets, so Ect and Ccbs leave it at 0.
  std::int32_t local = 0;
  // Two hex digits for each octet with blanks between, the form that Octets reads. Having text
  // here is what selects the lookup by object identifier.
  std::string global;
};

// Takes the finished key and adds no offset: the result of operation 11 is asked for as Local(111)
// and the error of operation 7 as Local(207).
Key Local(std::int32_t key) { return {key, ""}; }
// Writes the key out by hand and does not call GlobalOperationKey, so a wrong octet in that
// function shows up as a failed lookup. Ect(6, 2) becomes 04 00 82 71 01 06 02, the result of the
// loop test.
Key Ect(int n, int arc) {
  // Seven octets take 14 digits and 6 blanks, which with the terminator makes 21 characters. This
  // holds while n and arc each fit in two hex digits.
  char hex[32];
  // The width of two keeps the leading zero, so operation 6 is written 06 and remains one full
  // octet.
  std::snprintf(hex, sizeof hex, "04 00 82 71 01 %02X %02X", n, arc);
  return {0, hex};
}
// Differs from Ect in the fourth octet, 67 in place of 71. Ccbs(10, 1) becomes 04 00 82 67 01 0A
// 01: the number is given in decimal but written in hex.
Key Ccbs(int n, int arc) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "04 00 82 67 01 %02X %02X", n, arc);
  return {0, hex};
}

// One row of a case table: a value, the key it is decoded under and all that the decoding must
// produce. As an aggregate it is filled by a brace list in member order, and a row that stops
// after its lines leaves errors at nullptr, which means the value must decode.
struct TypeCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its table; googletest rejects anything else.
  const char* name;
  Key key;
  // The complete value with its own tag and length, but without the key, which is not part of the
  // octets.
  std::string hex;
  // The whole output in order, the component's line first. A type that writes onto that line gives
  // "Start: 5", and one that adds lines of its own leaves it as "Start:". Lines written before a
  // failure count as well, so a failing case also fixes how far the decoding must get.
  Lines lines;
  // Nothing: the value decodes; otherwise the decoding ends with this text
  // on the standard error stream (SILENT: none).
  const char* errors = nullptr;
};

// googletest finds this by argument-dependent lookup when it prints a parameter. Without it the
// report would show the raw bytes of the struct, which include pointers and say nothing to a
// reader.
void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.name; }

// Does the two steps of a real decoding: the key selects the type through the ANY table, then the
// value is decoded with it. The returned run holds the lines, the error text, the code and the
// count of octets, which the tests compare.
testing::BerRun DecodeByKey(const Key& key, std::span<const std::uint8_t> octets) {
  // A function-local static is initialised on the first call, so the rows are registered once
  // however many cases run. The comma expression just gives the initialiser a value. The row test
  // further down has a static of its own, so one process can register the rows twice, and
  // registration has to bear that.
  static const bool registered = (RegisterOperationTypes(), true);
  (void)registered;
  // The lambda refers to key by reference, so it has to run before DecodeByKey returns.
  return testing::RunBerDecoder(octets, [&](BerBuf& buffer, std::uint32_t& counter) {
    AnyValue value;
    // Picks the table's lookup by the kind of key. The two kinds are never mixed, as each helper
    // fills in one of them.
    if (key.global.empty()) {
      AnyTypeByInt(value, key.local);
    } else {
      // Turns the text back into octets: Ect(1, 1) yields the seven octets 04 00 82 71 01 01 01,
      // in the same form as the key of an OidRow.
      const std::vector<std::uint8_t> oid = Octets(key.global);
      AnyTypeByOid(value, oid);
    }
    // Reached for a key without a row as well. The lookup itself reports nothing, and the missing
    // decoder comes to light here as "ERROR - ANY Decode routine is NULL", which the cases named
    // HasNoArgumentRow and HasNoResultRow expect.
    BDecAnyValue(buffer, value, counter);
  });
}

// Holds no state. Both parameterised tests below run on every case, so a new table row is checked
// for its output and for its handling of damaged octets alike.
class OperationTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(OperationTypes, AddTheirLinesAndFailAsSpecified) {
  const TypeCase& c = GetParam();
  // Decodes once and keeps all the results together, so that the checks below speak of the same
  // run.
  const testing::BerRun run = DecodeByKey(c.key, Octets(c.hex));
  // Compares the lists as a whole, so a missing, additional or reordered line fails the case. The
  // hex text is added to the message because it identifies the value faster than the lines do.
  EXPECT_EQ(run.lines, c.lines) << c.hex;
  // A decoding case and a SILENT one both expect nothing on the error stream, so this check cannot
  // tell them apart; the next one does.
  EXPECT_EQ(run.errors, c.errors == nullptr ? "" : c.errors) << c.hex;
  // The code must be nonzero exactly when the case names an error text, including SILENT. A value
  // that wrongly decodes is caught here even if its lines happen to match.
  EXPECT_EQ(run.code != 0, c.errors != nullptr) << c.hex;
  // A decoding that was ended stops where it met the error, so its count is not compared with the
  // length of the value.
  if (run.code == 0) {
    // The count has to include tags, lengths and end-of-contents octets: 30 80 00 00 must be
    // counted as four octets although it shows no line. A wrong count would mislead an enclosing
    // decoder about where the value ends.
    EXPECT_EQ(run.counter, Octets(c.hex).size()) << "octets counted of " << c.hex;
  }
}

// Every cut of the value and every octet changed (a length raised, a tag
// made constructed or another one): the decoders read nothing outside the
// value, which the sanitizer build checks, as each variant lies in a heap
// block of its own size.
TEST_P(OperationTypes, ReadNothingOutsideCutOrChangedValues) {
  // Starts from the case's full value, whether that value decodes or not, so the failing cases
  // serve as starting points for further damage too.
  const std::vector<std::uint8_t> octets = Octets(GetParam().hex);
  // The results are dropped on purpose: a cut value may fail in different ways, and no line or
  // text is specified for it. What counts is that the decoder returns without touching memory
  // beyond the cut.
  testing::DecodeEveryCut(octets, [&](std::span<const std::uint8_t> cut) { DecodeByKey(GetParam().key, cut); });
  // The key stays the case's own, so a changed tag or length reaches the same type and exercises
  // its checks on unexpected input.
  testing::DecodeEveryChangedOctet(octets, [&](std::span<const std::uint8_t> variant) {
    DecodeByKey(GetParam().key, variant);
  });
}

// Must not be replaced by nullptr. The pointer being set is what makes a case expect a failure,
// while nullptr makes it expect a value that decodes.
constexpr const char* SILENT = "";

// Written out as A1 09 0A 01 01 12 04 31 32 33 34: a public number of type 1, shown as
// International number, with the digits 1234. Tlv works out both lengths, 4 for the digits and 9
// for the whole. The constants stand above the tables that use them because objects in one file
// are initialised in the order of their definition.
const std::string Public1234 = Tlv("A1", "0A 01 01 " + Tlv("12", "31 32 33 34"));
// The octets 80 01 35, where 35 is the character 5. It is the shortest party number used here and
// stands wherever a case needs an address but does not test it.
const std::string Unknown5 = Tlv("80", "35");
// Begins with the Q.931 identifier 04 and the length 3. It carries no BER tag, so a case wraps it
// with Tlv as 40 05 04 03 80 90 A3.
const std::string Ch = "04 03 80 90 A3";  // a bearer capability: speech, 64 kbit/s, A-law

// --- Explicit call transfer ---
const std::vector<TypeCase> EctCases{
    {"EctExecuteLinkIdOnTheComponentLine", Ect(1, 1), "02 01 05", {"Start: 5"}},
    {"EctExecuteWrongTag", Ect(1, 1), "0A 01 05", {"Start:"}, "BDecExplicitEctExecuteARG: ERROR - wrong tag\n"},
    {"EctLinkIdRequestResult", Ect(4, 2), "02 02 01 00", {"Start: 256"}},
    {"EctLinkIdRequestWrongTag", Ect(4, 2), "0A 01 05", {"Start:"}, "BDecEctLinkIdRequestRES: ERROR - wrong tag\n"},
    {"EctLoopTestArgument", Ect(6, 1), "02 01 07", {"Start: 7"}},
    {"EctLoopTestArgumentWrongTag", Ect(6, 1), "0A 01 07", {"Start:"}, "BDecEctLoopTestARG: ERROR - wrong tag\n"},
    {"EctLoopTestResult", Ect(6, 2), "0A 01 02", {"Start:", "Result: Simultanous transfer"}},
    {"EctLoopTestResultWrongTag", Ect(6, 2), "02 01 02", {"Start:"}, "BDecEctLoopTestRES: ERROR - wrong tag\n"},
    {"EctInformActiveWithoutRedirection", Ect(5, 1), Tlv("30", "0A 01 01"), {"Start:", " : Active"}},
    {"EctInformUnknownCallStatus", Ect(5, 1), Tlv("30", "0A 01 07"), {"Start:", " : 7"}},
    {"EctInformRedirectionRestricted", Ect(5, 1), Tlv("30", "0A 01 00 81 00"),
     {"Start:", " : Alerting", "Redirection number:", ": Pres. restricted"}},
    {"EctInformRedirectionAllowedPublicNumber", Ect(5, 1), Tlv("30", "0A 01 01 " + Tlv("A0", Public1234)),
     {"Start:", " : Active", "Redirection number:", "Pres. num. allowed:", "Public party num.:",
      "Publ. type of num.: International number", "Publ. number digits: 1234"}},
    {"EctInformRedirectionIndefinite", Ect(5, 1), Indefinite("30", "0A 01 01 " + Indefinite("A3", Public1234)),
     {"Start:", " : Active", "Redirection number:", "Pres. restr. number:", "Public party num.:",
      "Publ. type of num.: International number", "Publ. number digits: 1234"}},
    {"EctInformPartyNumberOfNoPlanInTheExplicitTag", Ect(5, 1), Tlv("30", "0A 01 01 " + Tlv("A0", "81 01 31")),
     {"Start:", " : Active", "Redirection number:", "Pres. num. allowed:"}, "ERROR - unexpected tag in CHOICE\n"},
    {"EctInformNotASequence", Ect(5, 1), "0A 01 01", {"Start:"}, "ERROR - unexpected tag in CHOICE\n"},
    {"EctInformMissingCallStatus", Ect(5, 1), Tlv("30", "81 00"), {"Start:"}, SILENT},
    {"EctInformElementAfterTheLast", Ect(5, 1), Tlv("30", "0A 01 01 81 00 02 01 01"),
     {"Start:", " : Active", "Redirection number:", ": Pres. restricted"}, SILENT},
    {"SubaddressTransferNsap", Ect(3, 1), "04 03 41 42 43",
     {"Start:", "Transferred to suba:", "NSAP subaddress.: ABC"}},
    {"SubaddressTransferUserSpecifiedWithOddCount", Ect(3, 1), Tlv("30", "04 02 31 32 01 01 FF"),
     {"Start:", "Transferred to suba:", "Userspec. subaddr.:", "Subaddr. Informatio: 12", "Odd count ind.: True"}},
    {"SubaddressTransferUserSpecifiedWithoutOddCount", Ect(3, 1), Tlv("30", "04 02 31 32"),
     {"Start:", "Transferred to suba:", "Userspec. subaddr.:", "Subaddr. Informatio: 12"}},
    {"SubaddressOctetsShownAsTheyAreUpToAZero", Ect(3, 1), "04 04 E4 41 00 42",
     {"Start:", "Transferred to suba:", "NSAP subaddress.: \xE4" "A"}},
    {"SubaddressTransferWrongTag", Ect(3, 1), "02 01 01", {"Start:"}, "ERROR - unexpected tag in CHOICE\n"},
    {"RequestSubaddressHasNoArgumentRow", Ect(2, 1), "02 01 01", {"Start:"}, "ERROR - ANY Decode routine is NULL\n"},
};

// --- CCBS ---
const std::string AddressOfB = Tlv("30", Unknown5);
// An interrogation without elements is valid in both length forms, 30 00 and 30 80 00 00, and adds
// no line. The result with three call informations has the subaddress only in the second, which
// shows that an optional element is looked for anew in each member. An additional element after
// the last one fails silently, and an end-of-contents whose second octet is 01 fails with a
// message. The labels are part of what is checked: "CCBS reference", "CCBS Reference" and "CCBS
// reference0" belong to different operations, and "Q931info element" belongs to the erase
// argument.
const std::vector<TypeCase> CcbsCases{
    {"CallInfoRetain", Ccbs(1, 1), "02 01 09", {"Start:", "Call linkage ID: 9"}},
    {"CallInfoRetainWrongTag", Ccbs(1, 1), "0A 01 09", {"Start:"}, "ERROR - unexpected tag in CHOICE\n"},
    {"CcbsRequestResult", Ccbs(2, 2), Tlv("30", "0A 01 01 02 01 03"),
     {"Start:", "Recall mode: Specified recall", "CCBS reference: 3"}},
    {"RecallModeWithoutName", Ccbs(2, 2), Tlv("30", "0A 01 02 02 01 03"),
     {"Start:", "Recall mode: 2", "CCBS reference: 3"}},
    {"CcbsDeactivate", Ccbs(3, 1), "02 01 04", {"Start:", "CCBS reference: 4"}},
    {"CcbsInterrogateEmptySequence", Ccbs(4, 1), "30 00", {"Start:"}},
    {"CcbsInterrogateEmptyIndefinite", Ccbs(4, 1), "30 80 00 00", {"Start:"}},
    {"CcbsInterrogateOnlyPartyNumber", Ccbs(4, 1), Tlv("30", Unknown5),
     {"Start:", "Party number of A:", "Unknown party num.: 5"}},
    {"CcbsInterrogateResultWithoutDetails", Ccbs(4, 2), Tlv("30", "0A 01 00"), {"Start:", "Recall mode: Global recall"}},
    {"CcbsInterrogateResultEmptyDetails", Ccbs(4, 2), Tlv("30", "0A 01 00 30 00"),
     {"Start:", "Recall mode: Global recall", "Call details:"}},
    {"CcbsInterrogateResultThreeCallInformations", Ccbs(4, 2),
     Tlv("30", "0A 01 00 " + Tlv("30", Tlv("30", AddressOfB + " 40 00 02 01 01") +
                                          Tlv("30", AddressOfB + " 40 00 02 01 02 04 01 41") +
                                          Tlv("30", AddressOfB + " 40 00 02 01 03"))),
     {"Start:", "Recall mode: Global recall", "Call details:", "Call information:", "Address of B:",
      "Party number:", "Unknown party num.: 5", "Q931 info element:", "CCBS reference: 1", "Call information:",
      "Address of B:", "Party number:", "Unknown party num.: 5", "Q931 info element:", "CCBS reference: 2",
      "Subaddress of A:", "NSAP subaddress.: A", "Call information:", "Address of B:", "Party number:",
      "Unknown party num.: 5", "Q931 info element:", "CCBS reference: 3"}},
    {"CallDetailsElementNotASequence", Ccbs(4, 2), Tlv("30", "0A 01 00 " + Tlv("30", "02 01 01")),
     {"Start:", "Recall mode: Global recall", "Call details:"}, "Unexpected Tag\n"},
    {"CallInformationEndingAfterItsQ931Element", Ccbs(4, 2),
     Tlv("30", "0A 01 00 " + Tlv("30", Tlv("30", AddressOfB + " 40 00"))),
     {"Start:", "Recall mode: Global recall", "Call details:", "Call information:", "Address of B:",
      "Party number:", "Unknown party num.: 5", "Q931 info element:"},
     SILENT},
    {"CcbsErase", Ccbs(5, 1), Tlv("30", "0A 01 00 02 01 05 " + AddressOfB + " 40 00 0A 01 01"),
     {"Start:", "Recall mode: Global recall", "CCBS reference: 5", "Address of B:", "Party number:",
      "Unknown party num.: 5", "Q931info element:", "Erase reason: T CCBS2 Timeout"}},
    {"EraseReasonWithoutName", Ccbs(5, 1), Tlv("30", "0A 01 00 02 01 05 " + AddressOfB + " 40 00 0A 01 04"),
     {"Start:", "Recall mode: Global recall", "CCBS reference: 5", "Address of B:", "Party number:",
      "Unknown party num.: 5", "Q931info element:", "Erase reason: 4"}},
    {"CcbsRemoteUserFreeIndefinite", Ccbs(6, 1), Indefinite("30", "0A 01 01 02 01 05 " + AddressOfB + " 40 00"),
     {"Start:", "Recall mode: Specified recall", "CCBS reference: 5", "Address of B:", "Party number:",
      "Unknown party num.: 5", "Q931 info element:"}},
    {"CcbsCall", Ccbs(7, 1), "02 01 06", {"Start:", "CCBS reference: 6"}},
    {"CcbsStatusRequest", Ccbs(8, 1), Tlv("30", "0A 01 00 02 01 05 40 00"),
     {"Start:", "Recall mode: Global recall", "CCBS Reference: 5", "Q931 info element:"}},
    {"CcbsStatusRequestWithAFourthElement", Ccbs(8, 1), Tlv("30", "0A 01 00 02 01 05 40 00 02 01 01"),
     {"Start:", "Recall mode: Global recall", "CCBS Reference: 5", "Q931 info element:"}, SILENT},
    {"CcbsStatusRequestEndOfContentsSecondOctet", Ccbs(8, 1), "30 80 0A 01 00 02 01 05 40 00 00 01",
     {"Start:", "Recall mode: Global recall", "CCBS Reference: 5", "Q931 info element:"},
     "ERROR - second octet of EOC not zero\n"},
    {"CcbsStatusResultFree", Ccbs(8, 2), "01 01 FF", {"Start:", "Result: Free"}},
    {"CcbsStatusResultBusy", Ccbs(8, 2), "01 01 00", {"Start:", "Result: Busy"}},
    {"CcbsFree", Ccbs(9, 1), Tlv("30", "0A 01 00 02 01 05 " + AddressOfB + " " + Tlv("40", Ch)),
     {"Start:", "Recall mode: Global recall", "CCBS reference0: 5", "Address of B:", "Party number:",
      "Unknown party num.: 5", "Q931 info element:", "Information element: Bearer capability",
      "  IE Length: 3 octet(s)", "  Extension bit: Not continued", "  Coding standard: CCITT",
      "  Inf.transfer cap.: Speech", "  Extension bit: Not continued", "  Transfer mode: Circuit mode",
      "  Info.transf.rate: 64 kbit/s", "  Extension bit: Not continued", "  Layer 1 ident:",
      "  User info.layer 1: Recommend. G.711 A-law"}},
    {"EraseCallLinkageId", Ccbs(10, 1), "02 01 0B", {"Start:", "Call linkage ID: 11"}},
    {"CcbsStopAlerting", Ccbs(11, 1), "02 01 0C", {"Start:", "CCBS reference: 12"}},
    {"CcbsEraseHasNoResultRow", Ccbs(5, 2), "02 01 01", {"Start:"}, "ERROR - ANY Decode routine is NULL\n"},
};

// --- Q.931 information elements inside arguments (via CCBS Status request) ---
TypeCase Q931Case(const char* name, const std::string& octets, Lines lines) {
  // These four lines come from the status request around the elements and are the same in every
  // case, so the table lists just what the elements themselves add.
  Lines all{"Start:", "Recall mode: Global recall", "CCBS Reference: 5", "Q931 info element:"};
  // Appended after the fixed lines, since the Q.931 element comes last in the argument and its
  // contents are shown below its label.
  all.insert(all.end(), lines.begin(), lines.end());
  // With the octets 18 01 89 the value becomes 30 0B 0A 01 00 02 01 05 40 03 18 01 89. No error
  // text is passed, so each case built here must decode.
  return {name, Ccbs(8, 1), Tlv("30", "0A 01 00 02 01 05 " + Tlv("40", octets)), all};
}

// Q.931 elements follow one another by their own lengths: after 04 03 and three octets the next
// identifier is 7D. An octet with its top bit clear, like 21 in the rate case, shows "Continued",
// and the following 8D belongs to the same group; its low five bits are 13, shown as Reserved.
// Octets left over within an element's length appear as "Unknown". An element that claims more
// than the string holds, 18 05 with one octet left, shows that octet and still decodes, in
// contrast to a BER value cut short.
const std::vector<TypeCase> Q931Cases{
    Q931Case("TwoElementsEachWithItsHeaderLines", Ch + " 7D 02 91 81",
             {"Information element: Bearer capability", "  IE Length: 3 octet(s)", "  Extension bit: Not continued",
              "  Coding standard: CCITT", "  Inf.transfer cap.: Speech", "  Extension bit: Not continued",
              "  Transfer mode: Circuit mode", "  Info.transf.rate: 64 kbit/s", "  Extension bit: Not continued",
              "  Layer 1 ident:", "  User info.layer 1: Recommend. G.711 A-law",
              "Information element: High layer capability", "  IE Length: 2 octet(s)",
              "  Extension bit: Not continued", "  Coding standard: CCITT", "  Interpretation: First hlc id used",
              "  Present. method: High layer prot. profile", "  Extension bit: Not continued",
              "  HLC Identific.: Telephony"}),
    Q931Case("UnknownElementAsHex", "18 01 89", {"Information element: Unknown", "  IE Length: 1 octet(s)", ": 89"}),
    Q931Case("UserRate38kShowsReserved", "04 04 88 90 21 8D",
             {"Information element: Bearer capability", "  IE Length: 4 octet(s)", "  Extension bit: Not continued",
              "  Coding standard: CCITT", "  Inf.transfer cap.: Unrestricted digital info",
              "  Extension bit: Not continued", "  Transfer mode: Circuit mode", "  Info.transf.rate: 64 kbit/s",
              "  Extension bit: Continued", "  Layer 1 ident:", "  User info.layer 1: CCITT rate adapt.V110/X30",
              "  Extension bit: Not continued", "  Synchr./asynchr.: Synchronous",
              "  Negotation: In-band negot. Not poss", "  User rate: Reserved"}),
    Q931Case("RestAfterTheLastOctetAsUnknownLines", "7D 04 91 81 AA BB",
             {"Information element: High layer capability", "  IE Length: 4 octet(s)",
              "  Extension bit: Not continued", "  Coding standard: CCITT", "  Interpretation: First hlc id used",
              "  Present. method: High layer prot. profile", "  Extension bit: Not continued",
              "  HLC Identific.: Telephony", "  Unknown: AA BB"}),
    Q931Case("ElementRunningPastTheStringShowsWhatIsThere", "18 05 89",
             {"Information element: Unknown", "  IE Length: 5 octet(s)", ": 89"}),
};

// --- Diversion ---
const std::string ServedNull = "05 00";
// Basic services are tried on both sides of the last name: 26 hex is 38, Telephony 7kHz, and 27
// hex is 39, shown as a number. The last diverting reason 6 lies just past the names in the same
// way. A missing optional element is no error, but call rerouting without its last rerouting
// number is. The served user may be NULL, yet 05 01 00 is refused because a NULL has no contents.
// The cases for 111 and 117 contrast two kinds of set: a wrong member fails before its label in
// the first and after its label in the second.
const std::vector<TypeCase> DiversionCases{
    {"InterrogationWithoutBasicServiceNullServedUser", Local(11), Tlv("30", "0A 01 01 " + ServedNull),
     {"Start:", "Procedure: CFB", "Served user num.:", "Activ. divertion:"}},
    {"InterrogationWithBasicServiceAndNumber", Local(11), Tlv("30", "0A 01 00 0A 01 26 " + Unknown5),
     {"Start:", "Procedure: CFU", "Basic service: Telephony 7kHz", "Served user num.:", "Individual number:",
      "Unknown party num.: 5"}},
    {"BasicServiceWithoutName", Local(11), Tlv("30", "0A 01 00 0A 01 05 " + ServedNull),
     {"Start:", "Procedure: CFU", "Basic service: 5", "Served user num.:", "Activ. divertion:"}},
    {"BasicService39", Local(11), Tlv("30", "0A 01 00 0A 01 27 " + ServedNull),
     {"Start:", "Procedure: CFU", "Basic service: 39", "Served user num.:", "Activ. divertion:"}},
    {"ServedUserNullWithContents", Local(11), Tlv("30", "0A 01 00 05 01 00"),
     {"Start:", "Procedure: CFU", "Served user num.:", "Activ. divertion:"},
     "BDecAsnNullContent: ERROR - NULL type's len must be 0\n"},
    {"ServedUserOfAnotherTag", Local(8), Tlv("30", "0A 01 00 0A 01 01 02 01 01"),
     {"Start:", "Procedure: CFU", "Basic service: Speech"}, SILENT},
    {"ActivationDiversion", Local(7), Tlv("30", "0A 01 02 0A 01 00 " + Tlv("30", Unknown5) + " " + ServedNull),
     {"Start:", "Procedure: CFNR", "Basic service: All services", "Forwarded to add.:", "Party number:",
      "Unknown party num.: 5", "Served user number:", "Activ. divertion:"}},
    {"AddressOfANumberingPlanWithoutAlternative", Local(7),
     Tlv("30", "0A 01 02 0A 01 00 " + Tlv("30", "81 01 35") + " " + ServedNull),
     {"Start:", "Procedure: CFNR", "Basic service: All services", "Forwarded to add.:"}, SILENT},
    {"DeactivationStatusNotification", Local(10), Tlv("30", "0A 01 00 0A 01 01 " + ServedNull),
     {"Start:", "Procedure: CFU", "Basic service: Speech", "Served user num.:", "Activ. divertion:"}},
    {"InterrogationResultEmptySet", Local(111), "31 00", {"Start:", "Int. result list:"}},
    {"InterrogationResultOneResult", Local(111),
     Tlv("31", Tlv("30", ServedNull + " 0A 01 01 0A 01 00 " + Tlv("30", Unknown5))),
     {"Start:", "Int. result list:", "Int. result:", "Served user num.:", "Activ. divertion:",
      "Basic service: Speech", "Procedure: CFU", "Forwarded to addr.:", "Party number:", "Unknown party num.: 5"}},
    {"InterrogationResultElementNotASequence", Local(111), Tlv("31", "02 01 01"), {"Start:", "Int. result list:"},
     "Unexpected Tag\n"},
    {"ServedUserNumbersEmptySet", Local(117), "31 00", {"Start:"}},
    {"ServedUserNumbersThree", Local(117), Tlv("31", Unknown5 + " " + Public1234 + " " + Tlv("88", "36")),
     {"Start:", "Party number:", "Unknown party num.: 5", "Party number:", "Public party num.:",
      "Publ. type of num.: International number", "Publ. number digits: 1234", "Party number:",
      "Nation. stand. num.: 6"}},
    {"ServedUserNumbersPartyNumberRefusesTheTag", Local(117), Tlv("31", "02 01 01"), {"Start:", "Party number:"},
     "ERROR - unexpected tag in CHOICE\n"},
    {"ServedUserNumbersIndefinite", Local(117), Indefinite("31", Unknown5), {"Start:", "Party number:", "Unknown party num.: 5"}},
    {"DiversionInformationFull", Local(12),
     Tlv("30", "0A 01 05 0A 01 01 04 01 41 " + Tlv("A0", Tlv("A0", Unknown5 + " 0A 01 03")) + " " +
                   Tlv("A1", "81 00") + " " + Tlv("A2", "82 00") + " " + Tlv("A3", "0A 01 06") + " " +
                   Tlv("40", "18 01 89")),
     {"Start:", "Diversion reason: CD Immediate", "Basic service: Speech", "Served user subadd.:",
      "NSAP subaddress.: A", "Calling address:", "Pres. allow. adr.:", "Party number:", "Unknown party num.: 5",
      "Screening indicator: Network provided", "Orig. called number:", ": Pres. restricted", "Last divering num.:",
      ": Num. not aviable", "Last divert. reason: 6", "User info:", "Information element: Unknown",
      "  IE Length: 1 octet(s)", ": 89"}},
    {"LastDivertingReasonCarryingAnInteger", Local(12), Tlv("30", "0A 01 05 0A 01 01 " + Tlv("A3", "02 01 06")),
     {"Start:", "Diversion reason: CD Immediate", "Basic service: Speech", "Last divert. reason:"},
     "Unexpected Tag\n"},
    {"CallingAddressRestricted", Local(12), Tlv("30", "0A 01 00 0A 01 01 " + Tlv("A0", "81 00")),
     {"Start:", "Diversion reason: Unknown", "Basic service: Speech", "Calling address:", "Pres. restricted:"}},
    {"CallDeflection", Local(13), Tlv("30", Tlv("30", Unknown5) + " 01 01 00"),
     {"Start:", "Deflection addr.:", "Party number:", "Unknown party num.: 5", "Pres. allowed: False"}},
    {"CallReroutingWithoutOptionalElements", Local(14),
     Tlv("30", "0A 01 01 " + Tlv("30", Unknown5) + " 02 01 01 40 00 " + Tlv("A1", "82 00")),
     {"Start:", "Rerouting reason: CFU", "Called address:", "Party number:", "Unknown party num.: 5",
      "Rerouting counter: 1", "Q931 info element:", "Last rerouting num.:", ": Num. not aviable"}},
    {"CallReroutingFull", Local(14),
     Tlv("30", "0A 01 01 " + Tlv("30", Unknown5) + " 02 01 01 40 00 " + Tlv("A1", "82 00") + " " +
                   Tlv("A2", "0A 01 02") + " " + Tlv("A3", "04 01 42")),
     {"Start:", "Rerouting reason: CFU", "Called address:", "Party number:", "Unknown party num.: 5",
      "Rerouting counter: 1", "Q931 info element:", "Last rerouting num.:", ": Num. not aviable",
      "Subscript. option: Not. with div. to num.", "Call. party subaddr:", "NSAP subaddress.: B"}},
    {"CallReroutingWithoutLastReroutingNumber", Local(14),
     Tlv("30", "0A 01 01 " + Tlv("30", Unknown5) + " 02 01 01 40 00"),
     {"Start:", "Rerouting reason: CFU", "Called address:", "Party number:", "Unknown party num.: 5",
      "Rerouting counter: 1", "Q931 info element:"},
     "BDecTag: ERROR - decoded past the end of data\n"},
    {"DivertingLegInformation1", Local(18), Tlv("30", "0A 01 04 0A 01 00 81 00"),
     {"Start:", "Diversion reason: CD alerting", "Subscription reason: No notification", "Diverted to number:",
      ": Pres. restricted"}},
    {"DivertingLegInformation2", Local(15),
     Tlv("30", "02 01 02 0A 01 02 " + Tlv("A1", Tlv("A0", Unknown5)) + " " + Tlv("A2", "81 00")),
     {"Start:", "Diversion counter: 2", "Diversion reason: CFB", "Diverting number:", "Pres. num. allowed:",
      "Unknown party num.: 5", "Orig. called num.:", ": Pres. restricted"}},
    {"DivertingLegInformation3False", Local(19), "01 01 00", {"Start:", "Pres. allowed ind.: False"}},
    {"ServedUserNumbersHasNoArgumentRow", Local(17), "02 01 01", {"Start:"}, "ERROR - ANY Decode routine is NULL\n"},
};

// --- Error values ---
const std::vector<TypeCase> ErrorCases{
    {"LocalErrorByName", Local(207), "02 01 0C", {"Start: Invalid diverted to num."}},
    {"LocalErrorEnumerated", Local(211), "0A 01 30", {"Start: Request already accepted"}},
    {"LocalErrorWithoutName", Local(203), "02 01 01", {"Start: 1"}},
    {"GlobalErrorByName", Local(240), "06 06 04 00 82 71 01 15", {"Start: Link Id n. assign. by net"}},
    {"GlobalErrorWithoutName", Local(240), "06 06 04 00 82 71 01 14", {"Start: 04 00 82 71 01 14 "}},
    {"ErrorOfAnotherTag", Local(246), "04 01 00", {"Start:"}, "ERROR - unexpected tag in CHOICE\n"},
    {"ErrorIntegerTooBig", Local(205), "02 05 01 02 03 04 05", {"Start:"},
     "BDecAsnIntContent: ERROR - integer to big to decode.\n"},
};

// --- Advice of charge ---
const std::string Eur150 = Tlv("A1", Tlv("81", "45 55 52") + " " + Tlv("A2", "81 02 00 96 82 01 01"));
// The worked example carries 00 96, which is 150, with multiplier 1, one hundredth, so 1.50 EUR.
// The leading 00 matters, since 96 alone would read as -106. "Free of charge" as 81 00 may stand
// at the top for key 33, but for key 35 only inside the sequence. Billing Id 5 has a name for 35
// and is shown as a number for 33. A currency text of thirty characters is split after 25, with
// the rest on a line of its own. In the error case 1A is 26, found in the local error names.
const std::vector<TypeCase> AocCases{
    {"AocdCurrencyWorkedExample", Local(33),
     "30 16 A1 0E 81 03 45 55 52 A2 07 81 02 00 96 82 01 01 82 01 00 83 01 00",
     {"Start:", "AOC-D curr. info:", "Specific currency:", "Recorded currency:", "Recorded currency: EUR",
      "Recorded amount:", "Currency amount: 150", "Multiplier: One hundredth", "Type of charg. info: Subtotal",
      "Billing Id: Normal charging"}},
    {"AocsCurrencyWorkedExample", Local(31), "31 15 30 13 0A 01 00 A2 0E 81 03 45 55 52 A2 07 81 02 00 96 82 01 01",
     {"Start:", "AOC-S curr. i. list:", "AOC-S curr. info:", "Charged item: Basic communication",
      "Specific currency:", "Flat rate currency:", "Flat rate currency: EUR", "Flat rate amount:",
      "Currency amount: 150", "Multiplier: One hundredth"}},
    {"AocsCurrencyListUnderTheSequenceTag", Local(31), "30 15 30 13 0A 01 00 A2 0E 81 03 45 55 52 A2 07 81 02 00 96 82 01 01",
     {"Start:"}, "ERROR - unexpected tag in CHOICE\n"},
    {"AocsCurrencyTwoElements", Local(31),
     Tlv("31", Tlv("30", "0A 01 01 84 00") + " " + Tlv("30", "0A 01 02 02 01 03")),
     {"Start:", "AOC-S curr. i. list:", "AOC-S curr. info:", "Charged item: Call attempt", ": Free of charge",
      "AOC-S curr. info:", "Charged item: Call setup", "Special charging co: 3"}},
    {"AocsDurationCurrencyWithoutGranularity", Local(31),
     Tlv("31", Tlv("30", "0A 01 00 " + Tlv("A1", Tlv("81", "45 55 52") + " " + Tlv("A2", "81 01 05 82 01 03") +
                                                 " 83 01 01 " + Tlv("A4", "81 01 3C 82 01 02")))),
     {"Start:", "AOC-S curr. i. list:", "AOC-S curr. info:", "Charged item: Basic communication",
      "Specific currency:", "Duration currency:", "Duration currency: EUR", "Duration amount:",
      "Currency amount: 5", "Multiplier: One", "Dur. charg. type: Step function", "Duration time:",
      "Length of time: 60", "Scale: One second"}},
    {"AocsDurationCurrencyWithGranularity", Local(31),
     Tlv("31", Tlv("30", "0A 01 00 " + Tlv("A1", Tlv("81", "45 55 52") + " " + Tlv("A2", "81 01 05 82 01 03") +
                                                 " 83 01 01 " + Tlv("A4", "81 01 3C 82 01 02") + " " +
                                                 Tlv("A5", "81 01 01 82 01 04")))),
     {"Start:", "AOC-S curr. i. list:", "AOC-S curr. info:", "Charged item: Basic communication",
      "Specific currency:", "Duration currency:", "Duration currency: EUR", "Duration amount:",
      "Currency amount: 5", "Multiplier: One", "Dur. charg. type: Step function", "Duration time:",
      "Length of time: 60", "Scale: One second", "Dur. granularity:", "Length of time: 1", "Scale: One minute"}},
    {"AocsVolumeRateCurrencyOfThirtyCharacters", Local(31),
     Tlv("31", Tlv("30", "0A 01 00 " + Tlv("A3", Tlv("81", "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F "
                                                          "50 51 52 53 54 55 56 57 58 59 5A 31 32 33 34") +
                                                 " " + Tlv("A2", "81 01 01 82 01 09") + " 83 01 02"))),
     {"Start:", "AOC-S curr. i. list:", "AOC-S curr. info:", "Charged item: Basic communication",
      "Specific currency:", "Vol. rate currency:", "Vol. rate currency: ABCDEFGHIJKLMNOPQRSTUVWXY", " : Z1234",
      "Vol. rate amount:", "Currency amount: 1", "Multiplier: 9", "Vol. r. vol. unit: Message"}},
    {"ChargingRequestArgument", Local(30), "0A 01 02", {"Start:", "Charging case: Charg. at the end of call"}},
    {"ChargingRequestResultFollows", Local(130), "05 00", {"Start:", ": Charging info follows"}},
    {"ChargingRequestResultSpecialArray", Local(130), "02 01 04", {"Start:", "AOC-S sp. arr. info: 4"}},
    {"ChargingRequestError", Local(230), "0A 01 1A", {"Start:", "Errmsg:: No charging info aviable"}},
    {"AocsSpecialArray", Local(32), "02 01 07", {"Start:", "Spec. array info: 7"}},
    {"AocsSpecialArrayNotAvailable", Local(32), "05 00", {"Start:", ": Charge not aviable"}},
    {"AocdCurrencyFreeOfChargeAtTheTop", Local(33), "81 00", {"Start:", "AOC-D curr. info:", ": Free of charge"}},
    {"AoceCurrencyFreeOfChargeAtTheTopIsRefused", Local(35), "81 00", {"Start:"}, "ERROR - unexpected tag in CHOICE\n"},
    {"AoceCurrencyFreeOfChargeInTheSequence", Local(35), Tlv("30", "81 00"),
     {"Start:", "AOC-E curr. info:", ": Free of charge"}},
    {"AocdCurrencyWithoutTypeOfChargingInfoAtTheEnd", Local(33), Tlv("30", Eur150),
     {"Start:", "AOC-D curr. info:", "Specific currency:", "Recorded currency:", "Recorded currency: EUR",
      "Recorded amount:", "Currency amount: 150", "Multiplier: One hundredth"},
     "BDecTag: ERROR - decoded past the end of data\n"},
    {"AocdBillingIdFiveShowsItsNumber", Local(33), Tlv("30", Eur150 + " 82 01 01 83 01 05"),
     {"Start:", "AOC-D curr. info:", "Specific currency:", "Recorded currency:", "Recorded currency: EUR",
      "Recorded amount:", "Currency amount: 150", "Multiplier: One hundredth", "Type of charg. info: Total",
      "Billing Id: 5"}},
    {"AoceBillingIdFiveHasItsName", Local(35), Tlv("30", Tlv("30", Eur150 + " 82 01 05")),
     {"Start:", "AOC-E curr. info:", "Specific currency:", "Recorded currency:", "Recorded currency: EUR",
      "Recorded amount:", "Currency amount: 150", "Multiplier: One hundredth",
      "Billing Id: Call forewarding no reply"}},
    {"AocdChargingUnitsRecordedUnitNotAvailable", Local(34),
     Tlv("30", Tlv("A1", Tlv("30", "05 00 02 01 01")) + " 82 01 00"),
     {"Start:", "AOC-D ch. unit info:", "Spec. charg. units:", "Recorded units list:", "Recorded units:",
      ": Rec. units not aviable", "Rec. Type of unit: 1", "Type of charg. info: Subtotal"}},
    {"AocdChargingUnitsEmptyList", Local(34), Tlv("30", "A1 00 82 01 00"),
     {"Start:", "AOC-D ch. unit info:", "Spec. charg. units:", "Recorded units list:",
      "Type of charg. info: Subtotal"}},
    {"AoceChargingUnitsWithoutAssociation", Local(36), Tlv("30", Tlv("30", Tlv("A1", Tlv("30", "02 01 0A")))),
     {"Start:", "AOC-E ch. unit inf.:", "Spec. charg. units:", "Recorded units list:", "Recorded units:",
      "Rec. numb. of units: 10"}},
    {"AoceChargingUnitsWithChargeIdentifier", Local(36),
     Tlv("30", Tlv("30", Tlv("A1", Tlv("30", "02 01 0A"))) + " 02 01 07"),
     {"Start:", "AOC-E ch. unit inf.:", "Spec. charg. units:", "Recorded units list:", "Recorded units:",
      "Rec. numb. of units: 10", "Charging assoc.:", "Charge identifier: 7"}},
    {"AoceChargingUnitsIndefiniteWithChargeNumber", Local(36),
     Indefinite("30", Indefinite("30", Indefinite("A1", Indefinite("30", "02 01 0A"))) + " " +
                          Indefinite("A0", Unknown5)),
     {"Start:", "AOC-E ch. unit inf.:", "Spec. charg. units:", "Recorded units list:", "Recorded units:",
      "Rec. numb. of units: 10", "Charging assoc.:", "Charge number:", "Unknown party num.: 5"}},
    {"ConstructedCurrencyText", Local(33),
     Tlv("30", Tlv("A1", Tlv("A1", "04 01 45 04 02 55 52") + " " + Tlv("A2", "81 01 01 82 01 03")) + " 82 01 01"),
     {"Start:", "AOC-D curr. info:", "Specific currency:", "Recorded currency:", "Recorded currency: EUR",
      "Recorded amount:", "Currency amount: 1", "Multiplier: One", "Type of charg. info: Total"}},
    {"AocsCurrencyListElementNotASequence", Local(31), Tlv("31", "02 01 01"), {"Start:", "AOC-S curr. i. list:"},
     "Unexpected Tag\n"},
    {"AocsCurrencyListEndOfContentsUnderADefiniteLength", Local(31), "31 02 00 00", {"Start:", "AOC-S curr. i. list:"},
     "Unexpected Tag\n"},
    {"McidRequestHasNoArgumentRow", Local(3), "05 00", {"Start:"}, "ERROR - ANY Decode routine is NULL\n"},
};

// --- Conference ---
const std::vector<TypeCase> ConferenceCases{
    {"BeginConferenceSize", Local(40), "02 01 03", {"Start:", "Conference size: 3"}},
    {"BeginConferenceResultBoth", Local(140), "30 06 02 01 05 02 01 01",
     {"Start:", "Conference Id: 5", "Party Id: 1"}},
    {"BeginConferenceResultConferenceOnly", Local(140), "30 03 02 01 05", {"Start:", "Conference Id: 5"}},
    {"BeginConferenceResultIndefiniteConferenceOnly", Local(140), "30 80 02 01 05 00 00",
     {"Start:", "Conference Id: 5"}},
    {"BeginConferenceResultIndefiniteBoth", Local(140), "30 80 02 01 05 02 01 02 00 00",
     {"Start:", "Conference Id: 5", "Party Id: 2"}},
    {"BeginConferenceResultFurtherElement", Local(140), "30 09 02 01 05 02 01 01 02 01 07",
     {"Start:", "Conference Id: 5", "Party Id: 1"}, SILENT},
    {"AddConference", Local(41), "02 01 02", {"Start:", "Conference Id: 2"}},
    {"AddConferenceResult", Local(141), "02 01 09", {"Start:", "Party Id: 9"}},
    {"SplitConferenceWithoutPartyId", Local(42), "30 03 02 01 05", {"Start:", "Conference Id: 5"},
     "BDecTag: ERROR - decoded past the end of data\n"},
    {"SplitConference", Local(42), "30 06 02 01 05 02 01 06", {"Start:", "Conference Id: 5", "Party Id: 6"}},
    {"DropConferenceEnumeratedRefused", Local(43), "0A 01 01", {"Start:"}, "ERROR - unexpected tag in CHOICE\n"},
    {"IsolateConference", Local(44), "02 01 04", {"Start:", "Party Id: 4"}},
    {"ReattachConference", Local(45), "02 01 04", {"Start:", "Party Id: 4"}},
    {"PartyDisconnectMinusOne", Local(46), "02 01 FF", {"Start:", "Party Id: -1"}},
    {"PartyDisconnectTwoOctets", Local(46), "02 02 01 00", {"Start:", "Party Id: 256"}},
    {"SplitConferenceHasNoResultRow", Local(142), "02 01 01", {"Start:"}, "ERROR - ANY Decode routine is NULL\n"},
};

// Replaces googletest's running index by the case's name, giving names such as
// Ect/OperationTypes.AddTheirLinesAndFailAsSpecified/EctLoopTestResult. Cases can then be picked
// by a filter, and their names do not shift when a row is inserted.
std::string CaseName(const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; }

// Each table needs an instantiation of its own, as its cases would compile but never run without
// one. The prefixes must differ, because they keep the names of the groups apart.
INSTANTIATE_TEST_SUITE_P(Ect, OperationTypes, ::testing::ValuesIn(EctCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Ccbs, OperationTypes, ::testing::ValuesIn(CcbsCases), CaseName);
// A separate group although its cases use the key of the CCBS status request: what they test is
// the Q.931 decoding inside it.
INSTANTIATE_TEST_SUITE_P(Q931Elements, OperationTypes, ::testing::ValuesIn(Q931Cases), CaseName);
INSTANTIATE_TEST_SUITE_P(Diversion, OperationTypes, ::testing::ValuesIn(DiversionCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Errors, OperationTypes, ::testing::ValuesIn(ErrorCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Aoc, OperationTypes, ::testing::ValuesIn(AocCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Conference, OperationTypes, ::testing::ValuesIn(ConferenceCases), CaseName);

// The table compares hashes only, so every key must hash distinctly; and
// each is found again whatever splits its slot went through.
TEST(OperationRows, EveryKeyHashesDistinctlyAndIsFound) {
  // Registers for itself and does not rely on DecodeByKey, since a filter may run this test alone
  // or before the others.
  static const bool registered = (RegisterOperationTypes(), true);
  (void)registered;
  // A set keeps equal hashes once, so a collision leaves it smaller than the number of rows
  // counted beside it. Integer and object identifier keys have separate sets, because distinctness
  // is asked for within each kind.
  std::set<std::uint32_t> intHashes;
  std::set<std::uint32_t> oidHashes;
  std::size_t ints = 0;
  std::size_t oids = 0;
  // Takes every family that is keyed by object identifier, the global error rows included. A new
  // family has to be added here or in the integer loop below to be covered.
  for (const auto rows : {EctRows, CcbsRows, ErrorOidRows}) {
    for (const OidRow& row : rows) {
      // Hashes the seven octets of the key, with the arc as the last, so the argument, result and
      // error of one operation count as three different keys.
      oidHashes.insert(KeyHash(row.key));
      ++oids;
      AnyValue value;
      // Looks the key up after all rows have been registered, so an entry that was moved or hidden
      // by a later one would be noticed.
      AnyTypeByOid(value, row.key);
      // An ASSERT and not an EXPECT, because the next line reads through the pointer. If it fails,
      // the test ends here and the remaining rows are not tried.
      ASSERT_NE(value.entry, nullptr);
      // Compares addresses: the entry has to name the very type object of the row, and another
      // type with equal contents would not do.
      EXPECT_EQ(value.entry->type, row.type);
    }
  }
  // The same check for the families with integer keys. Arguments, results and errors lie in one
  // key space, for example 40, 140 and 240, so rows from different families could clash and are
  // counted together.
  for (const auto rows : {DiversionRows, ErrorIntRows, AocRows, ConferenceRows}) {
    for (const IntRow& row : rows) {
      // Integer keys have a hash function of their own, so a pass in the loop above says nothing
      // about them.
      intHashes.insert(IntKeyHash(row.key));
      ++ints;
      AnyValue value;
      AnyTypeByInt(value, row.key);
      // The key is added to the message, as the loop covers many rows and the failing one could
      // not be identified otherwise.
      ASSERT_NE(value.entry, nullptr) << row.key;
      EXPECT_EQ(value.entry->type, row.type) << row.key;
    }
  }
  // Also fails when the same key is listed twice, in one family or in two, since the second
  // insertion adds nothing while the counter still rises.
  EXPECT_EQ(oidHashes.size(), oids);
  EXPECT_EQ(intHashes.size(), ints);
}

// Pins down two properties of the registered keys that make the lookup test above a demanding one:
// a pair of keys that agree in the low octet of their hashes, and a hash with its top bit set. If
// the keys or the hash function change so that either is lost, this test tells the maintainer that
// those situations are no longer exercised.
TEST(OperationRows, EctExecuteAndLoopTestResultShareTheLowOctetOfTheirHashes) {
  // The keys are 04 00 82 71 01 01 01 and 04 00 82 71 01 06 02. The mask leaves the low eight
  // bits, so the two entries can be separated only by higher bits; the test above requires the
  // full hashes to differ.
  EXPECT_EQ(KeyHash(GlobalOperationKey(ECT_FAMILY, 1, ARGUMENT_ARC)) & 0xFF,
            KeyHash(GlobalOperationKey(ECT_FAMILY, 6, RESULT_ARC)) & 0xFF);
  // One such key is enough, so the results are joined with "or" over the rows of the ECT family
  // alone.
  bool topBit = false;
  // The mask selects bit 31. A hash with that bit would turn negative if it were held in a signed
  // 32-bit integer, so having one among the keys exercises that case in the lookup.
  for (const OidRow& row : EctRows) topBit = topBit || (KeyHash(row.key) & 0x80000000) != 0;
  EXPECT_TRUE(topBit) << "some registered key hashes with the top bit set";
}

}  // namespace
}  // namespace dchmon
