// The D-channel message buffer shared by the LAPD links and the layers above
// them: a head with queue links and sending state, and a separate data block
// whose payload is data[start .. end). Both come from the stack pool.
#pragma once

#include "ntdef.h"

inline constexpr USHORT DL_MESSAGE_TAG = 0xABBA;

// Kinds of received data.
inline constexpr USHORT DL_KIND_UI_FRAME = 0;
inline constexpr USHORT DL_KIND_I_FRAME = 1;
// Kinds of messages layer 3 sends.
inline constexpr USHORT DL_KIND_CALL = 1;
inline constexpr USHORT DL_KIND_BEFORE_RELEASE = 2;

struct DlMessage {
  USHORT tag;  // DL_MESSAGE_TAG while the buffer is valid
  DlMessage* previous;
  DlMessage* next;
  USHORT instanceId;  // the creating instance
  USHORT reserved;
  USHORT kind;
  USHORT broadcast;  // received with TEI 127
  USHORT ns;         // N(S) given when sent in an I frame
  USHORT sent;       // 1 once sent in an I frame
  USHORT start;
  USHORT end;
  UCHAR* data;
};

// A cleared, tagged head with a data block of `dataLength` octets; null when
// either cannot be had, with nothing left allocated. Runs outside SyncCall.
DlMessage* DlMessageAlloc(USHORT dataLength);

// Frees data block and head of a tagged message; null and a buffer without
// the tag are ignored. The tag is cleared first, so a second free of the
// same message is ignored too.
void L3MsgFree(DlMessage* message);
