// An independent check of the facility decoders: the project's script
// encodes every argument, result and error type with pyasn1 in definite,
// indefinite and constructed-string forms into a capture of FACILITY
// messages; the tool decodes it at detail 1, our lines are read back into
// field values, and those must equal tshark's q932 and isdn_sup fields
// frame by frame, apart from the differences the decoders keep on purpose.
// The CCBS and ECT operations, which tshark leaves undecoded, are checked
// against the values the script decoded back with pyasn1.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "decoder_testsupport/tshark_crosscheck.h"
#include "decoder_testsupport/decoder_test_support.h"
#include "decoder_testsupport/facility_lines.h"
#include "facility/facility_decoder.h"
#include "facility/operation_names.h"
#include "suppserv/error_values.h"

namespace dchmon {
namespace {

using namespace testing;

// Checks the facility decoder against two independent readings of one generated corpus. The
// fixture has a script write the capture and its manifest, runs the decoder program over the
// capture and splits the printed lines into label and value pairs for each frame. One test turns
// those pairs into tshark field values and compares them with what tshark reports; another looks
// for the values pyasn1 decoded among the same pairs. The last test feeds cut and altered elements
// straight to DecodeFacility. The manifest rows and the decoded frames share one index, so their
// order and number must agree.
const std::vector<std::string> TsharkOptions{"-o", "q932.facility_encoding:Dissect facility as ETSI"};

// Names of enumerated values as the standards number them.
using ValueNumbers = std::map<std::string, int>;
// The keys in these tables are the printed text to the letter, abbreviations included. A name that
// is not found stays as text in OurFields and then cannot equal the number from tshark.
const ValueNumbers Procedures{{"CFU", 0}, {"CFB", 1}, {"CFNR", 2}};
const ValueNumbers BasicServices{{"All services", 0}, {"Speech", 1}, {"Unrestricted dig. info", 2},
                                 {"Audio 3k1Hz", 3},  {"Telephony 3k1Hz", 32}, {"Telephony 7kHz", 38}};
const ValueNumbers DiversionReasons{{"Unknown", 0}, {"CFU", 1}, {"CFB", 2}, {"CFNR", 3}, {"CD alerting", 4},
                                    {"CD Immediate", 5}};
const ValueNumbers SubscriptionOptions{{"No notification", 0}, {"Not. withou. div. to num.", 1},
                                       {"Not. with div. to num.", 2}};
const ValueNumbers PublicTypes{{"Unknown", 0}, {"International number", 1}, {"National number", 2},
                               {"Network spec. number", 3}, {"Subscriber number", 4}, {"Abbreviated number", 6}};
const ValueNumbers PrivateTypes{{"Unknown", 0}, {"Level 2 regional number", 1}, {"Level 1 regional number", 2},
                                {"PTN specific number", 3}, {"Local number", 4}, {"Abbreviated number", 6}};
const ValueNumbers Screenings{{"User provided no screened", 0}, {"User prov. verif.& passed", 1},
                              {"User prov. verif.& failed", 2}, {"Network provided", 3}};
const ValueNumbers ChargedItems{{"Basic communication", 0}, {"Call attempt", 1}, {"Call setup", 2}};
const ValueNumbers Multipliers{{"One thousandth", 0}, {"One hundredth", 1}, {"One thenth", 2}, {"One", 3}};
const ValueNumbers ChargingInfoTypes{{"Subtotal", 0}, {"Total", 1}};
const ValueNumbers BillingIds{{"Normal charging", 0}, {"Reverse charging", 1}, {"Credit card charging", 2},
                              {"Call forewarding no reply", 5}, {"Call transfer", 7}};
const ValueNumbers ChargingCases{{"Charg. info at call setup", 0}, {"Charging during call", 1},
                                 {"Charg. at the end of call", 2}};
const ValueNumbers RecallModes{{"Global recall", 0}, {"Specified recall", 1}};
const ValueNumbers EraseReasons{{"Normal Unspecified", 0}, {"T CCBS2 Timeout", 1}};
const ValueNumbers LoopResults{{"Insufficient information", 0}, {"No loop exists", 1}, {"Simultanous transfer", 2}};
const ValueNumbers CallStates{{"Alerting", 0}, {"Active", 1}};
// Two pairs of words share this table: Busy counts as 0 and Free as 1, so a printed Free matches a
// true value of the field named free.
const ValueNumbers Booleans{{"False", 0}, {"True", 1}, {"Busy", 0}, {"Free", 1}};

// A label of ours, the tshark field it shows, and how its value reads.
struct FieldRule {
  const char* label;
  const char* field;
  // Without a table the value is compared as it is printed.
  const ValueNumbers* names = nullptr;
  // Only under these local operations (none: any).
  std::set<int> operations = {};
};

// OurFields takes the first row that fits, so rows with the same label need operation sets that do
// not overlap. Billing Id under operation 34 goes to the aOCD field, and under 36 to the aOCE
// field. A row without operations placed ahead of them would take every such line.
const std::vector<FieldRule> Rules{
    {"Invoke Id", "q932.ros.present"},
    {"Procedure", "isdn-sup.procedure", &Procedures},
    {"Basic service", "isdn-sup.basicService", &BasicServices},
    {"Diversion reason", "isdn-sup.diversionReason", &DiversionReasons},
    {"Rerouting reason", "isdn-sup.rerouteingReason", &DiversionReasons},
    {"Last divert. reason", "isdn-sup.lastDivertingReason", &DiversionReasons},
    {"Subscript. option", "isdn-sup.subscriptionOption", &SubscriptionOptions},
    {"Subscription reason", "isdn-sup.subscriptionOption", &SubscriptionOptions},
    {"Diversion counter", "isdn-sup.diversionCounter"},
    {"Rerouting counter", "isdn-sup.rerouteingCounter"},
    {"Publ. type of num.", "isdn-sup.publicTypeOfNumber", &PublicTypes},
    {"Publ. number digits", "isdn-sup.publicNumberDigits"},
    {"Priv. type of numbe", "isdn-sup.privateTypeOfNumber", &PrivateTypes},
    {"Priv. number digits", "isdn-sup.privateNumberDigits"},
    {"Unknown party num.", "isdn-sup.unknownPartyNumber"},
    {"Screening indicator", "isdn-sup.screeningIndicator", &Screenings},
    {"Odd count ind.", "isdn-sup.oddCountIndicator", &Booleans},
    {"Pres. allowed", "isdn-sup.presentationAllowedDivertedToUser", &Booleans},
    {"Pres. allowed ind.", "isdn-sup.DivertingLegInformation3Arg", &Booleans},
    {"Charging case", "isdn-sup.ChargingRequestArg", &ChargingCases},
    {"AOC-S sp. arr. info", "isdn-sup.aOCSSpecialArrInfo"},
    {"Spec. array info", "isdn-sup.aOCSSpecialArrInfo"},
    {"Charged item", "isdn-sup.chargedItem", &ChargedItems},
    {"Flat rate currency", "isdn-sup.fRCurrency"},
    {"Recorded currency", "isdn-sup.rCurrency"},
    {"Currency amount", "isdn-sup.currencyAmount"},
    {"Multiplier", "isdn-sup.multiplier", &Multipliers},
    {"Type of charg. info", "isdn-sup.typeOfChargingInfo", &ChargingInfoTypes},
    {"Billing Id", "isdn-sup.aOCDBillingId", &BillingIds, {33, 34}},
    {"Billing Id", "isdn-sup.aOCEBillingId", &BillingIds, {35, 36}},
    {"Rec. numb. of units", "isdn-sup.recordedNumberOfUnits"},
    {"Charge identifier", "isdn-sup.chargeIdentifier"},
    {"Conference size", "isdn-sup.BeginCONFArg"},
    {"Conference Id", "isdn-sup.AddCONFArg", nullptr, {41}},
    {"Conference Id", "isdn-sup.conferenceId", nullptr, {40, 42}},
    {"Party Id", "isdn-sup.partyId", nullptr, {40, 42}},
    {"Party Id", "isdn-sup.AddCONFRes", nullptr, {41}},
    {"Party Id", "isdn-sup.DropCONFArg", nullptr, {43}},
    {"Party Id", "isdn-sup.IsolateCONFArg", nullptr, {44}},
    {"Party Id", "isdn-sup.ReattachCONFArg", nullptr, {45}},
    {"Party Id", "isdn-sup.PartyDISCArg", nullptr, {46}},
};

// These two have no row in Rules because AddOperation fills them from the component's line.
const std::vector<std::string> OperationFields{"q932.ros.local", "q932.ros.global"};

std::vector<std::string> ComparedFields() {
  std::vector<std::string> fields = OperationFields;
  for (const FieldRule& rule : Rules) {
    // Several labels can feed one field, as Subscript. option and Subscription reason do, and the
    // field must be listed only once.
    if (std::find(fields.begin(), fields.end(), rule.field) == fields.end()) fields.push_back(rule.field);
  }
  return fields;
}

// --- Our lines read back ---

struct OurLine {
  std::string label;
  std::string value;
};

// The facility lines of each frame: label and value of every line after
// the element's header lines.
std::vector<std::vector<OurLine>> OurFrames(const std::vector<std::string>& lines) {
  // A line starting with L and a number opens a new frame, even if no facility lines follow, which
  // keeps the index in step with the manifest.
  static const std::regex Header("^L[0-9]+ .*");
  std::vector<std::vector<OurLine>> frames;
  for (const std::string& line : lines) {
    if (std::regex_match(line, Header)) {
      frames.emplace_back();
      continue;
    }
    // Lines before the first header belong to no frame, and a line shorter than 35 characters has
    // no value column. The check also keeps back() and substr() below within bounds.
    if (frames.empty() || line.size() < 35) continue;
    // The label fills columns 13 to 31 and the value starts at column 35, after the colon and a
    // blank. A line of exactly 35 characters yields an empty value.
    frames.back().push_back({Trimmed(line.substr(13, 19)), Trimmed(line.substr(35))});
  }
  return frames;
}

// Needs at least six octets; the first two are taken to be the fixed start and are not looked at.
// Octets 82 67 at positions 2 and 3 give 2 * 128 + 103 = 359, so the result begins 0.4.0.359.
std::string Dotted(std::string_view octets) {
  // 0.4.0 and two arcs below 128, then the family above 127.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(octets[i]); };
  return "0.4.0." + std::to_string((at(2) & 0x7F) * 128 + at(3)) + "." + std::to_string(at(4)) + "." +
         std::to_string(at(5));
}

// The operation or error code a component line names, in tshark's fields;
// global tells a CCBS or ECT operation.
void AddOperation(const OurLine& line, FieldValues& values, int& localOperation, bool& global) {
  // The tables are tried in a fixed order, operations before errors, and the first equal name
  // wins. Only an operation changes localOperation or global; an error name leaves both as they
  // were.
  for (const ValueName& row : OperationNames) {
    if (line.value == row.name) {
      values["q932.ros.local"].push_back(std::to_string(row.value));
      localOperation = row.value;
      return;
    }
  }
  for (const OidName& row : OperationOidNames) {
    if (line.value == row.name) {
      values["q932.ros.global"].push_back(Dotted(row.octets));
      global = true;
      return;
    }
  }
  for (const ValueName& row : LocalErrorNames) {
    if (line.value == row.name) {
      values["q932.ros.local"].push_back(std::to_string(row.value));
      return;
    }
  }
  for (const OidName& row : GlobalErrorNames) {
    if (line.value == row.name) {
      values["q932.ros.global"].push_back(Dotted(row.octets));
      return;
    }
  }
  // Text found in no table is kept as a local code, so it takes part in the comparison instead of
  // vanishing.
  if (!line.value.empty()) values["q932.ros.local"].push_back(line.value);
}

// An invoke identifier as we show it: its octets in hex.
std::string InvokeIdNumber(const std::string& hex) {
  // The octets are read as one unsigned number, most significant first: "01 2C" becomes 1 * 256 +
  // 44 = 300.
  long value = 0;
  std::istringstream octets(hex);
  std::string octet;
  while (octets >> octet) value = value * 256 + std::stol(octet, nullptr, 16);
  return std::to_string(value);
}

// The CCBS and ECT arguments and results, which tshark does not decode,
// are left to the check against pyasn1.
FieldValues OurFields(const std::vector<OurLine>& lines) {
  FieldValues values;
  // No row lists -1, so rows tied to operations stay out of play until a component line has named
  // a local operation.
  int operation = -1;
  bool global = false;
  // The order of the lines matters: a component line sets the operation by which the lines after
  // it are matched.
  for (const OurLine& line : lines) {
    if (line.label == "Invoke" || line.label == "Return result" || line.label == "Return error") {
      AddOperation(line, values, operation, global);
      continue;
    }
    // Once a global operation is seen, only the invoke identifier still counts; the component line
    // itself was already handled above.
    if (line.value.empty() || (global && line.label != "Invoke Id")) continue;
    for (const FieldRule& rule : Rules) {
      if (line.label != rule.label) continue;
      if (!rule.operations.empty() && !rule.operations.contains(operation)) continue;
      std::string value = line.value;
      // The label is made a string because comparing two character pointers would compare
      // addresses, not text.
      if (rule.label == std::string("Invoke Id")) value = InvokeIdNumber(value);
      if (rule.names != nullptr && rule.names->contains(value)) value = std::to_string(rule.names->at(value));
      values[rule.field].push_back(value);
      break;
    }
  }
  return values;
}

// --- The corpus ---

struct CorpusFrame {
  std::string name;
  std::string form;
  std::string component;
  std::string pyasn1Fields;
};

// The first column is skipped and the next four are kept. Row i must describe frame i + 1 of the
// capture. A row with an empty last cell splits into four columns and is left out, which would
// shift all rows after it.
std::vector<CorpusFrame> ReadManifest(const std::string& path) {
  std::vector<CorpusFrame> frames;
  std::ifstream in(path);
  std::string row;
  while (std::getline(in, row)) {
    std::vector<std::string> columns;
    std::istringstream cells(row);
    std::string cell;
    while (std::getline(cells, cell, '\t')) columns.push_back(cell);
    if (columns.size() >= 5) frames.push_back({columns[1], columns[2], columns[3], columns[4]});
  }
  return frames;
}

constexpr char AocsUnderSet[] =
    "the AOC-S currency list is taken under the SET tag only; standard encoders use SEQUENCE, which ends the "
    "element in its error lines";
constexpr char SignedConference[] = "conference INTEGERs show signed: 255 is -1";
constexpr char LinkIdOnTheLine[] =
    "the link identifier of an ECT argument or result is written on the component's line over the operation";

std::vector<ExpectedDifference> KeptDifferences(const std::vector<CorpusFrame>& corpus) {
  std::vector<ExpectedDifference> kept;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    // Frames are numbered from 1 while the corpus is indexed from 0, so corpus[0] is frame 1.
    const int frame = static_cast<int>(i) + 1;
    const std::string& name = corpus[i].name;
    if (name == "AocsCurrencyList" || name == "ChargingRequestResCurrencyList") {
      for (const char* field : {"isdn-sup.chargedItem", "isdn-sup.fRCurrency", "isdn-sup.currencyAmount",
                                "isdn-sup.multiplier"}) {
        kept.push_back({frame, field, AocsUnderSet});
      }
    }
    if (name == "PartyDisconnect") kept.push_back({frame, "isdn-sup.PartyDISCArg", SignedConference});
    // With the link identifier in place of the operation's name, AddOperation finds no table row
    // and files the value under the local field, leaving the global one empty. Both fields
    // therefore have to be excused.
    if (name == "EctExecute" || name == "EctLinkIdRequestRes" || name == "EctLoopTest") {
      kept.push_back({frame, "q932.ros.local", LinkIdOnTheLine});
      kept.push_back({frame, "q932.ros.global", LinkIdOnTheLine});
    }
  }
  return kept;
}

// SetUp runs before each test and builds the corpus anew in that test's own directory. Afterwards
// corpus[i] and ours[i] describe the same frame, and the tests rely on this without checking
// again.
class FacilityCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip covers all three tests, including those that never call tshark themselves.
    if (!testsupport::TsharkAvailable() || !testsupport::OnPath("dumpasn1")) {
      GTEST_SKIP() << "tshark and dumpasn1 (scripts/setup.sh) are needed";
    }
    const testsupport::ProgramRun made = testsupport::RunProgram(
        {"/usr/bin/python3", FACILITY_CORPUS_SCRIPT, dir.Path()}, testsupport::StandardError::InOutput);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    corpus = ReadManifest(dir.File("manifest.tsv"));
    // A floor on the size keeps the loops below from passing on a nearly empty corpus.
    ASSERT_GT(corpus.size(), 150u);
    ours = OurFrames(SplitLines(
        testsupport::RunProgram({DCHMON_DECODE_TOOL, "--layer3=complete", dir.File("corpus.pcapng")}).output));
    ASSERT_EQ(ours.size(), corpus.size());
  }

  testsupport::TempDir dir;
  std::vector<CorpusFrame> corpus;
  std::vector<std::vector<OurLine>> ours;
};

