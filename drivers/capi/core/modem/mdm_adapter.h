// The data-modem adapter: runs the kit's data modem for the one modem
// connection the driver carries at a time (B1 7, 8 and 9). Received
// characters collect in a ring and go up in receive buffers; send data goes
// to the kit, which answers with sample blocks through entity 17.
#pragma once

#include "b_protocol_params.h"
#include "ntdef.h"
#include "nt/ke.h"
#include "swm_entity.h"

// A second modem connection while one is open.
inline constexpr USHORT MDM_ERR_ALREADY_OPEN = 0x2802;

inline constexpr ULONG MDM_OPEN_MARKER = 123456;
inline constexpr ULONG MDM_RING_SIZE = 6144;
inline constexpr ULONG MDM_DELIVERY_MAX = 2048;
// Received bytes waiting above which the kit holds back.
inline constexpr ULONG MDM_HOLD_BACK_ABOVE = 4096;
// Line time after which a partial buffer goes up, in units of 8 samples.
inline constexpr ULONG MDM_DELIVERY_UNITS = 400;

// The NCPI's protocol word.
inline constexpr USHORT MDM_NCPI_NONE = 0;
inline constexpr USHORT MDM_NCPI_V42 = 1;
inline constexpr USHORT MDM_NCPI_PLAIN = 4;
inline constexpr USHORT MDM_NCPI_V42BIS = 17;
inline constexpr UCHAR MDM_NCPI_BYTES = 5;

extern const SwmAdapter kDataModemAdapter;

USHORT MDM_ConnectRequest(SwmChannelContext* context, USHORT modeFlags, USHORT maxDataLength, const ModemBlock* block);
USHORT MDM_DataRequest(SwmChannelContext* context, USHORT length, const UCHAR* data, USHORT* taken);
USHORT MDM_DisconnectRequest(SwmChannelContext* context);
// Ends the given connection: the open one with the kit's reason and NCPI,
// any other (a refused one) with `error` as its reason.
USHORT MDM_ReleaseRequest(SwmChannelContext* context, USHORT error);
USHORT MDM_DataIndication(SwmChannelContext* context, USHORT length, const UCHAR* samples);
USHORT MDM_DataConfirmation(SwmChannelContext* context, USHORT length, const UCHAR* data);

// The kit's code for a requested maximum rate.
ULONG MdmRateCode(USHORT rate);
// The kit's character format parameter from bits per character, parity and stop bits.
ULONG MdmCharacterFormat(USHORT bitsPerCharacter, USHORT parity, USHORT stopBits);
// Stores the received bytes; -1 when they do not fit (nothing stored), 1
// when more than MDM_HOLD_BACK_ABOVE bytes then wait, else 0.
int MdmQueueReceivedBlock(const UCHAR* data, ULONG length);
// The lock of the open marker; the fax adapter counts its calls under it too.
KSPIN_LOCK* MdmMarkerLock();
// Closed, with no trace handle taken; once at load.
void MdmAdapterInit();
// Bytes waiting in the receive ring of the open connection.
ULONG MdmReceiveWaiting();
