// INFO_IND: the elements of a call's received messages, passed to the
// applications holding the call as their info masks ask, with the charge
// units read from national charging texts and network elements.
#pragma once

#include "ntdef.h"

struct AppRecord;
struct L3CallRecord;
struct L3Descriptor;
struct PlciRecord;

inline constexpr USHORT INFO_NUMBER_CHARGE_UNITS = 0x4000;
inline constexpr USHORT INFO_NUMBER_MESSAGE_TYPE = 0x8000;

// What the application's info mask asks for of the received message.
void SendCallInfo(AppRecord* application, const PlciRecord* record, const L3Descriptor* descriptor);

// 1 when the element was charging information (INFO_IND with the units
// may have gone out), else 0.
USHORT BuildChargeInfo(AppRecord* application, ULONG plci, UCHAR identifier, const UCHAR* contents, USHORT length);

// For every received message of a call: its owning record's application,
// or every application the call is offered to.
void L3InfoToApps(L3CallRecord* call, const L3Descriptor* descriptor);