TEST_F(FacilityCrossCheck, FieldsAgreeWithTshark) {
  const std::vector<std::string> fields = ComparedFields();
  // These fields hold digit strings, currency names and dotted identifiers rather than plain
  // numbers.
  std::set<std::string> raw{"isdn-sup.publicNumberDigits", "isdn-sup.privateNumberDigits",
                            "isdn-sup.unknownPartyNumber", "isdn-sup.fRCurrency", "isdn-sup.rCurrency",
                            "q932.ros.global"};
  const std::vector<FieldValues> theirs = TsharkFields(dir.File("corpus.pcapng"), fields, raw, TsharkOptions);
  std::vector<FieldValues> mine;
  std::vector<std::string> components;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    mine.push_back(OurFields(ours[i]));
    components.push_back(corpus[i].name + " " + corpus[i].form + " " + corpus[i].component);
  }
  // The differences are numbered by frame, so they must be built from the same corpus that the two
  // field lists follow.
  ExpectSameFields(mine, theirs, fields, KeptDifferences(corpus), components);
}

// What pyasn1 decoded back from each CCBS and ECT value, found on our
// lines.
TEST_F(FacilityCrossCheck, UndecodedByTsharkAgreeWithPyasn1) {
  // A key the script writes but this map lacks makes at() throw, so a new key needs its labels
  // here. The call status is printed on a line with an empty label, and link identifiers stand on
  // the component's line.
  const std::map<std::string, std::vector<std::string>> LabelsOf{
      {"recallMode", {"Recall mode"}},
      {"ccbsReference", {"CCBS reference", "CCBS Reference", "CCBS reference0"}},
      {"callLinkageId", {"Call linkage ID"}},
      {"eraseReason", {"Erase reason"}},
      {"free", {"Result"}},
      {"digits", {"Unknown party num.", "Publ. number digits"}},
      {"linkId", {"Invoke", "Return result"}},
      {"callTransferId", {"Invoke"}},
      {"loopResult", {"Result"}},
      {"callStatus", {""}},
      {"subaddress", {"NSAP subaddress."}},
      {"error", {"Return error"}}};
  // No name occurs in two of these tables, so each value can be tried against all of them without
  // regard to its label.
  const std::vector<const ValueNumbers*> Names{&RecallModes, &EraseReasons, &Booleans, &LoopResults, &CallStates};
  // Group 1 is the key, group 2 the whole value and group 3 the text inside quotes. A quoted "123"
  // is compared as 123 through group 3, and a bare 1 through group 2. A value that is neither
  // quoted nor an integer does not match and goes unchecked.
  const std::regex Field("\"([A-Za-z]+)\": (\"([^\"]*)\"|-?[0-9]+)");
  int checked = 0;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    for (std::sregex_iterator it(corpus[i].pyasn1Fields.begin(), corpus[i].pyasn1Fields.end(), Field), end;
         it != end; ++it) {
      const std::string key = (*it)[1];
      const std::string expected = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
      std::vector<std::string> found;
      for (const OurLine& line : ours[i]) {
        for (const std::string& label : LabelsOf.at(key)) {
          if (line.label != label) continue;
          std::string value = line.value;
          for (const ValueNumbers* names : Names) {
            if (names->contains(value)) value = std::to_string(names->at(value));
          }
          for (const OidName& row : GlobalErrorNames) {
            if (value == row.name) value = Dotted(row.octets);
          }
          found.push_back(value);
        }
      }
      // One equal value on any line with a fitting label is enough; further values under the same
      // label are not held against the frame.
      EXPECT_NE(std::find(found.begin(), found.end(), expected), found.end())
          << corpus[i].name << " " << corpus[i].form << " " << key << " = " << expected << " not among "
          << Shown(found) << " (" << corpus[i].component << ")";
      ++checked;
    }
  }
  // The count shows that the pattern really matched; without it, a changed manifest format would
  // let the test pass with nothing compared.
  EXPECT_GT(checked, 60);
}

