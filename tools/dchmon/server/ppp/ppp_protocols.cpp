/*
 * Holds the tables behind the PPP line and the lookups into them. FindPppProtocol searches the
 * rows for a number and falls back to a row of question marks, so callers get a reference and have
 * no null case to handle. A row brings the option names, which OptionText indexes by option type,
 * and the text for types past their end. Protocol and code names are printed without padding, so
 * their fixed widths of five and eight characters keep the columns in line.
 */
#include "ppp_protocols.h"

#include <array>

namespace dchmon {
namespace {

// The position is the option type, so the order must stay: type 1 is MRU, type 5 is MAG. Each name
// ends in a blank because OptionText joins them without a separator.
constexpr std::array<const char*, 22> LcpOptionNames{
    "?0? ", "MRU ", "ACCM ", "AUT ", "QUA ",  "MAG ",  "RES ",  "PFC ",  "ACFC ", "FCSA ", "SDP ",
    "NMOD ", "MLP ", "CLBK ", "CTIM ", "CFRM ", "NDE ", "MRRU ", "SSNH ", "EPD ", "PROP ", "DCEI "};
constexpr std::array<const char*, 4> IpcpOptionNames{"?0? ", "ADRS ", "COMP ", "ADR "};
constexpr std::array<const char*, 7> IpxcpOptionNames{"?0? ", "NET ", "NOD ", "COMP ", "RPROT ", "RNAM ", "CNFC "};
// Types 4 to 15 are filled with ?0? so that HPPPC stands at 16 and STAC at 17.
constexpr std::array<const char*, 22> CcpOptionNames{
    "OUI ", "Pred1 ", "Pred2 ", "PudJmp ", "?0? ", "?0? ", "?0? ", "?0? ", "?0? ",  "?0? ",    "?0? ",
    "?0? ", "?0? ",   "?0? ",   "?0? ",    "?0? ", "HPPPC ", "STAC ", "MSPPC", "Gand", "V42bis ", "BSDLZW"};

constexpr const char* OPTION_BEYOND_TABLE = "?o? ";
// For control protocols without option names: with an empty list every type is past its end, so
// each option shows this text.
constexpr const char* OPTION_NOT_DECODED = "?p? ";

// Only rows with the control flag set have their last two fields read, since DecodePpp prints the
// others as DATA and returns before the options.
constexpr std::array<PppProtocol, 19> PppProtocols{{
    {0x0021, "IP   ", false, {}, OPTION_BEYOND_TABLE},
    {0x0023, "OSIP ", false, {}, OPTION_BEYOND_TABLE},
    {0x0029, "APTP ", false, {}, OPTION_BEYOND_TABLE},
    {0x002B, "IPXP ", false, {}, OPTION_BEYOND_TABLE},
    {0x002D, "VJCTP", false, {}, OPTION_BEYOND_TABLE},
    {0x002F, "VJUTP", false, {}, OPTION_BEYOND_TABLE},
    {0x0031, "BRD  ", false, {}, OPTION_BEYOND_TABLE},
    {0x003D, "MP   ", false, {}, OPTION_BEYOND_TABLE},
    {0x00FD, "CP   ", false, {}, OPTION_BEYOND_TABLE},
    {0x8021, "IPCP ", true, IpcpOptionNames, OPTION_BEYOND_TABLE},
    {0x8023, "OSICP", true, {}, OPTION_NOT_DECODED},
    {0x8029, "APTCP", true, {}, OPTION_NOT_DECODED},
    {0x802B, "IPXCP", true, IpxcpOptionNames, OPTION_BEYOND_TABLE},
    {0x8031, "BRD_C", true, {}, OPTION_NOT_DECODED},
    {0x80FD, "CCP  ", true, CcpOptionNames, OPTION_BEYOND_TABLE},
    {0xC021, "LCP  ", true, LcpOptionNames, OPTION_BEYOND_TABLE},
    {0xC023, "PAP  ", false, {}, OPTION_BEYOND_TABLE},
    {0xC025, "LQRP ", false, {}, OPTION_BEYOND_TABLE},
    {0xC223, "CHAP ", false, {}, OPTION_BEYOND_TABLE},
}};

constexpr PppProtocol UnknownProtocol{0, "?????", false, {}, OPTION_BEYOND_TABLE};

constexpr std::array<const char*, 15> CodeNames{"CONF_REQ", "CONF_ACK", "CONF_NAK", "CONF_REJ", "TERM_REQ",
                                                "TERM_ACK", "CODE_REJ", "PROT_REJ", "ECHO_REQ", "ECHO_RPY",
                                                "DSCD_REQ", "IDENTIFY", "TIME_REM", "RES_REQ ", "RES_ACK "};

}  // namespace

const PppProtocol& FindPppProtocol(std::uint16_t protocol) {
  for (const PppProtocol& row : PppProtocols) {
    if (row.protocol == protocol) return row;
  }
  return UnknownProtocol;
}

const PppProtocol& UnknownPppProtocol() { return UnknownProtocol; }

const char* PppCodeName(unsigned code) {
  // Code 1 is entry 0 and code 16 is past the 15 names; testing for 1 first keeps code - 1 from
  // wrapping at 0.
  return code >= 1 && code <= CodeNames.size() ? CodeNames[code - 1] : "????????";
}

}  // namespace dchmon
