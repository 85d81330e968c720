// An independent check of the one-octet-address (X.75, LAPB) layer-2
// lines: frames go through text2pcap into a capture of a user link type
// that tshark is told to read as LAPB, and the values read back from our
// lines must equal tshark's lapb fields frame by frame.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "decoder_testsupport/tshark_crosscheck.h"

namespace dchmon {
namespace {

using namespace testing;

constexpr int LINKTYPE_USER0 = 147;
const std::vector<std::string> ReadUser0AsLapb{"-o", R"uat(uat:user_dlts:"User 0 (DLT=147)","lapb","0","","0","")uat"};

const std::vector<DirectedFrame> X75Frames{
    {'O', "01 3F"},        // SABM, poll
    {'I', "01 73"},        // UA, final
    {'O', "01 00 41 42"},  // I, N(S) 0, N(R) 0
    {'I', "01 22 43"},     // I, N(S) 1, N(R) 1
    {'O', "03 41"},        // RR, N(R) 2
    {'I', "03 25"},        // RNR, N(R) 1
    {'O', "01 B9"},        // REJ, poll, N(R) 5
    {'I', "07 F0 44"},     // I of a multilink address, poll, N(S) 0, N(R) 7
    {'O', "0F 53"},        // DISC, poll
    {'I', "0F 1F"},        // DM, final
};

const std::vector<std::string> LapbComparedFields{"frame.packet_flags_direction", "lapb.address", "lapb.pf",
                                                  "lapb.frame", "lapb.control.n_r", "lapb.control.n_s"};

const std::map<std::string, int> AddressOfName{{"B SLP", 0x01}, {"A SLP", 0x03}, {"D MLP", 0x07}, {"C MLP", 0x0F}};

// " %3d %s (Adresse:%s)  %c  %c:%-7s %3s  %3s   %3s"
FieldValues OurFields(const std::string& line) {
  FieldValues values;
  values["frame.packet_flags_direction"] = {line.substr(5, 4) == "U->N" ? "2" : "1"};
  const std::size_t name = line.find("(Adresse:") + 9;
  values["lapb.address"] = {std::to_string(AddressOfName.at(line.substr(name, 5)))};
  const std::size_t after = name + 8;  // "xxxxx)  "
  values["lapb.pf"] = {line.substr(after, 1)};
  values["lapb.frame"] = {FrameTypeOfOurs(line[after + 3], Trimmed(line.substr(after + 5, 7)))};
  const std::string receive = Trimmed(line.substr(after + 18, 3));
  const std::string send = Trimmed(line.substr(after + 24, 3));
  if (!receive.empty()) values["lapb.control.n_r"] = {receive};
  if (!send.empty()) values["lapb.control.n_s"] = {send};
  return values;
}

TEST(LapbCrossCheck, FieldsOfX75FramesAgreeWithTshark) {
  if (!testsupport::OnPath("tshark") || !testsupport::OnPath("text2pcap")) {
    GTEST_SKIP() << "tshark and text2pcap are not on PATH";
  }
  testsupport::TempDir dir;
  const std::string capture = dir.File("x75.pcapng");
  ASSERT_TRUE(WriteWithText2pcap(dir, X75Frames, LINKTYPE_USER0, capture));

  std::vector<FieldValues> ours;
  for (const std::string& line :
       SplitLines(testsupport::RunProgram({DCHMON_DECODE_TOOL, "--mode=x75", capture}).output)) {
    if (line.rfind(" ", 0) == 0 && line.find("(Adresse:") != std::string::npos) ours.push_back(OurFields(line));
  }

  std::vector<std::string> asked{"frame.packet_flags_direction", "lapb.address", "lapb.control.n_r",
                                 "lapb.control.n_s"};
  const std::vector<std::string> raw = RawControlFields("lapb");
  asked.insert(asked.end(), raw.begin(), raw.end());
  std::vector<FieldValues> theirs = TsharkFields(capture, asked, {}, ReadUser0AsLapb);
  for (FieldValues& frame : theirs) CombineControlFields(frame, "lapb");

  std::vector<std::string> hex;
  for (const DirectedFrame& frame : X75Frames) hex.push_back(frame.hex);
  ExpectSameFields(ours, theirs, LapbComparedFields, {}, hex);
}

}  // namespace
}  // namespace dchmon
