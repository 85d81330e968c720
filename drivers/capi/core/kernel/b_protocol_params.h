// The B1, B2 and B3 protocols of a call and their configurations, as a
// PLCI holds them and a connection copies them.
#pragma once

#include "ntdef.h"

// The link of B2 0 (X.75), 9 (V.120) and 3 (LAPD for X.25 on the D channel).
struct B2LinkParams {
  USHORT addressA;
  USHORT addressB;
  USHORT modulo;
  USHORT window;
};

// The B3 protocol (1 or 2, else 0) and its logical channel ranges; the
// X.25 layer takes these 18 bytes as they are.
struct B3ChannelParams {
  USHORT protocol;
  USHORT lic;
  USHORT hic;
  USHORT ltc;
  USHORT htc;
  USHORT loc;
  USHORT hoc;
  USHORT modulo;
  USHORT window;
};

inline constexpr ULONG FAX_B3_CONFIG_BYTES = 189;
inline constexpr UCHAR FAX_BLOCK_HEADER = 4;  // rate and transmit level

// B1 4: length counts the two words and the B3 configuration behind them.
struct FaxBlock {
  UCHAR length;
  USHORT rate;
  USHORT transmitLevel;
  UCHAR b3Config[FAX_B3_CONFIG_BYTES];
};

inline constexpr UCHAR MODEM_BLOCK_LENGTH = 14;

// B1 7, 8 and 9: length 14, or 0 for none.
struct ModemBlock {
  UCHAR length;
  USHORT rate;
  USHORT bitsPerCharacter;
  USHORT parity;
  USHORT stopBits;
  USHORT options;
  USHORT speedNegotiation;
  USHORT b2Options;
};

struct BProtocolParams {
  USHORT b1;
  USHORT b2;
  USHORT b3;
  USHORT b1ConfigWord;  // B1 0x8001: the block size
  B2LinkParams link;
  B3ChannelParams channels;
  FaxBlock fax;
  ModemBlock modem;
};
