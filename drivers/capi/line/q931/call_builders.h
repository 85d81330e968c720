// The messages of a call that the CAPI layer asks for with its parameters
// and that the call machine sends (ALERTING, CONNECT, DISCONNECT), and
// SETUP ACKNOWLEDGE.
#pragma once

#include "l3_parameters.h"
#include "ntdef.h"

struct DlMessage;
struct L3CallRecord;

// Each builds into `*built`; L3_OK, or no buffer, or an element that did
// not fit.
USHORT L3BuildAlerting(const L3CallRecord* call, const L3AdditionalInfo& info, DlMessage** built);
USHORT L3BuildConnect(const L3CallRecord* call, const L3ResponseParameters& response, const L3AdditionalInfo& info,
                      DlMessage** built);
// Cause 0 is sent as normal clearing, and in state 7 the cause is always
// 21; the call's cause becomes the one sent.
USHORT L3BuildDisconnect(L3CallRecord* call, USHORT cause, const L3AdditionalInfo& info, DlMessage** built);

// Sent at once; nothing when no buffer is free.
void L3SendSetupAck(const L3CallRecord* call);
