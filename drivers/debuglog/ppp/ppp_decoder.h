// The PPP and IP frame decoders behind KormetPPPDecode: one PPP frame sent or
// received on a B channel becomes trace lines naming the protocol, the packet
// code and identifier and the negotiated options, and for IP frames the IP
// header and the TCP, UDP or ICMP header.
//
// The decoders keep one state for the whole driver and run only under the
// debug device's spin lock, which also guards the line buffer they write into.
#pragma once

#include <array>
#include <span>

#include "decoder_text.h"
#include "nt/time.h"
#include "ntdef.h"

// Column headers repeat: a line reads its countdown and decrements it, and a
// countdown read at 0 prints the header first and starts again.
struct ColumnCountdown {
  ULONG value;
  ULONG restart;

  bool HeaderDue() {
    if (value != 0) {
      --value;
      return false;
    }
    value = restart;
    return true;
  }
};

struct PppDecoderState {
  ColumnCountdown ppp{0, 40};
  ColumnCountdown ip{1, 10};
  ColumnCountdown tcp{1, 10};
  // The texts of the current PPP line.
  std::array<char, 8> protocolName{};
  std::array<char, 24> codeName{};
  DecoderText detail;
  DecoderText scratch;
};

// Where the lines go. Each line is delivered as two pieces, the decoder
// prefix and then the text; the printing side appends each to the monitor
// buffer and hands each to the debugger when the component asks for it.
struct PppLineSink {
  void* context;
  void (*Deliver)(void* context, const char* piece);
  // Local time of day for the prefix, read once per line.
  void (*QueryLocalTime)(void* context, TIME_FIELDS* time);
  // The shared line buffer; a line longer than it is cut.
  std::span<char> lineBuffer;
};

enum PPP_DIRECTION : LONG { PPP_SENT = 0, PPP_RECEIVED = 1 };

struct PppFrame {
  const UCHAR* data;
  ULONG length;
  LONG direction;
  LONG channel;
};

// The component's short name starts every prefix (its first three
// characters). Nothing is read at or beyond frame.length.
void PppDecodeFrame(PppDecoderState& state, const char* shortName, const PppFrame& frame,
                    const PppLineSink& sink);
