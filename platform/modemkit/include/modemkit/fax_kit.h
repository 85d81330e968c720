// The soft-modem kit's fax side: a group 3 fax call (T.30 with V.21
// channel 2 signalling, V.27ter, V.29 and V.17 page modems, ECM, polling)
// on the B channel's G.711 samples. The driver's fax adapter opens one per
// connection, applies the connection's B3 configuration, starts the fax
// modem and then feeds it the received samples and the confirmations of
// the sample blocks it sent; page data goes in with fax_Write and comes
// out through the FaxDeliverBuffer hook.
//
// Page data is raw G3: T.4 one-dimensional rows, least significant bit
// first, an EOL before each row and RTC after each page's last row; pages
// received come out the same way, one after another.
//
// The sending side's T.30 starts once its whole document is there (after
// fax_EndOfDocument): spandsp reads the pages to send from a fax TIFF file,
// which the kit writes in the temporary folder, and writes those it
// receives to another; both go at close.
//
// Memory: the kit's own state and spandsp's fax state come in one block
// from the driver's KitAlloc at open; the page data (the document being
// written and a received page being handed over) and spandsp's page
// buffers and TIFF files are the process's own, outside the pool.
#pragma once

#include "ntdef.h"

struct FaxKit;

struct FaxKitHooks {
  // The driver's memory: null when there is no room; KitFree answers 1 when it freed the block.
  PVOID (*KitAlloc)(ULONG size);
  ULONG (*KitFree)(PVOID block);
  // A receiving call reached the page transfer (rate, resolution and ECM
  // are known); a sending call got its first samples (it writes its
  // document next).
  void (*FaxConnected)(PVOID context);
  // A block of line samples to send; 0 when it went, else the block stays
  // the kit's and is offered again later. It stays untouched until confirmed.
  USHORT (*BchSendSamples)(PVOID context, UCHAR* data, USHORT length);
  // The send buffer has room again after a fax_Write that took less than offered.
  void (*FaxResumeHook)(PVOID context);
  // Received page data, at most the maximum data length given at open:
  // 0 took it, else nothing was taken and the kit offers it again later.
  USHORT (*FaxDeliverBuffer)(PVOID context, const UCHAR* data, USHORT length);
};

// Results of the kit's operations.
inline constexpr USHORT FAX_OK = 0;
inline constexpr USHORT FAX_ERR_NO_MEMORY = 0x1008;
inline constexpr USHORT FAX_ERR_SAMPLE_PATH = 0x1601;  // a confirmation for a block not sent next
inline constexpr USHORT FAX_ERR_NOT_STARTED = 0x1808;  // samples before the fax modem started
inline constexpr USHORT FAX_ERR_STATE = 0x2001;        // configured after the start, started twice
inline constexpr USHORT FAX_ERR_CHANNEL_LIMIT = 0x2802;  // two fax calls are open already
inline constexpr USHORT FAX_ERR_FILE = 0x2804;         // the page files could not be made
// The T.30 call is over and every received page was handed over;
// fax_CapiReason tells how it ended.
inline constexpr USHORT FAX_CALL_ENDED = 0x2A01;

inline constexpr USHORT FAX_MAX_CALLS = 2;
inline constexpr USHORT FAX_SEND_BUFFER = 4096;
// Samples per block the kit sends, and blocks it keeps on the way.
inline constexpr USHORT FAX_SAMPLE_BLOCK = 160;
inline constexpr USHORT FAX_BLOCKS_IN_FLIGHT = 3;

// fax_StartFaxModem's mode bits.
inline constexpr USHORT FAX_MODE_ANSWER = 1;
inline constexpr USHORT FAX_MODE_MU_LAW = 2;
inline constexpr USHORT FAX_MODE_ANY_RATE = 4;

// The B3 configuration as the adapter read it, every text cut to fit.
struct FaxB3Config {
  USHORT maxRate = 0;  // bit/s; 0 any
  BOOLEAN highResolution = FALSE;
  BOOLEAN errorCorrection = TRUE;
  USHORT pageFormat = 0;
  BOOLEAN polling = FALSE;  // the calling side fetches, the answering side is fetched from
  char stationId[21] = {};
  char pollingId[21] = {};
  char headLine[64] = {};  // printed above each page sent; empty for none
};

// What the call negotiated and did so far.
struct FaxCallStatus {
  USHORT rateIndex = 0;  // 0 none, 2 2400, 3 4800, 4 7200, 5 9600, 8 12000, 9 14400
  BOOLEAN highResolution = FALSE;
  BOOLEAN errorCorrection = FALSE;
  BOOLEAN capabilitiesExchanged = FALSE;
  BOOLEAN sending = FALSE;
  USHORT pages = 0;  // sent or received
  char remoteId[21] = {};
  UCHAR nonStandardFacilities[64] = {};
  USHORT nonStandardFacilitiesLength = 0;  // cut to the array
};

// CAPI reasons fax_CapiReason gives.
inline constexpr USHORT FAX_REASON_NORMAL = 0;
inline constexpr USHORT FAX_REASON_NOT_G3 = 0x3311;
inline constexpr USHORT FAX_REASON_TRAINING = 0x3312;
inline constexpr USHORT FAX_REASON_MODE_UNSUPPORTED = 0x3313;
inline constexpr USHORT FAX_REASON_REMOTE_ABORT = 0x3314;
inline constexpr USHORT FAX_REASON_PROCEDURE = 0x3315;
inline constexpr USHORT FAX_REASON_SEND_UNDERRUN = 0x3316;
inline constexpr USHORT FAX_REASON_RECEIVE_OVERFLOW = 0x3317;
inline constexpr USHORT FAX_REASON_LOCAL_ABORT = 0x3318;

// Opens a fax call; FAX_ERR_CHANNEL_LIMIT when FAX_MAX_CALLS are open.
// `handle` gets the call's handle (1 + its bit in the kit's map).
USHORT fax_OpenConnection(FaxKit** kit, const FaxKitHooks* hooks, PVOID context, BOOLEAN answering,
                          USHORT maxDataLength, ULONG* handle);
USHORT fax_ApplyB3Config(FaxKit* kit, const FaxB3Config* config);
// `level` is kept for the record: the line samples come at spandsp's level.
USHORT fax_StartFaxModem(FaxKit* kit, USHORT mode, USHORT level, USHORT bufferSize);
// Page data to send; returns how many bytes the kit took (none once the document ended).
USHORT fax_Write(FaxKit* kit, const UCHAR* data, USHORT length);
// The document is complete: the sending side starts its T.30.
USHORT fax_EndOfDocument(FaxKit* kit);
USHORT fax_ReceiveSamples(FaxKit* kit, const UCHAR* samples, USHORT length);
USHORT fax_TransmitDone(FaxKit* kit, const UCHAR* data, USHORT length);
void fax_GetStatus(FaxKit* kit, FaxCallStatus* status);
USHORT fax_CapiReason(FaxKit* kit);
void fax_CloseConnection(FaxKit* kit);
// Fax calls open now.
USHORT fax_OpenCalls();
