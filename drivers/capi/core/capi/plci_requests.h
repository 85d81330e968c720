// The call-control requests and responses of CAPI applications, turned
// into layer 3's actions on their calls.
#pragma once

#include "ntdef.h"

struct AppRecord;
struct PlciRecord;

USHORT CapiConnectReq(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiConnectResp(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiConnectActiveResp(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiAlertReq(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiInfoReq(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiDisconnectReq(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiDisconnectResp(AppRecord* application, const UCHAR* message, USHORT length);

// An offered call refused with CONNECT_RESP's reject value.
void CapiRejectCall(AppRecord* application, PlciRecord* record, USHORT reject);
