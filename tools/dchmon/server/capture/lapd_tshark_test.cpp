// An independent check of the LAPD, TEI-management and Q.931 decoding: the
// frames of a call go through text2pcap into a capture, the tool decodes
// it at detail 1, our fixed-column lines are read back into field values,
// and those must equal tshark's fields frame by frame, apart from the
// differences the decoders keep on purpose, which are data of the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "decoder_testsupport/call_frames.h"
#include "decoder_testsupport/live_exchange.h"
#include "decoder_testsupport/tshark_crosscheck.h"
#include "layer3/message_names.h"
#include "testsupport/capture_check.h"
#include "testsupport/hex.h"

namespace dchmon {
namespace {

using namespace testing;

// Serves twice: as the fields to compare and, less the two names ReadBothWays erases, as the
// fields to ask tshark for. A field added here also needs a place in OurLineReader that fills it.
const std::vector<std::string> LapdComparedFields{
    "frame.packet_flags_direction", "lapd.sapi", "lapd.cr", "lapd.tei", "lapd.pf", "lapd.frame",
    "lapd.control.n_r", "lapd.control.n_s", "tei.reference", "tei.msg", "tei.action",
    "q931.disc", "q931.call_ref_len", "q931.call_ref", "q931.call_ref_flag", "q931.message_type",
    "q931.locking_codeset", "q931.coding_standard", "q931.information_transfer_capability", "q931.transfer_mode",
    "q931.information_transfer_rate", "q931.uil1", "q931.bearer_capability.user_rate",
    "q931.bearer_capability.intermediate_rate", "q931.bearer_capability.stop_bits",
    "q931.bearer_capability.data_bits", "q931.bearer_capability.parity", "q931.cause_location", "q931.cause_value",
    "q931.channel.interface_type", "q931.channel.exclusive", "q931.channel.dchan", "q931.channel.selection",
    "q931.channel.number", "q931.number_type", "q931.numbering_plan", "q931.presentation_ind", "q931.screening_ind",
    "q931.called_party_number.digits", "q931.calling_party_number.digits", "q931.connected_number.digits",
    "q931.redirecting_number.digits", "q931.progress_indicator.location", "q931.progress_indicator.description",
    "q931.signal", "q931.restart_indicator", "q931.user.protocol_discriminator", "q931.date_time"};

constexpr char Tr6AsQ931[] = "1TR6 is not decoded by tshark, which reads the message as Q.931";
constexpr char ManagerAsQ931[] = "tshark does not know the layer-3 manager discriminator and reads its message as Q.931";
constexpr char V110Octet5c[] =
    "tshark 4.0 reads the octet after a V.110 octet 5b as a V.120 octet 5b, so it shows no octet 5c";

// The number is the position of the frame in CallFrames, counted from 1, so inserting or removing
// a frame before one of these shifts its entries.
const std::vector<ExpectedDifference> LapdKeptDifferences{
    {21, "q931.call_ref", Tr6AsQ931},
    {21, "q931.call_ref_flag", Tr6AsQ931},
    {21, "q931.message_type", Tr6AsQ931},
    {21, "q931.locking_codeset", Tr6AsQ931},
    {21, "q931.number_type", Tr6AsQ931},
    {21, "q931.numbering_plan", Tr6AsQ931},
    {21, "q931.called_party_number.digits", Tr6AsQ931},
    {25, "q931.call_ref", ManagerAsQ931},
    {25, "q931.call_ref_flag", ManagerAsQ931},
    {25, "q931.message_type", ManagerAsQ931},
    {28, "q931.bearer_capability.stop_bits", V110Octet5c},
    {28, "q931.bearer_capability.data_bits", V110Octet5c},
    {28, "q931.bearer_capability.parity", V110Octet5c},
};

// --- Our lines read back into tshark's fields ---

// The bits the picture shows, as a number.
std::string PictureValue(const std::string& picture) {
  // Only 0 and 1 count, from the highest bit down; the dashes of bits outside the field are
  // skipped. "----0011" gives 3, and a picture of dashes alone gives 0.
  unsigned value = 0;
  for (char bit : picture) {
    if (bit == '0' || bit == '1') value = value * 2 + (bit == '1' ? 1 : 0);
  }
  return std::to_string(value);
}

// The keys must equal the printed text to the letter: TeiField looks them up with at(), which
// throws on a name that is not here.
const std::map<std::string, int> TeiMessages{
    {"Identity request (U->N)", 1},        {"Identity assigned (U<-N)", 2}, {"Identity denied (U<-N)", 3},
    {"Identity check request (U<-N)", 4},  {"Identity check response (U->N)", 5},
    {"Identity remove (U<-N)", 6},         {"Identity verify (U->N)", 7}};
const std::map<std::string, int> Discriminators{{"Q.931", 0x08}, {"L3 MANAGER", 0x0B}, {"CorNet-T", 0x0C},
                                                {"N0 (1TR6)", 0x40}, {"N1 (1TR6)", 0x41}};

// Inverts Q931MessageName by trying all 256 types; the lowest type with the name wins. A name that
// no type has gives -1, which cannot equal a type tshark reports.
int Q931MessageType(const std::string& name) {
  for (int type = 0; type < 256; ++type) {
    if (name == Q931MessageName(static_cast<std::uint8_t>(type))) return type;
  }
  return -1;
}

// Which tshark field a labelled line of an element is.
std::string FieldOf(const std::string& element, const std::string& label) {
  // Labels stand here as the line prints them, cut to the 19 columns the Field pattern captures:
  // "Presentation indica" and "Protocol discrimina" are such cuts. A full label would never be
  // found.
  static const std::map<std::string, std::string> AnyElement{
      {"Coding standard", "q931.coding_standard"},
      {"Info transfer capab", "q931.information_transfer_capability"},
      {"Transfer mode", "q931.transfer_mode"},
      {"Info transfer rate", "q931.information_transfer_rate"},
      {"User info layer 1", "q931.uil1"},
      {"User rate", "q931.bearer_capability.user_rate"},
      {"Intermediate rate", "q931.bearer_capability.intermediate_rate"},
      {"Number of stopbits", "q931.bearer_capability.stop_bits"},
      {"Number of databits", "q931.bearer_capability.data_bits"},
      {"Parity information", "q931.bearer_capability.parity"},
      {"Interface type", "q931.channel.interface_type"},
      {"P/E", "q931.channel.exclusive"},
      {"D-channel", "q931.channel.dchan"},
      {"Channel selection", "q931.channel.selection"},
      {"Channel/slot number", "q931.channel.number"},
      {"Type of number", "q931.number_type"},
      {"Numbering plan", "q931.numbering_plan"},
      {"Presentation indica", "q931.presentation_ind"},
      {"Screening indicator", "q931.screening_ind"},
      {"Progress descript", "q931.progress_indicator.description"},
      {"Signal", "q931.signal"},
  };
  // These three labels depend on the element they stand in, so they are settled before the table,
  // which looks at the label alone. An empty result means the line has no field to compare.
  if (label == "Location") return element == "Cause" ? "q931.cause_location" : "q931.progress_indicator.location";
  if (label == "Class" && element == "Restart indicator") return "q931.restart_indicator";
  if (label == "Protocol discrimina" && element == "User-user information") {
    return "q931.user.protocol_discriminator";
  }
  const auto found = AnyElement.find(label);
  return found == AnyElement.end() ? "" : found->second;
}

// The empty result for other elements makes FieldLine pass over its digits step, and as FieldOf
// does not know the label either, such digits add nothing.
std::string DigitsField(const std::string& element) {
  if (element == "Called party number") return "q931.called_party_number.digits";
  if (element == "Calling party number") return "q931.calling_party_number.digits";
  if (element == "Connected address") return "q931.connected_number.digits";
  if (element == "Redirecting number") return "q931.redirecting_number.digits";
  return "";
}

// Turns the printed lines of a frame into field values, one line at a time. What a line means can
// depend on the lines before it: the header decides whether element lines count at all, and the
// element's title line decides which field a label belongs to. Lines must therefore come in
// printed order.
class OurLineReader {
 public:
  // Reads the lines of one frame.
  FieldValues Read(const std::vector<std::string>& lines) {
    // Clearing these three lets one reader serve many frames. The other members need no reset
    // here, as a line of the same element sets each of them before it is used.
    values_.clear();
    element_.clear();
    layer3Known_ = false;
    for (const std::string& line : lines) ReadLine(line);
    return values_;
  }