// Every corpus element cut at every length and changed octet by octet
// (lengths raised beyond the element, tags changed): the decoder never reads
// outside the element, which the sanitizer build checks, and an element it
// cannot decode ends in its error lines.
TEST_F(FacilityCrossCheck, CutAndChangedElementsStayInside) {
  CapturingDecoder decoder;
  const auto decode = [&](std::span<const std::uint8_t> octets) {
    DecodeFacility(decoder.context, Element(ByteView(octets)));
    const std::vector<std::string> lines = decoder.Take();
    // An altered element may still decode, so an error line is not required. If there is one, the
    // hex dump must follow on the next line.
    const auto error = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("Error decoding FAC") != std::string::npos;
    });
    if (error != lines.end()) {
      // Guards the dereference below. A failure here leaves only the lambda, and the loop goes on
      // to the next altered element.
      ASSERT_NE(error + 1, lines.end());
      EXPECT_NE((error + 1)->find("Hexdump FAC"), std::string::npos);
    }
  };
  ::testing::internal::CaptureStderr();
  for (const CorpusFrame& frame : corpus) {
    const std::vector<std::uint8_t> component = Octets(frame.component);
    // The length octet counts the 0x91 as well as the component: 20 component octets give a length
    // of 21 and an element of 23 octets. The sum must fit in one octet, so a component may have at
    // most 254.
    std::vector<std::uint8_t> element{0x1C, static_cast<std::uint8_t>(component.size() + 1), 0x91};
    element.insert(element.end(), component.begin(), component.end());
    DecodeEveryCut(element, decode);
    DecodeEveryChangedOctet(element, decode);
  }
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace dchmon
