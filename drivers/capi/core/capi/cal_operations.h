// The CAL_* operations: what the device layer calls to bring the
// controller up and down, register and release applications, answer the
// information requests and put and get CAPI messages. Results are CAPI
// info values (0 = success) unless said otherwise.
#pragma once

#include "cal_context.h"
#include "ntdef.h"

struct AppRecord;
struct CapiDeviceExtension;
struct ControllerConfig;

inline constexpr USHORT CAL_INFO_MANUFACTURER = 0;
inline constexpr USHORT CAL_INFO_VERSION = 2;
inline constexpr USHORT CAL_INFO_SERIAL_NUMBER = 3;
inline constexpr USHORT CAL_INFO_PROFILE = 4;

inline constexpr char CAL_MANUFACTURER_NAME[41] = "Vesk AG";

// Binds the card kind and the adapter record; state 0, no DATA_B3 areas.
void CAL_InitContext(CalContext* context, ULONG cardKind, AdapterRecord* adapter);

// 1: nothing to prepare.
ULONG CAL_InitGlobal();
// The card family of this build: 0.
ULONG CAL_GetCardFamily();
ULONG CAL_GetMaxApplications(const CalContext* context);

// The hardware steps belong to the adapter's resources; they run through
// its seams and set the layer's state.
ULONG CAL_InitCardHardware(ControllerConfig* configuration, CalContext* context);
ULONG CAL_InitPcCard(CalContext* context, ControllerConfig* configuration);
// State 3, the message kernel's system start, the DATA_B3 areas cleared; 1.
ULONG CAL_InitCardDriver(CalContext* context);
USHORT CAL_TestInterrupt(CalContext* context);
ULONG CAL_StartPresencePoll(CalContext* context);
ULONG CAL_DeinitCardHardware(ControllerConfig* configuration, CalContext* context);

// Kinds 0 manufacturer (64-byte buffer), 2 version (8), 3 serial number
// (8), 4 profile (64) of `controller`; another kind 0x1106.
USHORT CAL_GetInfo(CalContext* context, USHORT controller, USHORT kind, PVOID buffer);
USHORT CAL_GetProfile(CalContext* context, PVOID buffer, USHORT controller);

// `flags` (2 bytes) and `size` may not be null (0x1008).
USHORT CAL_CheckRegisterParams(USHORT messageBufferSize, USHORT maxLogicalConnection, USHORT maxBDataBlocks,
                               USHORT maxBDataLen, UCHAR* flags, ULONG* size);
// *applId is 0 on failure.
USHORT CAL_Register(CalContext* context, CapiDeviceExtension* device, USHORT messageBufferSize,
                    USHORT maxLogicalConnection, USHORT maxBDataBlocks, USHORT maxBDataLen, USHORT* applId);
USHORT CAL_Release(CalContext* context, USHORT applId);

// Puts one message of `length` readable bytes (the caller has checked that
// they hold what the message's Length claims). With `copy`, a DATA_B3_REQ
// and its data are copied into one of the application's DATA_B3 slots and
// the slot's copy is put, its Data field pointing at the slot's data: the
// caller's buffers are free again when the put returns and are never
// written. Its data are read from `data`, or from the message's own Data
// field when `data` is null (the kernel clients set it).
USHORT CAL_PutMessage(CalContext* context, const UCHAR* message, USHORT length, const UCHAR* data, BOOLEAN copy);

// Hands out the next message of the application; it stays valid until the
// application's next get.
USHORT CAL_GetMessage(CalContext* context, USHORT applId, const UCHAR** message);

// The get as a reader that may not be able to take the message uses it:
// the message is offered to `taker` under the stack mutex and taken only
// when the taker answers 0; any other answer leaves it first in the queue
// and is the result. The taker copies; it does not wait.
using CalMessageTaker = USHORT (*)(PVOID takerContext, const UCHAR* message);
USHORT CAL_TakeMessage(CalContext* context, USHORT applId, CalMessageTaker taker, PVOID takerContext);
