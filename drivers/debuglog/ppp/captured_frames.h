// Test support: PPP frames as a B channel carries them, each with the lines
// the decoder shows for it when the frames are decoded one after the other
// from a fresh decoder state (so the column headers appear where their
// countdowns put them).
#pragma once

#include <string>
#include <vector>

#include "ntdef.h"

// One frame and what the decoder must print for it. The entries form a sequence: the expected
// column headers depend on how many lines came before, so a decoder that sees a single entry from
// a fresh state may print other headers than those listed here.
struct CapturedFrame {
  // Says what the frame is; the bounds test puts it in its failure messages.
  const char* name;
  // The frame in hex, one byte per group. The leading ff 03 is optional: the 0x0057 entry starts
  // straight at its protocol field. In the control protocols the length field counts from the code
  // byte, so the first entry's 00 17 is 23: four bytes of code, identifier and length, then
  // options of 4, 5, 6, 2 and 2 bytes. Keep that sum right when editing an option.
  const char* hex;
  // 0 puts the code name under ___TX___ and 1 under ___RX___. The last entry uses 2 to get the
  // wrong direction line, which has a dot where the channel would be and shows nothing of the
  // packet.
  LONG direction;
  // Printed as the first character of the frame's PPP line; the IPCP entries use 2 so that a
  // channel other than 1 is covered.
  LONG channel;
  // The line texts without their time prefixes, compared exactly, so trailing blanks matter. One
  // frame can give several lines: an IP frame gives its PPP line, then the IP header line and a
  // line for the transport, with column headers between them when they are due.
  std::vector<std::string> lines;
};

