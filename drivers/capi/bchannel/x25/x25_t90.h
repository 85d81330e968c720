// T.90NL with T.70NL compatibility: an instance that does not yet know
// whether its peer speaks X.25 takes frames without an X.25 header as T.70NL
// data, sends its own data in T.70NL form, and turns to X.25 when the peer
// answers with a DIAGNOSTIC.
#pragma once

#include "ntdef.h"
#include "x25_message.h"

inline constexpr UCHAR T70NL_HEADER_FIRST = 0x01;
inline constexpr UCHAR T70NL_Q = 0x40;
inline constexpr UCHAR T70NL_M = 0x80;

// A received frame without an X.25 header, while the peer is undecided.
void X25T70Frame(X25Packet* frame);
// A DIAGNOSTIC from the peer while undecided: the peer speaks X.25.
void X25T90BecomesX25(X25Packet* diagnostic);

// User requests while undecided; each takes the packet over.
void X25T70ConnectResponse(X25Packet* packet);
void X25T70Disconnect(X25Packet* packet);
void X25T70Data(X25Packet* packet);

// What the instance forgets whenever its link is down: the T.70 copy, the
// held call request.
void X25ResetRestartContext();