 private:
  void Add(const std::string& field, const std::string& value) { values_[field].push_back(value); }

  void ReadLine(const std::string& line) {
    // Two characters, the eight-place bit picture, the label in 19 columns, then the text.
    static const std::regex Field(R"(^(..) ([01-]{8})  (.{19}) : (.*)$)");
    // In "L1   Q.931        SETUP                U=>N Crn =  1    Dest" the groups are the family,
    // the message name, the direction, the call reference and its origin. The name is matched
    // lazily so that the padding after it stays outside, and the origin may be missing.
    static const std::regex Header(R"(^L\d   (.{11})  (.+?) +(U=>N|U<=N|\?\?\?) Crn = (.+?) ?(Dest|Orig|\?\?\?)?$)");
    // The loosest pattern, asking only for a colon after 23 columns, so it is tried last. A line
    // that fits no pattern is dropped.
    static const std::regex TeiLine(R"(^(.{23}): (.*)$)");
    std::smatch match;
    if (!line.empty() && line[0] == '*') {
      MainLine(line);
    } else if (std::regex_match(line, match, Header)) {
      HeaderLine(Trimmed(match[1]), Trimmed(match[2]), Trimmed(match[4]), match[5]);
    } else if (std::regex_match(line, match, Field)) {
      if (layer3Known_) FieldLine(match[2], Trimmed(match[3]), Trimmed(match[4]));
    } else if (std::regex_match(line, match, TeiLine)) {
      TeiField(Trimmed(match[1]), Trimmed(match[2]));
    }
  }

