/*
 * Runs hex-written frames through DecodeLayer2 and compares the captured lines with the expected
 * text, column padding included. One case table feeds two parameterised tests: one checks the
 * output of the complete frame, the other decodes shortened cuts of it. The remaining tests cover
 * what a table row can't: a PPP frame passed with a header-only length, and the column header over
 * a run of frames. The count behind that header lives in the decoder's context, so a test about it
 * must keep one CapturingDecoder for the whole run, while a table case needs a fresh one.
 */
#include "layer2_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"

namespace dchmon {
namespace {

using testing::CapturingDecoder;
using testing::Octets;
using Lines = std::vector<std::string>;

// Must match the decoder's column header character for character, spaces included. It opens the
// expected lines of the cases below and is also what FramesWithHeader looks for, so a change of
// column layout has to be made here and in the padded rows together.
constexpr char Header[] = "Line Dir  SAPI  C/R  TEI  P/F Frame     mod  N(R)  N(S)";
// The largest value a 16-bit length can hold, far beyond the frames in the table. With it the
// length argument never ends the decoding early, and the end of the view is the one limit left.
constexpr std::uint16_t WHOLE_FRAME = 0xFFFF;

// One frame with the arguments it is decoded with and the lines it must give. The struct is an
// aggregate filled by position, so a new field without a default, or a change of order, affects
// the rows of the table.
struct Layer2Case {
  const char* name;
  // Hex octets separated by spaces, beginning with the address field. The same text is added to
  // the failure message, so a failing case shows its input.
  const char* frame;
  std::uint8_t direction;
  std::uint8_t mode;
  // Starts with Header where the decoder reaches its normal row. The error cases and the PPP case
  // leave it out, because their lines come without this column header even on a fresh context.
  Lines expected;  // as a first frame prints them
  // Stands last and has a default so that rows may omit it. LineNumberSapiAndTei sets it to 7 and
  // expects that 7 in the row's line column.
  std::uint8_t line = 0;
};

// GoogleTest finds this overload through the namespace of Layer2Case and uses it to describe a
// parameter. Without it the failure text would show the struct as raw bytes, pointers included.
void PrintTo(const Layer2Case& c, std::ostream* out) { *out << c.name; }


// Holds no state on purpose: the tests create their decoder themselves, so the column-header count
// starts anew with each case and the order of the cases doesn't matter.
class Layer2Frames : public ::testing::TestWithParam<Layer2Case> {};

// Passes the frame's own size as length, so detail lines that lie behind the control field, such
// as those of FRMR and TEI management, are decoded too. The comparison covers the number and order
// of lines as well as their text.
TEST_P(Layer2Frames, PrintTheirLines) {
  const Layer2Case& c = GetParam();
  CapturingDecoder decoder;
  const std::vector<std::uint8_t> frame = Octets(c.frame);
  DecodeLayer2(decoder.context, ByteView(frame), c.line, static_cast<std::uint16_t>(frame.size()), c.direction,
               c.mode);
  EXPECT_EQ(decoder.Take(), c.expected) << c.frame;
}

// Decodes shortened forms of the case's frame and expects nothing of the printed lines, since a
// cut frame may rightly give an error or a partial row. What matters is that the decoder is
// bounded by the view and not by the length it is told. The decoder is shared by all cuts, so the
// column-header count runs on between them.
TEST_P(Layer2Frames, ReadNothingOutsideAnyCutOfTheFrame) {
  const Layer2Case& c = GetParam();
  CapturingDecoder decoder;
  testing::DecodeEveryCut(Octets(c.frame), [&](std::span<const std::uint8_t> cut) {
    // Here length exceeds the view for all cuts, so a decoder that trusted length would read past
    // the end.
    DecodeLayer2(decoder.context, ByteView(cut), c.line, WHOLE_FRAME, c.direction, c.mode);
    // Three octets is the size of a LAPD header with one control octet. It gives a length shorter
    // than the longer cuts, as when layer 3 follows, and still too large for cuts of one or two
    // octets.
    DecodeLayer2(decoder.context, ByteView(cut), c.line, 3, c.direction, c.mode);
  });
}

// For 40 81 03 the SAPI is 0x40 >> 2 = 16 and the TEI 0x81 >> 1 = 64; the C/R bit is 0, which
// means a command from the terminal but a response from the network. Control octets 0A 06 give
// N(S) 0x0A >> 1 = 5 and N(R) 0x06 >> 1 = 3 in modulo 128, while the single octet 2A holds N(R) 1
// and N(S) 5 in modulo 8. In FrmrWithW the octets 01 02 04 0B 01 after 87 are the rejected RR with
// N(R) 1, V(S) 2, V(R) 5 with the response bit, and reason W.
const Layer2Case Layer2Cases[] = {
    {"TwoOctetsInLapdMode", "02 01", 1, LAYER2_MODE_LAPD, {"Error: not enough octets!!"}},
    {"OneOctetInX75Mode", "01", 0, LAYER2_MODE_X75, {"Error: not enough octets!!"}},
    {"TwoOctetAddressWithoutControlField", "02 01", 0, LAYER2_MODE_X75, {"Error: not enough octets!!"}},
    {"SabmeCommandFromTheNetwork", "02 01 7F", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N    0   C     0  P=1 U:SABME   128           "}},
    {"UaResponseFromTheTerminal", "02 01 73", 0, LAYER2_MODE_LAPD,
     {Header, "*  0 U->N    0   R     0  F=1 U:UA      128           "}},
    {"RrResponseFromTheTerminal", "02 01 01 03", 0, LAYER2_MODE_LAPD,
     {Header, "*  0 U->N    0   R     0  F=1 S:RR      128    1      "}},
    {"RnrCommandFromTheTerminal", "00 01 05 04", 0, LAYER2_MODE_LAPD,
     {Header, "*  0 U->N    0   C     0  P=0 S:RNR     128    2      "}},
    {"RejCommandFromTheNetwork", "02 01 09 0B", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N    0   C     0  P=1 S:REJ     128    5      "}},
    {"IFrameModulo128", "00 01 0A 06 08 01 81 05", 0, LAYER2_MODE_LAPD,
     {Header, "*  0 U->N    0   C     0  P=0 I:INFO    128    3     5"}},
    {"IFrameWithoutItsSecondControlOctet", "00 01 0A", 0, LAYER2_MODE_LAPD,
     {Header, "*  0 U->N    0   C     0  ??? I:INFO    128  ???     5"}},
    {"IFrameOfTwoOctetAddressModulo8", "00 01 2A", 0, LAYER2_MODE_X75,
     {Header, "*  0 U->N    0   C     0  P=0 I:INFO      8    1     5"}},
    {"UnknownUFrame", "02 01 E3", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N    0   C     0  P=0 U:UNKNOWN 128           "}},
    {"FourthSupervisoryKindHasNoName", "00 01 0D 00", 0, LAYER2_MODE_LAPD,
     {Header, "*  0 U->N    0   C     0  P=0 S:        128    0      "}},
    {"OtherDirection", "00 01 7F", 2, LAYER2_MODE_LAPD,
     {Header, "*  0 xxxx    0   x     0  F=1 U:SABME   128           "}},
    {"OtherModeHasNoModulus", "00 01 7F", 0, 2, {Header, "*  0 U->N    0   C     0  P=1 U:SABME                 "}},
    {"LineNumberSapiAndTei", "40 81 03", 0, LAYER2_MODE_LAPD,
     {Header, "*  7 U->N   16   C    64  P=0 U:UI      128           "}, 7},
    {"X75InformationFrame", "01 2A", 0, LAYER2_MODE_X75,
     {Header, "   0 U->N (Adresse:B SLP)  0  I:INFO      8    1     5"}},
    {"X75SabmWithPoll", "03 3F", 1, LAYER2_MODE_X75, {Header, "   0 U<-N (Adresse:A SLP)  1  U:SABM      8           "}},
    {"X75ReceiveReady", "07 31", 0, LAYER2_MODE_X75, {Header, "   0 U->N (Adresse:D MLP)  1  S:RR        8    1      "}},
    {"X75UnnumberedInformation", "0F 13", 0, LAYER2_MODE_X75,
     {Header, "   0 U->N (Adresse:C MLP)  1  U:UI        8           "}},
    {"OneOctetAddressWithoutName", "05 73", 0, LAYER2_MODE_X75,
     {Header, "   0 U->N (Adresse:?\?\?\?\?)  1  U:UA        8           "}},
    {"FrmrWithW", "00 01 87 01 02 04 0B 01", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N    0   R     0  F=0 U:FRMR    128           ", "Rejected frame:  S:RR       N(R)= 1  ",
      "V(S)= 2    V(R)= 5     C/R: R", "W=1 : Received control field undefined/not impl."}},
    {"FrmrWithX", "00 01 87 01 02 04 0B 02", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N    0   R     0  F=0 U:FRMR    128           ", "Rejected frame:  S:RR       N(R)= 1  ",
      "V(S)= 2    V(R)= 5     C/R: R", "X=1 : Not permitted Info/S or U with incorrect length"}},
    {"FrmrWithEveryReason", "00 01 87 7F 00 FE 00 0F", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N    0   R     0  F=0 U:FRMR    128           ", "Rejected frame:  U:SABME    ",
      "V(S)= 127  V(R)= 0     C/R: C", "W=1 : Received control field undefined/not impl.",
      "X=1 : Not permitted Info/S or U with incorrect length", "Y=1 : Info exceeded maximum", "Z=1 : Invalid N(R)"}},
    {"FrmrOfAnInformationFrame", "00 01 87 00 80 00 00 00", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N    0   R     0  F=0 U:FRMR    128           ", "Rejected frame:  I:INFO     N(R)= 64 ",
      "V(S)= 0    V(R)= 0     C/R: C"}},
    {"FrmrOfAnUnlistedSupervisoryOctet", "00 01 87 0D 00 00 00 00", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N    0   R     0  F=0 U:FRMR    128           ", "Rejected frame:  S:         N(R)= 0  ",
      "V(S)= 0    V(R)= 0     C/R: C"}},
    {"FrmrTooShort", "00 01 87 01 02", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N    0   R     0  F=0 U:FRMR    128           ", "Not enough octets for FRMR!"}},
    {"FrmrOfX75ReadModulo128", "01 87 01 02 04 0B 02 00", 1, LAYER2_MODE_X75,
     {Header, "   0 U<-N (Adresse:B SLP)  0  U:FRMR      8           ", "Rejected frame:  S:RR       N(R)= 1  ",
      "V(S)= 2    V(R)= 5     C/R: R", "X=1 : Not permitted Info/S or U with incorrect length"}},
    {"TeiIdentityRequest", "FC FF 03 0F 12 34 01 FF", 0, LAYER2_MODE_LAPD,
     {Header, "*  0 U->N   63   C   127  P=0 U:UI      128           ",
      "Management entity ident: TEI administration procedure      ",
      "Reference number       : 4660                              ",
      "Message name           : Identity request (U->N)           ",
      "Action indicator       : 127, any value accept             "}},
    {"TeiIdentityAssigned", "FE FF 03 0F 12 34 02 89", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N   63   C   127  P=0 U:UI      128           ",
      "Management entity ident: TEI administration procedure      ",
      "Reference number       : 4660                              ",
      "Message name           : Identity assigned (U<-N)          ",
      "Action indicator       :  68, assigned TEI value           "}},
    {"TeiIdentityDeniedWithoutTei", "FE FF 03 0F 12 34 03 FF", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N   63   C   127  P=0 U:UI      128           ",
      "Management entity ident: TEI administration procedure      ",
      "Reference number       : 4660                              ",
      "Message name           : Identity denied (U<-N)            ",
      "Action indicator       : 127, No TEI available             "}},
    {"TeiIdentityDeniedForTei32", "FE FF 03 0F 12 34 03 41", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N   63   C   127  P=0 U:UI      128           ",
      "Management entity ident: TEI administration procedure      ",
      "Reference number       : 4660                              ",
      "Message name           : Identity denied (U<-N)            ",
      "Action indicator       :  32, Denied TEI value             "}},
    {"TeiIdentityAssignedBelowTheAutomaticRange", "FE FF 03 0F 12 34 02 3F", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N   63   C   127  P=0 U:UI      128           ",
      "Management entity ident: TEI administration procedure      ",
      "Reference number       : 4660                              ",
      "Message name           : Identity assigned (U<-N)          ",
      "Action indicator       :  31, x                            "}},
    {"TeiCheckRequestForAll", "FE FF 03 0F 00 00 04 FF", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N   63   C   127  P=0 U:UI      128           ",
      "Management entity ident: TEI administration procedure      ",
      "Reference number       : Not used (coded 0)                ",
      "Message name           : Identity check request (U<-N)     ",
      "Action indicator       : 127, Check all TEI values         "}},
    {"TeiCheckResponse", "FC FF 03 0F 56 78 05 89", 0, LAYER2_MODE_LAPD,
     {Header, "*  0 U->N   63   C   127  P=0 U:UI      128           ",
      "Management entity ident: TEI administration procedure      ",
      "Reference number       : 22136                             ",
      "Message name           : Identity check response (U->N)    ",
      "Action indicator       :  68, TEI value in use             "}},
    {"TeiRemoveAll", "FE FF 03 0F 00 00 06 FF", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N   63   C   127  P=0 U:UI      128           ",
      "Management entity ident: TEI administration procedure      ",
      "Reference number       : Not used (coded 0)                ",
      "Message name           : Identity remove (U<-N)            ",
      "Action indicator       : 127, Requ. for removal of all TEIs"}},
    {"TeiRemoveOne", "FE FF 03 0F 00 00 06 89", 1, LAYER2_MODE_LAPD,
     {Header, "*  0 U<-N   63   C   127  P=0 U:UI      128           ",
      "Management entity ident: TEI administration procedure      ",
      "Reference number       : Not used (coded 0)                ",
      "Message name           : Identity remove (U<-N)            ",
      "Action indicator       :  68, TEI value to be removed      "}},
    {"TeiVerify", "FC FF 03 0F 00 00 07 89", 0, LAYER2_MODE_LAPD,
     {Header, "*  0 U->N   63   C   127  P=0 U:UI      128           ",
      "Management entity ident: TEI administration procedure      ",
      "Reference number       : Not used (coded 0)                ",
      "Message name           : Identity verify (U->N)            ",
      "Action indicator       :  68, TEI value to be checked      "}},
    {"TeiUnknownMessageOfAnotherEntity", "FC FF 03 0E 12 34 09 FF", 0, LAYER2_MODE_LAPD,
     {Header, "*  0 U->N   63   C   127  P=0 U:UI      128           ",
      "Management entity ident: Reserved                          ",
      "Reference number       : 4660                              ",
      "Message name           : Unknown                           ",
      "Action indicator       : 127, x                            "}},
    {"TeiFrameOfSevenOctets", "FC FF 03 0F 12 34 01", 0, LAYER2_MODE_LAPD,
     {Header, "*  0 U->N   63   C   127  P=0 U:UI      128           ",
      "Error: Not enough octets for Tei management !!!"}},
    {"PppFrameGoesToThePppDecoder", "FF 03 C0 21 01 05 00 08 01 04 05 DC", 0, LAYER2_MODE_LAPD,
     {"CNL PROT  ___TX___ ___RX___ CPID", "  0 LCP   CONF_REQ            5 MRU "}},
};

