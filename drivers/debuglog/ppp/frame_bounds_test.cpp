// The decoder reads only within the frame length it is given. Every frame is
// decoded from a heap block of exactly its size, so that the sanitizer build
// stops on any read past it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_frames.h"
#include "decoded_lines.h"

namespace {

// Cuts each captured frame at every length from 0 to one byte short of whole. The exact heap block
// catches reads past the end; the expectations check that a cut frame adds no lines.
TEST(PppFrameBounds, DecodesEveryCutOfACapturedFrameNoLongerThanTheWholeFrame) {
  for (const CapturedFrame& frame : CapturedFrames()) {
    SCOPED_TRACE(std::string(frame.name) + ", frame " + frame.hex);
    const std::vector<UCHAR> bytes = BytesOfHex(frame.hex);
    DecodedLines whole;
    whole.Decode(bytes, frame.direction, frame.channel);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      // A fresh decoder for each cut, like the one for the whole frame, keeps the column header
      // countdowns equal; a shared one would make the line counts incomparable.
      DecodedLines cut;
      cut.Decode(std::vector<UCHAR>(bytes.begin(), bytes.begin() + length), frame.direction,
                 frame.channel);
      // Fewer lines are fine: a cut inside an IP header, for example, loses the lines after the
      // PPP line.
      EXPECT_LE(cut.Texts().size(), whole.Texts().size())
          << "cut to " << length << " bytes:\n" << Joined(cut.Texts());
      // Texts() takes every second piece, so an odd count would mean a prefix was delivered
      // without its text.
      EXPECT_EQ(cut.pieces.size() % 2, 0u) << "every line has a prefix and a text";
    }
  }
}

// The protocol field needs two bytes after an optional ff 03, so ff 03 c0 still has only one. Not
// even the column header may appear, hence the check on pieces.
TEST(PppFrameBounds, ShowsNothingForAFrameTooShortForItsProtocolField) {
  for (const char* hex : {"", "c0", "ff 03", "ff 03 c0"}) {
    SCOPED_TRACE(std::string("frame ") + hex);
    DecodedLines decoded;
    decoded.DecodeHex(hex, PPP_SENT, 1);
    EXPECT_TRUE(decoded.pieces.empty()) << Joined(decoded.Texts());
  }
}

// A frame whose length fields promise more than it holds, or which ends in the middle of a field.
struct LyingFrame {
  const char* lie;
  const char* hex;
  std::vector<std::string> lines;  // after the PPP column header
};

TEST(PppFrameBounds, ShowsOnlyWhatALyingFrameHolds) {
  // Each case shows what could be read before the end and drops the rest. In the CHAP name case
  // the length field is 240 and the value size 2, so the name would be 233 characters, within the
  // limit of 254, but only the three bytes of nam are left. In the value size case 64 - 255 - 5 is
  // negative, so no name is tried. The cut MP header shows B E from its flags byte, but the
  // sequence needs four bytes from offset 2 and is left out.
  const LyingFrame cases[] = {
      {"an LCP length field of 250 over two options", "c0 21 01 01 00 fa 01 04 05 dc 07 02",
       {"1 LCP   CONF_REQ            1 MRU PFC "}},
      {"an option length past the frame's end", "c0 21 01 01 00 0c 01 04 05 dc 03 09 c2 23",
       {"1 LCP   CONF_REQ            1 MRU "}},
      {"an option header cut after its type", "c0 21 01 01 00 0c 01 04 05 dc 07",
       {"1 LCP   CONF_REQ            1 MRU "}},
      {"an authentication option cut before its CHAP algorithm", "c0 21 01 01 00 0a 03 05 c2 23",
       {"1 LCP   CONF_REQ            1 "}},
      {"a CHAP value size past the frame", "c2 23 01 01 00 40 ff 01 02",
       {"1 CHAP  CHALL               1 vs=255, "}},
      {"a CHAP name length field past the frame", "c2 23 02 01 00 f0 02 aa bb 6e 61 6d",
       {"1 CHAP  RESP                1 vs=2, nam"}},
      {"a CHAP message length past the frame", "c2 23 03 01 00 80 4f 4b", {"1 CHAP  SUCC                1 OK"}},
      {"a CBCP address without its NUL", "c0 29 01 01 00 0c 02 08 05 01 31 32 33 34",
       {"1 CBCP  REQ                 1 USER (5s, 1234) "}},
      {"a BAP reason without its NUL at the frame's end", "c0 2d 01 01 00 0a 04 06 61 62 63 64",
       {"1 BAP   CALL_REQ            1 RESN=abcd"}},
      {"an MP header cut after its flags", "00 3d c0 01", {"1 MP    DATA                  B E"}},
      {"an IP header length of 60 over a 20-byte header",
       "00 21 4f 00 05 dc 00 00 00 00 40 06 00 00 01 02 03 04 05 06 07 08",
       {"1 IP    DATA                  ", "0_0  1500     0 00    0  TCP   1.  2.  3.  4   5.  6.  7.  8"}},
      {"an IP total length of 1500 over a cut TCP header",
       "00 21 45 00 05 dc 00 00 00 00 40 06 00 00 01 02 03 04 05 06 07 08 00 50 00 50 00 00",
       {"1 IP    DATA                  ", "0_0  1500     0 00    0  TCP   1.  2.  3.  4   5.  6.  7.  8"}},
      {"an IP total length of 1500 over three bytes of another transport",
       "00 21 45 00 05 dc 00 00 00 00 40 2f 00 00 01 02 03 04 05 06 07 08 aa bb cc",
       {"1 IP    DATA                  ", "0_0  1500     0 00    0   47   1.  2.  3.  4   5.  6.  7.  8",
        "  47:  AA BB CC "}},
      {"an IP header cut before its addresses", "00 21 45 00 00 14 00 00 00 00 40 06 00 00 01 02",
       {"1 IP    DATA                  "}},
  };
  for (const LyingFrame& c : cases) {
    SCOPED_TRACE(std::string(c.lie) + ", frame " + c.hex);
    DecodedLines decoded;
    decoded.DecodeHex(c.hex, PPP_SENT, 1);
    // Each case has a new decoder, so the PPP column header always comes first and is added here
    // instead of in every row.
    std::vector<std::string> expected{"C PROT  ___TX___ ___RX___ CPID "};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(decoded.Texts(), expected) << "decoded:\n" << Joined(decoded.Texts());
  }
}

// Twelve characters hold eleven and the NUL, so the PPP line stops after CON. The column header is
// longer than that and is still expected whole.
TEST(PppFrameBounds, CutsALineAtTheEndOfASmallLineBuffer) {
  DecodedLines decoded;
  std::array<char, 12> small;
  PppLineSink sink = decoded.Sink();
  // Only the buffer is swapped; the pieces still arrive in decoded.
  sink.lineBuffer = small;
  const std::vector<UCHAR> frame = BytesOfHex("c0 21 01 05 00 08 01 04 05 dc");
  // Called directly because Decode() would pass the sink with its 1024-character buffer.
  PppDecodeFrame(decoded.state, "wanmp", PppFrame{frame.data(), static_cast<ULONG>(frame.size()), 0, 1},
                 sink);
  EXPECT_EQ(decoded.Texts(), (std::vector<std::string>{"C PROT  ___TX___ ___RX___ CPID ", "1 LCP   CON"}));
}

}  // namespace