  void MainLine(const std::string& line) {
    // The columns are fixed: in "*  0 U->N    0   C     0  P=0 I:INFO    128    3     5" the
    // direction is at 5, C at 17, the poll bit at 28, the frame kind at 30, and N(R) and N(S) end
    // at 47 and 53. A change to the layer-2 line has to be followed here.
    const bool toNetwork = line.substr(5, 4) == "U->N";
    Add("frame.packet_flags_direction", toNetwork ? "2" : "1");
    Add("lapd.sapi", Trimmed(line.substr(9, 5)));
    const bool command = line[17] == 'C';
    // The line shows the meaning, tshark the bit, and the bit's sense depends on the sender: a
    // command carries 0 from the user and 1 from the network, a response the opposite. "U<-N" with
    // C thus gives 1, and "U<-N" with R gives 0.
    Add("lapd.cr", command == toNetwork ? "0" : "1");
    Add("lapd.tei", Trimmed(line.substr(19, 5)));
    Add("lapd.pf", line.substr(28, 1));
    Add("lapd.frame", FrameTypeOfOurs(line[30], Trimmed(line.substr(32, 7))));
    const std::string receive = Trimmed(line.substr(45, 3));
    const std::string send = Trimmed(line.substr(51, 3));
    // Blank columns mean the frame has no such number, as N(S) in RR, and then the field stays
    // absent instead of being empty.
    if (!receive.empty()) Add("lapd.control.n_r", receive);
    if (!send.empty()) Add("lapd.control.n_s", send);
  }

  void TeiField(const std::string& label, const std::string& value) {
    if (label == "Reference number") Add("tei.reference", value == "Not used (coded 0)" ? "0" : value);
    if (label == "Message name") Add("tei.msg", std::to_string(TeiMessages.at(value)));
    // Keeps the number before the comma: "127, any value accept" gives "127". Without a comma
    // find() returns npos and the whole text is kept.
    if (label == "Action indicator") Add("tei.action", Trimmed(value.substr(0, value.find(','))));
  }

