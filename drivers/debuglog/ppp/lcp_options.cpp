// Options of the link control protocol.
#include <array>

#include "ppp_packet.h"

namespace {

// The index is the option type, so an entry's place matters; types 0 and 22 hold placeholders that
// keep the later names in step.
constexpr std::array<const char*, 24> LcpOptionNames{
    "?0? ",  "MRU ",  "ACCM ", "AUT ", "QUA ", "MAG ",  "RES ",  "PFC ",
    "ACFC ", "FCSA ", "SDP ",  "NMOD ", "MLP ", "CLBK ", "CTIM ", "CFRM ",
    "NDE ",  "MRRU ", "SSNH ", "EPD ",  "PROP ", "DCEI ", "?22?", "LDIS"};

constexpr UCHAR ASYNC_CONTROL_CHARACTER_MAP = 2;
constexpr UCHAR AUTHENTICATION_PROTOCOL = 3;
constexpr UCHAR CALLBACK = 13;
constexpr UCHAR MULTILINK_MRRU = 17;
constexpr UCHAR LINK_DISCRIMINATOR = 23;

constexpr USHORT PROTOCOL_PAP = 0xC023;
constexpr USHORT PROTOCOL_SPAP = 0xC027;
constexpr USHORT PROTOCOL_CHAP = 0xC223;
constexpr UCHAR CHAP_MD5 = 5;
constexpr UCHAR CHAP_MS = 0x80;
constexpr UCHAR CALLBACK_CONTROL_PROTOCOL = 6;

// Takes the two-octet protocol number and, for CHAP, the algorithm octet after it: c2 23 05 gives
// (CHAP/MD5) and c2 23 81 gives (CHAP/x81). Data that ends too early adds nothing, leaving the
// option's name alone.
void AuthenticationProtocolText(const FrameReader& data, DecoderText& text) {
  const auto protocol = data.U16(0);
  if (!protocol) return;
  if (*protocol == PROTOCOL_CHAP) {
    const auto algorithm = data.U8(2);
    if (!algorithm) return;
    if (*algorithm == CHAP_MD5) {
      text.Append("(CHAP/MD5) ");
    } else if (*algorithm == CHAP_MS) {
      text.Append("(CHAP/MS) ");
    } else {
      text.AppendFormat("(CHAP/x%02X) ", ULONG{*algorithm});
    }
  } else if (*protocol == PROTOCOL_PAP) {
    text.Append("(PAP) ");
  } else if (*protocol == PROTOCOL_SPAP) {
    text.Append("(SPAP) ");
  } else {
    // U16 has answered, so both octets are there.
    text.AppendFormat("(x%02X%02X) ", ULONG{*data.U8(0)}, ULONG{*data.U8(1)});
  }
}

}  // namespace

// The name goes out before the data is looked at, so a known option with short data still shows
// its name. Type 0x1E lies past the table and is answered with false.
bool LcpOptionText(const PppOption& option, DecoderText& text) {
  if (option.type >= LcpOptionNames.size()) return false;
  text.Append(LcpOptionNames[option.type]);
  const FrameReader& data = option.data;
  switch (option.type) {
    case ASYNC_CONTROL_CHARACTER_MAP:
      if (data.Holds(0, 4)) {
        text.AppendFormat("(0x%02X%02X%02X%02X) ", ULONG{*data.U8(0)}, ULONG{*data.U8(1)},
                          ULONG{*data.U8(2)}, ULONG{*data.U8(3)});
      }
      break;
    case AUTHENTICATION_PROTOCOL:
      AuthenticationProtocolText(data, text);
      break;
    case CALLBACK:
      if (const auto operation = data.U8(0)) {
        if (*operation == CALLBACK_CONTROL_PROTOCOL) {
          text.Append("(CP) ");
        } else {
          text.AppendFormat("(%d) ", LONG{*operation});
        }
      }
      break;
    case MULTILINK_MRRU:
    case LINK_DISCRIMINATOR:
      // A length of exactly 4 leaves two data octets, which the option loop has found in the
      // frame; another length shows the name only.
      if (option.length == 4) text.AppendFormat("(%d) ", LONG{*data.U16(0)});
      break;
  }
  return true;
}
