// The builders of every confirmation and indication the driver sends: each
// computes the message's size, takes one block from the application's heap
// and appends it to the application's queue. When the heap has no room the
// message is dropped and the application's message-lost flag set.
#pragma once

#include <span>

#include "capi_params.h"
#include "ntdef.h"

struct AppRecord;

// The maker's id at offset 12 of every manufacturer message of the driver.
inline constexpr UCHAR MfrId[4] = {'R', 'a', 'x', '_'};

// What a SETUP brought for CONNECT_IND: element contents, empty when absent.
struct ConnectIndElements {
  StructRef calledNumber;
  StructRef callingNumber;
  StructRef calledSubaddress;
  StructRef callingSubaddress;
  StructRef bc;
  StructRef llc;
  StructRef hlc;
};

// What a CONNECT brought for CONNECT_ACTIVE_IND.
struct ConnectActiveElements {
  StructRef connectedNumber;
  StructRef connectedSubaddress;
  StructRef llc;
};

// Any 14-byte confirmation: ident (controller, PLCI or NCCI) and info,
// numbered as its request.
void CapiSendConf(AppRecord* application, USHORT messageNumber, USHORT commandWord, ULONG ident, USHORT info);
void CapiSendConnectInd(AppRecord* application, ULONG plci, USHORT cip, const ConnectIndElements& elements);
// Null elements: three empty structs.
void CapiSendConnectActiveInd(AppRecord* application, ULONG plci, const ConnectActiveElements* elements);
// A bare cause value (high byte 0) is sent as 0x34xx.
void CapiSendDisconnectInd(AppRecord* application, ULONG plci, USHORT reason);
// INFO_IND: the info number and the element struct (cut to what a short
// struct holds).
void CapiSendInfoInd(AppRecord* application, ULONG plci, USHORT infoNumber, const UCHAR* element, USHORT length);
// CONNECT_B3_IND, CONNECT_B3_ACTIVE_IND, RESET_B3_IND, CONNECT_B3_T90_ACTIVE_IND.
void CapiSendB3Ind(AppRecord* application, USHORT commandWord, ULONG ncci, const InfoBlock* block);
void CapiSendDisconnectB3Ind(AppRecord* application, ULONG ncci, const InfoBlock* block);
void CapiSendDataB3Conf(AppRecord* application, ULONG ncci, USHORT messageNumber, USHORT dataHandle, USHORT info);
// `data` lies in the application's data area, below 4 GiB.
void CapiSendDataB3Ind(AppRecord* application, ULONG ncci, const UCHAR* data, USHORT dataLength, USHORT dataHandle,
                       USHORT flags);
// MANUFACTURER_CONF with a class's own data behind the class word:
// controller, MfrId, class, data; numbered as its request.
void CapiSendManufacturerConf(AppRecord* application, USHORT messageNumber, ULONG controller, USHORT mfrClass,
                              const UCHAR* data, USHORT dataLength);
// MANUFACTURER_IND: controller 1, MfrId, class, then `head` and `tail` one
// after the other; numbered from the application's counter. Nothing is sent
// when the whole would not fit a message's length word.
void CapiSendManufacturerInd(AppRecord* application, USHORT mfrClass, std::span<const UCHAR> head,
                             std::span<const UCHAR> tail = {});