  // tshark's Q.931 dissector reads what it takes for Q.931: the families
  // it does not know give no layer-3 fields.
  void HeaderLine(const std::string& family, const std::string& name, const std::string& callReference,
                  const std::string& origin) {
    element_.clear();
    const auto discriminator = Discriminators.find(family);
    if (discriminator == Discriminators.end()) return;
    Add("q931.disc", std::to_string(discriminator->second));
    // The other families in the table stop after the discriminator, so "N1 (1TR6)" gives 65 and
    // nothing more; ReadLine then skips their element lines.
    layer3Known_ = family == "Q.931";
    if (!layer3Known_) return;
    // The reference column holds one of three things: "dmy" for no reference, "L:" and a length,
    // or the value itself. Only the last yields a reference and a flag: "1" with "Dest" gives
    // reference 1, flag 1, and "globl" stands for reference 0.
    if (callReference == "dmy") {
      Add("q931.call_ref_len", "0");
    } else if (callReference.rfind("L:", 0) == 0) {
      Add("q931.call_ref_len", Trimmed(callReference.substr(2)));
    } else {
      Add("q931.call_ref", callReference == "globl" ? "0" : callReference);
      Add("q931.call_ref_flag", origin == "Dest" ? "1" : "0");
    }
    if (name != "???") Add("q931.message_type", std::to_string(Q931MessageType(name)));
  }

  void FieldLine(const std::string& picture, const std::string& label, const std::string& text) {
    if (label == "INFORMATION ELEMENT") {
      element_ = text;
      // A new element ends the previous number, so two number elements of the same kind in one
      // message give two values, not one joined value.
      digitsOpen_ = false;
      return;
    }
    if (label == "Shift Type") {
      locking_ = text == "Locking";
      return;
    }
    if (label == "Codeset" && element_ == "Shift") {
      // Only a locking shift is recorded. The Shift Type line has to come before the Codeset line,
      // since it sets locking_.
      if (locking_) Add("q931.locking_codeset", PictureValue(picture));
      return;
    }
    if (element_ == "Cause" && label == "Class") {
      // The cause value is spread over two lines, so the class is kept until the Cause line
      // supplies the low four bits: class 001 and value 0000 give 1 * 16 + 0 = 16.
      causeClass_ = std::stoi(PictureValue(picture));
      return;
    }
    if (element_ == "Cause" && label == "Cause") {
      Add("q931.cause_value", std::to_string(causeClass_ * 16 + std::stoi(PictureValue(picture))));
      return;
    }
    if (label == "Number digits" && !DigitsField(element_).empty()) {
      // Long numbers run over several lines. The first line of an element opens a new value and
      // the following ones are appended to it, so "123" and "45" become the single value "12345".
      auto& digits = values_[DigitsField(element_)];
      if (digitsOpen_) {
        digits.back() += text;
      } else {
        digits.push_back(text);
      }
      digitsOpen_ = true;
      return;
    }
    if (label == "Date and time") {
      DateTime(text);
      return;
    }
    const std::string field = FieldOf(element_, label);
    if (!field.empty()) Add(field, PictureValue(picture));
  }

  // "dd.mm.yy-hh:mm" back to the element's octets year, month, day, hour,
  // minute.
  void DateTime(const std::string& text) {
    int day, month, year, hour, minute;
    // %d reads "08" as decimal 8. A text without all five numbers adds no field.
    if (std::sscanf(text.c_str(), "%d.%d.%d-%d:%d", &day, &month, &year, &hour, &minute) != 5) return;
    char octets[16];
    // Each number becomes one octet in hex, with the year first: "31.12.99-23:59" gives
    // "630c1f173b". Ten digits and the terminator fit the buffer.
    std::snprintf(octets, sizeof octets, "%02x%02x%02x%02x%02x", year, month, day, hour, minute);
    Add("q931.date_time", octets);
  }

