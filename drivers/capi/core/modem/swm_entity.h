// Entity 17: the soft-modem channel at the B2 level of a modem or fax
// connection. It carries the B channel's G.711 sample blocks between the
// transparent B-channel controller below and the kit's adapter, and the
// connection's data between the adapter and the NCCI entity above. The
// adapter and the kit answer through the Bch* callbacks.
#pragma once

#include "b_protocol_params.h"
#include "buffer_descriptor.h"
#include "capi/capi_info.h"
#include "entity_message.h"
#include "fax_call_state.h"
#include "ntdef.h"

struct NcciRecord;

inline constexpr USHORT SWM_MODE_ANSWERING = 0x0001;  // the call came from the network
inline constexpr USHORT SWM_MODE_DATA_MODEM = 0x0002;  // else fax

inline constexpr USHORT SWM_HEAP_SIZE = 2048;

// The entity's own errors; each ends the connection through the adapter.
inline constexpr USHORT SWM_ERR_RESET_DATA = 1;
inline constexpr USHORT SWM_ERR_TAKEN_TOO_MUCH = 3;
inline constexpr USHORT SWM_ERR_QUEUE_TOO_LONG = 4;
inline constexpr USHORT SWM_ERR_HEAP_EXHAUSTED = 5;
inline constexpr USHORT SWM_ERR_NOT_HELD = 9;
inline constexpr USHORT SWM_ERR_STATE = 10;
// The info of a DATA_B3 block refused because the connection takes no data.
inline constexpr USHORT SWM_INFO_DATA_NOT_ALLOWED = CAPI_WRONG_STATE;

inline constexpr USHORT SWM_SEND_QUEUE_LINKS = 255;

// The longest NCPI that reaches the application.
inline constexpr USHORT SWM_NCPI_MAX = 112;

struct SwmChannelContext {
  NcciRecord* connection;
  USHORT modeFlags;
  USHORT active;
  USHORT entityBelow;
  USHORT entityAbove;
  SendBlock* sendQueue;  // DATA_B3 blocks from above, linked through txLink
  // (they never reach the B-channel controller)
  USHORT sendOffset;
  USHORT sentUnconfirmed;
  USHORT queuedRequests;
  USHORT confirmed;
  UCHAR transmitBlocked;
  UCHAR outOfReceiveBuffers;
  UCHAR releasePending;
  UCHAR dataAllowed;
  USHORT maxDataLength;
  const ModemBlock* modemBlock;
  const FaxBlock* faxBlock;
  BufferDescriptor* heldReceive;
  alignas(void*) UCHAR heap[SWM_HEAP_SIZE];
  FaxCallState fax;
};

// The operations of one kind of connection (data modem or fax) that the
// entity drives once it is started; each answers 0 or an error that ends
// the connection. endOfTransmission (all sample blocks confirmed) may be null.
struct SwmAdapter {
  USHORT (*dataRequest)(SwmChannelContext* context, USHORT length, const UCHAR* data, USHORT* taken);
  USHORT (*disconnectRequest)(SwmChannelContext* context);
  USHORT (*releaseRequest)(SwmChannelContext* context, USHORT error);
  USHORT (*dataIndication)(SwmChannelContext* context, USHORT length, const UCHAR* samples);
  USHORT (*dataConfirmation)(SwmChannelContext* context, USHORT length, const UCHAR* data);
  USHORT (*endOfTransmission)(SwmChannelContext* context);
};

void SwmEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data);

// Installs entity 17 with the data-modem and fax adapters.
void InstallSoftModem();

// Callbacks for the adapters and the kit; 0 = done. An NCPI is a CAPI
// struct: its length byte, then its content.
USHORT BchConnectConfirm(SwmChannelContext* context, const UCHAR* ncpi);
USHORT BchDisconnectIndication(SwmChannelContext* context, USHORT reason, const UCHAR* ncpi);
USHORT BchDataIndication(SwmChannelContext* context, USHORT length, const UCHAR* data);
USHORT BchResumeTransmit(SwmChannelContext* context);
USHORT BchSendBlock(SwmChannelContext* context, USHORT length, UCHAR* data);
USHORT BchShutdown(SwmChannelContext* context);
// The held receive buffer's data, taking one first when none is held; null
// when every buffer is in use.
UCHAR* BchGetReceiveBuffer(SwmChannelContext* context);
