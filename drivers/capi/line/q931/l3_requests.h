// What the CAPI layer asks of a call: each builds its message and hands it
// to the call machine (or to the link at once) with the machine's event.
#pragma once

#include "l3_parameters.h"
#include "ntdef.h"

struct L3CallRecord;

// SETUP kept for a repetition, then event 0x81; L3_OK or why not.
USHORT L3SetupRequest(L3CallRecord* call, const L3ConnectParameters& parameters, const L3AdditionalInfo& info);
// ALERTING with event 0x82.
USHORT L3AlertRequest(L3CallRecord* call, const L3AdditionalInfo& info);
// CONNECT with event 0x83.
USHORT L3SetupResponse(L3CallRecord* call, const L3ResponseParameters& response, const L3AdditionalInfo& info);
// DISCONNECT: at once when `direct`, else with event 0x85.
USHORT L3DisconnectRequest(L3CallRecord* call, bool direct, USHORT cause, const L3AdditionalInfo& info);