// Returns the same list on every call, so references to its entries stay valid between calls.
inline const std::vector<CapturedFrame>& CapturedFrames() {
  // Order is part of the data: the PPP column header is expected before the first entry only, and
  // the IP and TCP headers before the second IP entry, so inserting, removing or moving a frame
  // can shift them. Values can be checked by hand. In the first MP entry c1 has bits 7 and 6 set,
  // hence B E; its low four bits and 23 make 0x123, S:291, and 00 21 is L:33. In the CHAP
  // challenge, length 28 less value size 16 less 5 leaves the 7 characters of gateway. PAP lines
  // end after the identifier.
  static const std::vector<CapturedFrame> frames{
      {"LCP Configure-Request with MRU, CHAP/MD5, magic number, PFC and ACFC",
       "ff 03 c0 21 01 05 00 17 01 04 05 f4 03 05 c2 23 05 05 06 12 34 56 78 07 02 08 02",
       0, 1,
       {
        "C PROT  ___TX___ ___RX___ CPID ",
        "1 LCP   CONF_REQ            5 MRU AUT (CHAP/MD5) MAG PFC ACFC "}},
      {"LCP Configure-Ack with ACCM and MS-CHAP",
       "ff 03 c0 21 02 05 00 19 02 06 00 0a 00 00 01 04 05 f4 03 05 c2 23 80 05 06 9a bc de f0",
       1, 1,
       {
        "1 LCP            CONF_ACK   5 ACCM (0x000A0000) MRU AUT (CHAP/MS) MAG "}},
      {"LCP Configure-Nak asking for PAP",
       "ff 03 c0 21 03 06 00 0c 01 04 05 dc 03 04 c0 23",
       1, 1,
       {
        "1 LCP            CONF_NAK   6 MRU AUT (PAP) "}},
      {"LCP Configure-Reject of the multilink options and callback",
       "ff 03 c0 21 04 07 00 18 11 04 05 f4 12 02 13 07 01 0a 0b 0c 0d 0d 03 06 17 04 00 01",
       0, 1,
       {
        "1 LCP   CONF_REJ            7 MRRU (1524) SSNH EPD CLBK (CP) LDIS(1) "}},
      {"LCP Echo-Request",
       "ff 03 c0 21 09 08 00 08 12 34 56 78",
       0, 1,
       {
        "1 LCP   ECHO_REQ            8 "}},
      {"IPCP Configure-Request with address, VJ compression and DNS",
       "ff 03 80 21 01 01 00 16 03 06 c0 a8 01 02 02 06 00 2d 0f 01 81 06 00 00 00 00",
       0, 2,
       {
        "2 IPCP  CONF_REQ            1 ADR 192.168.1.2 COMP 002D ?o81 "}},
      {"IPCP Configure-Nak with an address",
       "ff 03 80 21 03 01 00 0a 03 06 0a 00 00 07",
       1, 2,
       {
        "2 IPCP           CONF_NAK   1 ADR 10.0.0.7 "}},
      {"PAP Authenticate-Request",
       "ff 03 c0 23 01 01 00 16 05 61 6c 69 63 65 0b 53 33 63 72 33 74 50 61 73 73 77",
       0, 1,
       {
        "1 PAP   REQ                 1 "}},
      {"PAP Authenticate-Ack",
       "ff 03 c0 23 02 01 00 05 00",
       1, 1,
       {
        "1 PAP            ACK        1 "}},
      {"CHAP Challenge",
       "ff 03 c2 23 01 02 00 1c 10 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 67 61 74 65 77 61 79",
       1, 1,
       {
        "1 CHAP           CHALL      2 vs=16, gateway"}},
      {"CHAP Response",
       "ff 03 c2 23 02 02 00 1a 10 56 41 4c 55 45 53 45 43 52 45 54 42 59 54 45 53 61 6c 69 63 65",
       0, 1,
       {
        "1 CHAP  RESP                2 vs=16, alice"}},
      {"CHAP Success",
       "ff 03 c2 23 03 02 00 0b 57 65 6c 63 6f 6d 65",
       1, 1,
       {
        "1 CHAP           SUCC       2 Welcome"}},
      {"CBCP Callback-Request",
       "ff 03 c0 29 01 01 00 0e 01 02 02 08 0c 01 31 32 33 00",
       1, 1,
       {
        "1 CBCP           REQ        1 NONE USER (12s, 123) "}},
      {"CBCP Callback-Response",
       "ff 03 c0 29 02 01 00 0e 03 0a 0c 01 31 32 33 34 35 00",
       0, 1,
       {
        "1 CBCP  RSP                 1 PRE (12s, 12345) "}},
      {"MP fragment, begin and end",
       "ff 03 00 3d c1 23 00 21 45 00",
       0, 1,
       {
        "1 MP    DATA                  B E S:291 L:33"}},
      {"MP fragment, begin only",
       "ff 03 00 3d 81 24 00 21 45 00",
       0, 1,
       {
        "1 MP    DATA                  B - S:292 L:33"}},
      {"IP with TCP SYN to telnet",
       "ff 03 00 21 45 00 00 3c 1c 46 40 00 40 06 00 00 c0 a8 01 02 0a 00 00 01 04 d2 00 17 00 00 10 00 00 00 00 00 a0 02 72 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       0, 1,
       {
        "1 IP    DATA                  ",
        "0_0    60  7238 10    0  TCP 192.168.  1.  2  10.  0.  0.  1",
        "TCP   1234   TELNET       4096           0  10 ____S_  29200"}},
      {"IP with TCP push and ack",
       "ff 03 00 21 45 00 00 2c 20 00 40 00 40 06 00 00 0a 00 00 01 c0 a8 01 02 00 50 04 d2 12 34 56 78 00 00 10 01 50 18 20 00 00 00 00 00 48 54 54 50",
       1, 1,
       {
        "1 IP             DATA         ",
        "ToS _Len_ _ID__ Fl _FO_ Prot ______Src______ ______Dst______",
        "0_0    44  8192 10    0  TCP  10.  0.  0.  1 192.168.  1.  2",
        "TCP   _Src__ _Dst__ ___Seq____  ___Ack____ Len _Flag_ _Wind_",
        "TCP   80     1234    305419896        4097   5 _AP___   8192"}},
      {"IP with UDP to the name server",
       "ff 03 00 21 45 00 00 20 1c 46 40 00 40 11 00 00 c0 a8 01 02 0a 00 00 35 04 01 00 35 00 0c 00 00 61 62 63 64",
       0, 1,
       {
        "1 IP    DATA                  ",
        "0_0    32  7238 10    0  UDP 192.168.  1.  2  10.  0.  0. 53",
        "UDP   Src:  1025  Dest: 53"}},
      {"IP with ICMP echo request",
       "ff 03 00 21 45 10 00 20 1c 46 40 00 40 01 00 00 c0 a8 01 02 0a 00 00 01 08 00 00 00 00 01 00 01 70 69 6e 67",
       0, 1,
       {
        "1 IP    DATA                  ",
        "0_4    32  7238 10    0 ICMP 192.168.  1.  2  10.  0.  0.  1",
        "ICMP  Type:     8  Code:     0"}},
      {"IP with protocol 50 and total length 300",
       "ff 03 00 21 45 00 01 2c 1c 46 20 05 40 32 00 00 c0 a8 01 02 0a 00 00 01 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18",
       0, 1,
       {
        "1 IP    DATA                  ",
        "0_0   300  7238 01    5   50 192.168.  1.  2  10.  0.  0.  1",
        "  50:  01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 "}},
      {"CCP Configure-Request with STAC and MPPC",
       "ff 03 80 fd 01 03 00 0f 11 05 00 01 03 12 06 00 00 00 01",
       0, 1,
       {
        "1 CCP   CONF_REQ            3 STAC (HST 1 SEQ) MSPPC "}},
      {"CCP Reset-Request",
       "ff 03 80 fd 0e 04 00 06 12 34",
       1, 1,
       {
        "1 CCP            RES_REQ (1234)   4 "}},
      {"IPXCP Configure-Request",
       "ff 03 80 2b 01 02 00 16 01 06 00 00 00 01 02 08 00 11 22 33 44 55 04 04 00 04",
       0, 1,
       {
        "1 IPXCP CONF_REQ            2 NET 00000001 NOD 001122334455 RPROT "}},
      {"Protocol 0x0057 without address and control",
       "00 57 60 00 00 00",
       0, 1,
       {
        "1 x0057 DATA                  "}},
      {"Direction 2",
       "ff 03 c0 21 05 09 00 04",
       2, 1,
       {
        ". * wrong direction *"}},  };
  return frames;
}