  FieldValues values_;
  std::string element_;
  // Set by the header line; while it is false, ReadLine ignores the element lines.
  bool layer3Known_ = false;
  bool locking_ = false;
  // True once a digits line of the current element has been read, so that the next one continues
  // the number.
  bool digitsOpen_ = false;
  int causeClass_ = 0;
};

// Our tool's output split into the lines of each frame: a frame starts at
// its layer-2 main line; column headers belong to none.
std::vector<std::vector<std::string>> FramesOfLines(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> frames;
  for (const std::string& line : lines) {
    if (line.rfind("Line Dir", 0) == 0) continue;
    if (!line.empty() && line[0] == '*') frames.emplace_back();
    // Lines before the first main line belong to no frame and are dropped.
    if (!frames.empty()) frames.back().push_back(line);
  }
  return frames;
}

// tshark's fields in the shape ours have: the control fields combined, the
// call reference as a number, and its length only where our line shows one
// (no reference, or one of three octets or more).
void AsOurs(FieldValues& frame) {
  CombineControlFields(frame, "lapd");
  if (frame.contains("q931.call_ref")) {
    // tshark gives the reference in hex and our line in decimal: "1a" becomes "26".
    for (std::string& value : frame["q931.call_ref"]) value = std::to_string(std::stoul(value, nullptr, 16));
  }
  const auto length = frame.find("q931.call_ref_len");
  // The lengths that stay are 0, which HeaderLine adds for "dmy", and 3 or more, which it adds for
  // "L:".
  if (length != frame.end() && (length->second.front() == "1" || length->second.front() == "2")) frame.erase(length);
}

// Our lines of every D-channel frame of `capture` at detail 1, read back,
// against tshark's fields of the same frames.
struct Readings {
  // The two lists are matched by position alone, so a frame missing from one of them shifts every
  // comparison after it.
  std::vector<FieldValues> ours;
  std::vector<FieldValues> theirs;
};

Readings ReadBothWays(const std::string& capture) {
  Readings readings;
  const std::vector<std::string> lines =
      SplitLines(testsupport::RunProgram({DCHMON_DECODE_TOOL, "--layer3=complete", capture}).output);
  OurLineReader reader;
  for (const auto& frame : FramesOfLines(lines)) readings.ours.push_back(reader.Read(frame));

  std::vector<std::string> asked = LapdComparedFields;
  const std::vector<std::string> raw = RawControlFields("lapd");
  asked.insert(asked.end(), raw.begin(), raw.end());
  // These two are names for values that AsOurs puts together from the raw control fields, so
  // tshark is asked for the raw fields instead.
  std::erase(asked, "lapd.pf");
  std::erase(asked, "lapd.frame");
  // The display filter keeps tshark to the LAPD frames, so that its list lines up with the frames
  // our main lines open.
  readings.theirs = TsharkFields(capture, asked, {"q931.date_time", "q931.call_ref"}, {"-Y", "lapd"});
  for (FieldValues& frame : readings.theirs) AsOurs(frame);
  return readings;
}

TEST(LapdCrossCheck, FieldsOfACallAgreeWithTshark) {
  if (!testsupport::OnPath("tshark") || !testsupport::OnPath("text2pcap")) {
    GTEST_SKIP() << "tshark and text2pcap are not on PATH";
  }
  testsupport::TempDir dir;
  const std::string capture = dir.File("call.pcapng");
  ASSERT_TRUE(WriteWithText2pcap(dir, CallFrames, 177, capture));

  const Readings readings = ReadBothWays(capture);
  std::vector<std::string> hex;
  for (const DirectedFrame& frame : CallFrames) hex.push_back(frame.hex);
  ExpectSameFields(readings.ours, readings.theirs, LapdComparedFields, LapdKeptDifferences, hex);
}

// --- The same check on what the simulated exchange itself sends and takes ---

// Layer-3 fields of the 1TR6 frames, as found different, are kept
// differences; their layer 2 and discriminator must still agree.
std::vector<ExpectedDifference> Tr6Differences(const Readings& readings) {
  // Works from the readings instead of a fixed list of frame numbers. Frames are picked by our own
  // discriminator, 64 or 65, which are the 0x40 and 0x41 of the 1TR6 families. Frames beyond the
  // shorter of the two lists get no entry.
  std::vector<ExpectedDifference> kept;
  for (std::size_t i = 0; i < readings.ours.size() && i < readings.theirs.size(); ++i) {
    const auto disc = readings.ours[i].find("q931.disc");
    if (disc == readings.ours[i].end() || (disc->second.front() != "64" && disc->second.front() != "65")) continue;
    for (const std::string& field : LapdComparedFields) {
      if (field.rfind("q931.", 0) != 0 || field == "q931.disc") continue;
      const auto mine = readings.ours[i].find(field);
      const auto other = readings.theirs[i].find(field);
      // Equal when both sides lack the field or both have it with the same values. The order of
      // the tests matters: once presence agrees and ours is there, tshark's iterator can be
      // dereferenced too.
      const bool same = (mine == readings.ours[i].end()) == (other == readings.theirs[i].end()) &&
                        (mine == readings.ours[i].end() || mine->second == other->second);
      if (!same) kept.push_back({static_cast<int>(i) + 1, field, Tr6AsQ931});
    }
  }
  return kept;
}

// A call that carries compatibility, subaddresses and user-user; one with
// progress, display and a STATUS; a 1TR6 call; RNR, RR and REJ.
TEST(LapdCrossCheck, FieldsOfTheExchangesOwnFramesAgreeWithTshark) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  testsupport::CaptureFile file;
  LiveExchange exchange(file.Path());
  ASSERT_TRUE(exchange.Ready());
  ASSERT_TRUE(exchange.PassingCall()) << "B is not offered the call";
  exchange.FarEndCall();
  exchange.Tr6Call();
  exchange.BusyThenOutOfSequence();