// Runs both parameterised tests for each row and takes the test's name from the row, as in
// Layer2/Layer2Frames.PrintTheirLines/UnknownUFrame. GoogleTest therefore needs the names to be
// unique and made of letters, digits and underscores; a space or a repeated name stops the test
// program.
INSTANTIATE_TEST_SUITE_P(Layer2, Layer2Frames, ::testing::ValuesIn(Layer2Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The length of 3 ends in the middle of the protocol field C0 21, so the LCP line can only appear
// if the PPP decoder gets the whole frame. Direction 1 also moves CONF_REQ to the receive column,
// where the table's PPP case with direction 0 has it in the transmit column.
TEST(Layer2PppHandOver, DecodesTheWholeFrameWhenGivenOnlyItsHeader) {
  CapturingDecoder decoder;
  const std::vector<std::uint8_t> frame = Octets("FF 03 C0 21 01 05 00 08 01 04 05 DC");
  DecodeLayer2(decoder.context, ByteView(frame), 0, 3, 1, LAYER2_MODE_LAPD);
  EXPECT_EQ(decoder.Take(), (Lines{"CNL PROT  ___TX___ ___RX___ CPID", "  0 LCP            CONF_REQ   5 MRU "}));
}

// Which frames of a run begin with the column header.
std::vector<int> FramesWithHeader(CapturingDecoder& decoder, const std::vector<std::vector<std::uint8_t>>& frames) {
  // Frame numbers counted from 1, so that they can be read against the number of lines printed
  // before them.
  std::vector<int> numbers;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    DecodeLayer2(decoder.context, ByteView(frames[i]), 0, static_cast<std::uint16_t>(frames[i].size()), 0,
                 LAYER2_MODE_LAPD);
    // Taken after each frame, so that the lines at hand belong to this frame alone. The count in
    // the context is not touched by this and carries on to the next frame.
    const Lines lines = decoder.Take();
    // A frame may leave no lines, and front() on an empty vector is undefined, hence the test for
    // empty first. The header counts only as a frame's first line.
    if (!lines.empty() && lines.front() == Header) numbers.push_back(static_cast<int>(i) + 1);
  }
  return numbers;
}

// Each of these RR frames prints one row, so rows 1 to 16 stand under the first header and frames
// 17 and 33 bring the next ones. The header line itself is not part of the 16; if it were, the
// second would come a frame earlier.
TEST(Layer2ColumnHeader, ComesBackAfter16Lines) {
  CapturingDecoder decoder;
  const std::vector<std::vector<std::uint8_t>> frames(40, Octets("02 01 01 03"));
  EXPECT_EQ(FramesWithHeader(decoder, frames), (std::vector<int>{1, 17, 33}));
}

// The count goes from 14 straight to 19 and never equals 16, so a decoder that compared for
// equality would miss the header. It is due before frame 16, not inside frame 15, and its absence
// at frame 17 shows that the count has started over.
TEST(Layer2ColumnHeader, ComesBackAfterAMultiLineFrameCrossedTheCount) {
  CapturingDecoder decoder;
  std::vector<std::vector<std::uint8_t>> frames(14, Octets("02 01 01 03"));
  frames.push_back(Octets("FC FF 03 0F 12 34 01 FF"));  // five lines: 14 + 5 passes 16
  frames.push_back(Octets("02 01 01 03"));
  frames.push_back(Octets("02 01 01 03"));
  EXPECT_EQ(FramesWithHeader(decoder, frames), (std::vector<int>{1, 16}));
}

// One RR row, ten PPP frames and five error lines bring the count to 16, so frame 17 gets the
// header. If the PPP frames were not counted it would stand at 6, and without the error lines at
// 11. Frames 2 to 16 must not show the header.
TEST(Layer2ColumnHeader, CountsPppFramesAndErrorLinesWithoutPrintingItForThem) {
  CapturingDecoder decoder;
  std::vector<std::vector<std::uint8_t>> frames{Octets("02 01 01 03")};
  for (int i = 0; i < 10; ++i) frames.push_back(Octets("FF 03 C0 23 01 01 00 04"));
  // A single octet is too short for a LAPD header and gives the error line.
  for (int i = 0; i < 5; ++i) frames.push_back(Octets("02"));
  frames.push_back(Octets("02 01 01 03"));
  EXPECT_EQ(FramesWithHeader(decoder, frames), (std::vector<int>{1, 17}));
}

}  // namespace
}  // namespace dchmon
