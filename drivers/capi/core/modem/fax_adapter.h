// The fax adapter: runs a group 3 fax call of the kit for a B1 4
// connection through entity 17, at most two at a time (one per B channel).
// Page data goes to the kit as the application sends it and received pages
// come up in receive buffers; the NCPI of the connection's start and end
// tells the rate, the resolution, the pages and how the call ended.
#pragma once

#include "b_protocol_params.h"
#include "modemkit/fax_kit.h"
#include "ntdef.h"
#include "swm_entity.h"

inline constexpr USHORT FAX_ERR_NOT_OPEN = 0x2802;  // no fax call free, or the fax call is not open
inline constexpr USHORT FAX_ERR_DISCONNECTING = 0x2803;
inline constexpr USHORT FAX_ERR_NOT_RECEIVING = 0x1808;
inline constexpr USHORT FAX_ERR_CONFIRM_OUT_OF_STEP = 0x1601;
inline constexpr USHORT FAX_ERR_SAMPLES_OUTSTANDING = 0x1604;
inline constexpr USHORT FAX_ERR_SEND_FAILED = 0x8300;  // + BchSendBlock's code

inline constexpr USHORT FAX_CALLS_AT_ONCE = 2;

// Resolution word bits of the B3 configuration.
inline constexpr USHORT FAX_RESOLUTION_HIGH = 0x0001;
inline constexpr USHORT FAX_RESOLUTION_POLLING = 0x0002;
inline constexpr USHORT FAX_RESOLUTION_POLLING_ALSO = 0x0080;
inline constexpr USHORT FAX_RESOLUTION_CONFIG_2000 = 0x2000;
inline constexpr USHORT FAX_RESOLUTION_MU_LAW = 0x4000;
inline constexpr USHORT FAX_RESOLUTION_NO_ECM = 0x8000;

// NCPI option bits.
inline constexpr USHORT FAX_NCPI_HIGH_RESOLUTION = 0x0001;
inline constexpr USHORT FAX_NCPI_POLLING = 0x0082;
inline constexpr USHORT FAX_NCPI_NO_CAPABILITIES = 0x2000;
inline constexpr USHORT FAX_NCPI_MU_LAW = 0x4000;
inline constexpr USHORT FAX_NCPI_NO_ECM = 0x8000;

// The fax block as the adapter reads it: each field only as far as the
// block's length reaches, every text cut to its array.
struct FaxParameters {
  USHORT rate;
  USHORT transmitLevel;
  USHORT resolution;
  USHORT format;
  char stationId[FAX_ID_CHARS + 1];
  char headLine[sizeof FaxB3Config::headLine];
  UCHAR headerMode;
  char headerText[sizeof FaxB3Config::headLine];
  char pollingId[FAX_ID_CHARS + 1];
};

extern const SwmAdapter kFaxAdapter;

FaxParameters FaxParseBlock(const FaxBlock& block);

USHORT FaxConnectRequest(SwmChannelContext* context, USHORT modeFlags, USHORT maxDataLength, const FaxBlock* block);
USHORT FaxDataRequest(SwmChannelContext* context, USHORT length, const UCHAR* data, USHORT* taken);
USHORT FaxDisconnectRequest(SwmChannelContext* context);
// Ends the given connection: an open fax call with the kit's reason and the
// NCPI, any other (a refused one) with `error` as its reason.
USHORT FaxReleaseRequest(SwmChannelContext* context, USHORT error);
USHORT FaxDataIndication(SwmChannelContext* context, USHORT length, const UCHAR* samples);
USHORT FaxDataConfirm(SwmChannelContext* context, USHORT length, const UCHAR* data);
USHORT BchEndOfTransmission(SwmChannelContext* context);

// Fills the call's NCPI buffer (a CAPI struct) with `reason`, every field
// the remote station chose cut to fit; answers the reason.
USHORT FaxBuildNcpi(SwmChannelContext* context, UCHAR* buffer, USHORT reason);
// The same from the kit's status of the call, into a buffer of
// FAX_NCPI_BUFFER bytes; the NCPI's content is at most SWM_NCPI_MAX bytes.
void FaxFillNcpi(const FaxCallState& fax, const FaxCallStatus& status, UCHAR* buffer, USHORT reason);
// The kit's transmit level for a configured one (a signed word).
USHORT FaxTransmitLevel(USHORT configured);
// Fax calls open now.
USHORT FaxOpenCalls();
// No fax call open; once at load.
void FaxAdapterInit();