  Readings readings = ReadBothWays(file.Path());
  // The exchange captures at the network side, where its own frames are
  // the outbound ones; tshark gives the flags as they stand.
  for (FieldValues& frame : readings.theirs) {
    // Has to happen before the comparison, as our lines name the direction from the user's side:
    // tshark's outbound 2 becomes 1, the value MainLine gives for "U<-N".
    for (std::string& direction : frame["frame.packet_flags_direction"]) direction = direction == "2" ? "1" : "2";
  }
  std::ifstream in(file.Path(), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> hex;
  // One hex string for each captured frame. They match the readings by index as long as the
  // capture holds nothing but LAPD frames.
  for (const CapturedFrame& frame : ReadCapture(bytes).frames) hex.push_back(testsupport::Hex(frame.octets));
  ExpectSameFields(readings.ours, readings.theirs, LapdComparedFields, Tr6Differences(readings), hex);

  // The capture holds what the comparison is for.
  std::set<std::string> seen;
  // Without these checks the comparison would also pass on a capture in which part of the exchange
  // never took place, since a field absent on both sides counts as agreement.
  for (const FieldValues& frame : readings.theirs) {
    for (const auto& [field, values] : frame) seen.insert(field);
  }
  for (const char* field : {"tei.action", "q931.progress_indicator.description", "q931.user.protocol_discriminator",
                            "q931.cause_value", "q931.channel.selection", "q931.calling_party_number.digits"}) {
    EXPECT_TRUE(seen.contains(field)) << field << " is in no frame of the capture";
  }
  EXPECT_TRUE(std::any_of(readings.ours.begin(), readings.ours.end(), [](const FieldValues& frame) {
    // 65 is 0x41, the discriminator of "N1 (1TR6)"; it is looked for in our reading, where
    // HeaderLine adds it even though the rest of the message is not read.
    return frame.contains("q931.disc") && frame.at("q931.disc").front() == "65";
  })) << "no 1TR6 frame in the capture";
  const std::string decoded = testsupport::Tshark(file.Path(), {"-V", "-Y", "lapd"});
  for (const char* shown :
       {"RNR", "REJ", "STATUS", "Display", "High-layer compatibility", "Low-layer compatibility", "subaddress"}) {
    EXPECT_NE(decoded.find(shown), std::string::npos) << shown << " is in no frame of the capture";
  }
}

}  // namespace
}  // namespace dchmon
