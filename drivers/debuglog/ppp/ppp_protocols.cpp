/*
 * Maps a PPP protocol number to a table row holding its printed name, its packet decoder and,
 * where it negotiates, its option decoder. The lookup walks the constant table from the top and
 * hands out a reference, so no state changes between calls and no caller owns the result.
 */
#include "ppp_protocols.h"

#include <array>

namespace {

// The size must equal the number of rows: one row too many does not compile, and a missing one
// would leave a zeroed row with a null name and decoder.
constexpr std::array<PppProtocol, 28> PppProtocols{{
    {0x003D, "MP   ", DecodeMultilinkFragment, nullptr},
    {0xC021, "LCP  ", DecodeControlPacket, LcpOptionText},
    {0x0021, "IP   ", DecodeDataPacket, nullptr},
    {0x8021, "IPCP ", DecodeControlPacket, IpcpOptionText},
    {0x002B, "IPXP ", DecodeDataPacket, nullptr},
    {0x802B, "IPXCP", DecodeControlPacket, IpxcpOptionText},
    {0x00FD, "CP   ", DecodeDataPacket, nullptr},
    {0x80FD, "CCP  ", DecodeControlPacket, CcpOptionText},
    {0x00FB, "CSP  ", DecodeDataPacket, nullptr},
    {0x80FB, "CSCP ", DecodeDataPacket, nullptr},
    {0xC023, "PAP  ", DecodePapPacket, nullptr},
    {0xC223, "CHAP ", DecodeChapPacket, nullptr},
    {0xC027, "SPAP ", DecodeDataPacket, nullptr},
    {0x003F, "NBFP ", DecodeDataPacket, nullptr},
    {0xC029, "CBCP ", DecodeCallbackControl, CbcpOptionText},
    {0xC02D, "BAP  ", DecodeBandwidthAllocation, BapOptionText},
    {0xC02B, "BACP ", DecodeControlPacket, BacpOptionText},
    {0xC025, "LQRP ", DecodeDataPacket, nullptr},
    {0x0023, "OSIP ", DecodeDataPacket, nullptr},
    {0x8023, "OSICP", DecodeDataPacket, nullptr},
    {0x0029, "APTP ", DecodeDataPacket, nullptr},
    {0x8029, "APTCP", DecodeDataPacket, nullptr},
    {0x002D, "VJCTP", DecodeDataPacket, nullptr},
    {0x002F, "VJUTP", DecodeDataPacket, nullptr},
    {0x0031, "BRD  ", DecodeDataPacket, nullptr},
    {0x8031, "BRD_C", DecodeDataPacket, nullptr},
    {0x803F, "NBFCP", DecodeDataPacket, nullptr},
    {0x0000, "0000 ", DecodeDataPacket, nullptr},
}};

}  // namespace

const PppProtocol& FindPppProtocol(USHORT number) {
  for (const PppProtocol& protocol : PppProtocols) {
    if (protocol.number == number) return protocol;
  }
  // Reached for numbers without a row. Number 0 has its own row, so it gets the name "0000 " and
  // not the null name returned here.
  return UnknownPppProtocol;
}
