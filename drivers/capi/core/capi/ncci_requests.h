// The CAPI requests and responses of B3 connections, called by the
// dispatch with the application, the message and its length; each returns
// the put's answer and queues its confirmation.
#pragma once

#include "ntdef.h"

struct AppRecord;

USHORT CapiSelectBProtocolReq(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiConnectB3Req(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiConnectB3Resp(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiConnectB3ActiveResp(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiDisconnectB3Req(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiDisconnectB3Resp(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiResetB3Req(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiResetB3Resp(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiDataB3Req(AppRecord* application, const UCHAR* message, USHORT length);
USHORT CapiDataB3Resp(AppRecord* application, const UCHAR* message, USHORT length);
