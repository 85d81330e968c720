// Entity 16: the B2 level of X.25 on the D channel. It binds the
// controller's SAPI 16 packet link to the connection, copies packets
// between D-channel messages and the connection's buffers, and tells the
// link when the receiver is busy.
#pragma once

#include <array>

#include "ntdef.h"

struct NcciRecord;

inline constexpr ULONG D_PACKET_RECORDS = 4;
// The body of a D-channel message: the longest packet the link carries.
inline constexpr USHORT D_PACKET_BODY_MAX = 260;

struct DPacketRecord {
  ULONG state;  // 0 free, 2 bound
  USHORT link;
  NcciRecord* connection;
  USHORT receiveLimit;
  USHORT pending;  // handed up, not yet answered with BL_DATA_RESP
  USHORT busy;
  USHORT unbindOnRelease;
  USHORT highMark;
  USHORT lowMark;
};

extern std::array<DPacketRecord, D_PACKET_RECORDS> dPacketRecords;

// At driver load: every record free.
void DPacketRecordsInit();

void DPacketLinkEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter);
