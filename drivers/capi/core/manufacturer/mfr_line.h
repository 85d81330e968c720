// The line configuration as applications see it (manufacturer class 32):
// the two terminal endpoints' SPIDs, states, services and directory
// numbers, read, rewritten and reported on change; the call notifications
// of the network's SPID answers; and the configuration path (class 33).
//
// Line indication (sub-kinds 1 and 3), from offset 18: u16 sub-kind, u16 1,
// u16 endpoint-1 state, u16 endpoint-2 state, u16 endpoint-1 services,
// u16 endpoint-2 services, then 12 structs: SPID 1, endpoint 1's five
// numbers, SPID 2, endpoint 2's five numbers (no zeros, no type octets).
#pragma once

#include <span>

#include "ntdef.h"

struct AdapterRecord;
struct AppRecord;
struct L3Descriptor;

inline constexpr USHORT MFR_CLASS_LINE = 32;
inline constexpr USHORT MFR_CLASS_CONFIG_PATH = 33;

enum MfrLineKind : USHORT {
  MFR_LINE_REPORT = 1,
  MFR_LINE_CALL_NOTIFICATION = 2,
  MFR_LINE_CHANGED = 3,
};

// Class 32, class data {u16 sub-operation, u16 value, rest}: 1 reports the
// line, 2 does nothing, 3 rewrites the endpoints from the rest and starts
// terminal initialisation again, 4 sets the application's line-notification
// flag to the value. The info of the confirmation.
USHORT MfrLineConfig(AppRecord* application, std::span<const UCHAR> classData, AdapterRecord* adapter);

// Endpoint states, services and the 12 structs of a line indication, one
// length byte each. False, changing nothing, when the data does not hold
// them all.
bool MfrApplyLineConfig(std::span<const UCHAR> data, AdapterRecord* adapter);

void MfrSendLineInd(AppRecord* application, AdapterRecord* adapter, USHORT subKind);
// Sub-kind 3 to every application whose line-notification flag is set.
void MfrNotifyAll(AdapterRecord* adapter);

// Sub-kind 2 of a message carrying a SPID element, to every application
// that configured the SPIDs: u16 2, u16 1, u16 service classes of its
// bearer capabilities, u16 `word`, u16 1 when it asked for information
// (element 0x32), a struct with the SPID element, a struct with the called
// number's digits.
void MfrSendCallNotification(const L3Descriptor* descriptor, USHORT word);

// Class 33: a struct with line 1's registry path, then a zero.
void MfrReportConfigPath(AppRecord* application, AdapterRecord* adapter);
