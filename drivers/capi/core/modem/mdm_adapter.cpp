/*
 * Runs a data modem call of the kit for one B channel at a time, with the whole call held in one
 * static context. A connect request claims the context under a spin lock and opens the kit; the
 * first samples from the line start it. Received characters pass from the kit through a ring and
 * go up in blocks of the connection's size, while data to send goes straight into the kit, which
 * hands its samples down through a hook. The hooks work on the static context, so the kit may call
 * them only until the release closes it and gives the context back.
 */
#include "mdm_adapter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "capi_alloc.h"
#include "modem_trace.h"
#include "modemkit/mdm_kit.h"
#include "nt/ke.h"

namespace {

constexpr ULONG TRACE_MODEM = 0x1000000;
constexpr ULONG TRACE_SIZES = 2;
constexpr ULONG TRACE_MODEM_ERRORS = 0x11000000;
// Used for the trace only; no memory is allocated by it.
constexpr ULONG CONTEXT_SIZE = 48192;
// Delivery time is counted in units of eight samples, so 160 received samples add 20 units.
constexpr ULONG SAMPLES_PER_UNIT = 8;
constexpr UCHAR START_PENDING = 0x01;
constexpr UCHAR START_ANSWERING = 0x02;
constexpr USHORT OPTION_RETRAIN_OFF = 0x0001;
constexpr USHORT OPTION_GUARD_1800 = 0x0004;
constexpr USHORT OPTION_GUARD_550 = 0x0008;
constexpr USHORT OPTION_MU_LAW = 0x4000;
constexpr USHORT B2_NO_V42 = 0x0001;
constexpr USHORT B2_TRANSPARENT = 0x0004;
constexpr USHORT B2_NO_DETECTION = 0x0008;
constexpr USHORT B2_NO_COMPRESSION = 0x0010;
constexpr UCHAR MODEM_BLOCK_TRACE_BYTES = 15;

struct RateRow {
  USHORT rate;
  UCHAR code;
};
// Must stay in ascending order of rate, because MdmRateCode takes the first row that is not below
// the wanted rate.
constexpr RateRow kRates[] = {{300, 1},    {600, 2},    {1200, 3},   {1201, 4},   {2400, 5},   {4800, 6},
                              {7200, 8},   {9600, 9},   {12000, 10}, {14400, 11}, {16800, 18}, {19200, 19},
                              {21600, 20}, {24000, 21}, {26400, 22}, {28800, 23}, {31200, 24}, {33600, 25}};
constexpr ULONG HIGHEST_RATE_CODE = 25;

struct ModemContext {
  ULONG traceHandle;
  SwmChannelContext* channel;
  // Zero means the context is free; MDM_OPEN_MARKER means a connection has claimed it.
  ULONG openMarker;
  UCHAR startFlags;
  std::array<UCHAR, MDM_NCPI_BYTES> ncpi;
  // Characters per block sent up, from 1 to MDM_DELIVERY_MAX. Reaching it triggers a delivery.
  ULONG threshold;
  std::array<UCHAR, MDM_RING_SIZE> ring;
  ULONG ringSize;
  // Characters waiting between readPosition and writePosition. It tells a full ring from an empty
  // one, as the two positions are equal in both cases.
  ULONG fill;
  ULONG writePosition;
  ULONG readPosition;
  ULONG elapsedUnits;
  // Inside a call into the kit that offers received data: no flush step
  // from there, or the kit would offer the same bytes again.
  bool insideKitOffer;
  MdmKit* kit;
};

ModemContext modem;
ULONG traceHandles;
// Held around the test and the setting of the open marker: the two
// channels' workers may ask at the same time.
KSPIN_LOCK markerLock;

// The channel is compared too, so a request of another connection never reaches the call that has
// the context. After a release the old channel pointer stays behind, and the cleared marker is
// what makes this false.
bool IsOpen(const SwmChannelContext* context) {
  return modem.openMarker == MDM_OPEN_MARKER && modem.channel == context;
}

// Claims the one modem context; false when another connection has it.
bool ClaimMarker() {
  KIRQL irql;
  KeAcquireSpinLock(&markerLock, &irql);
  const bool free = modem.openMarker == 0;
  if (free) modem.openMarker = MDM_OPEN_MARKER;
  KeReleaseSpinLock(&markerLock, irql);
  return free;
}

void ClearMarker() {
  KIRQL irql;
  KeAcquireSpinLock(&markerLock, &irql);
  modem.openMarker = 0;
  KeReleaseSpinLock(&markerLock, irql);
}

// Takes the lowest clear bit and answers its number plus one: with bits 0 and 1 set, the handle is
// 3. Handles therefore run from 1 to 32.
ULONG TakeTraceHandle() {
  for (ULONG bit = 0; bit < 32; ++bit) {
    if ((traceHandles & (1u << bit)) == 0) {
      traceHandles |= 1u << bit;
      return bit + 1;
    }
  }
  return 1;
}

// Needs a handle from 1 to 32; with 0 the shift count would be out of range.
void FreeTraceHandle(ULONG handle) { traceHandles &= ~(1u << (handle - 1)); }

// Reads the rate and the link from the kit, so it has to run while the kit is open. The first byte
// holds the length of the rest, words go low byte first (0x8340 becomes 0x40, 0x83), and bytes not
// named in the list become zero.
void BuildNcpi() {
  const ULONG rate = mdm_GetParameter(modem.kit, MDM_PARAM_RATE);
  USHORT protocol = MDM_NCPI_NONE;
  switch (mdm_GetParameter(modem.kit, MDM_PARAM_LINK)) {
    case MDM_LINK_PLAIN: protocol = MDM_NCPI_PLAIN; break;
    case MDM_LINK_V42: protocol = MDM_NCPI_V42; break;
    default: break;
  }
  modem.ncpi = {MDM_NCPI_BYTES - 1, static_cast<UCHAR>(rate), static_cast<UCHAR>(rate >> 8),
                static_cast<UCHAR>(protocol), static_cast<UCHAR>(protocol >> 8)};
  ModemTraceHex(TRACE_MODEM, "NCPI", modem.ncpi.data(), MDM_NCPI_BYTES);
}

USHORT Set(USHORT parameter, ULONG value) { return mdm_SetParameter(modem.kit, parameter, value); }

// The modem block as the connection's configuration gave it: each field
// only when the block reaches it.
USHORT DecodeModemBlock(const ModemBlock& block) {
  // The lengths compared below are the ends of the fields in a row of words: the rate ends at 2,
  // the stop bits at 8, the options at 10 and the B2 options at 14. The first setting the kit
  // refuses stops the rest and its error is answered.
  const ULONG length = block.length;
  USHORT error = 0;
  if (length >= 2) error = Set(MDM_PARAM_MAX_RATE, MdmRateCode(block.rate));
  if (error == 0) {
    const ULONG format = length >= 8 ? MdmCharacterFormat(block.bitsPerCharacter, block.parity, block.stopBits) : 0;
    error = Set(MDM_PARAM_CHARACTER_FORMAT, format);
  }
  if (error == 0 && length >= 10) {
    const USHORT options = block.options;
    error = Set(MDM_PARAM_RETRAIN, (options & OPTION_RETRAIN_OFF) == 0 ? 3 : 1);
    // With both guard tone bits set, 1800 wins.
    if (error == 0 && (options & OPTION_GUARD_1800) != 0) error = Set(MDM_PARAM_GUARD_TONE, 2);
    else if (error == 0 && (options & OPTION_GUARD_550) != 0) error = Set(MDM_PARAM_GUARD_TONE, 1);
    if (error == 0 && (options & OPTION_MU_LAW) != 0) error = Set(MDM_PARAM_CODING_LAW, 1);
  }
  if (error == 0 && length >= 14) {
    const USHORT b2 = block.b2Options & 0x1F;
    if (error == 0 && (b2 & B2_NO_V42) != 0) error = Set(MDM_PARAM_ERROR_CORRECTION, 0);
    if (error == 0 && (b2 & B2_TRANSPARENT) != 0) error = Set(MDM_PARAM_TRANSPARENT, 1);
    if (error == 0 && (b2 & B2_NO_DETECTION) != 0) error = Set(MDM_PARAM_ERROR_CORRECTION, 0);
    if (error == 0 && (b2 & B2_NO_COMPRESSION) != 0) error = Set(MDM_PARAM_COMPRESSION, 0);
  }
  return error;
}

// Writes the block back as bytes for the trace, low byte first: the length byte and seven words
// make the 15 of MODEM_BLOCK_TRACE_BYTES.
void TraceConnect(USHORT modeFlags, USHORT maxDataLength, const ModemBlock& block) {
  std::array<UCHAR, MODEM_BLOCK_TRACE_BYTES> bytes{block.length};
  const USHORT words[] = {block.rate,    block.bitsPerCharacter, block.parity,   block.stopBits,
                          block.options, block.speedNegotiation, block.b2Options};
  for (size_t i = 0; i < std::size(words); ++i) {
    bytes[1 + 2 * i] = static_cast<UCHAR>(words[i]);
    bytes[2 + 2 * i] = static_cast<UCHAR>(words[i] >> 8);
  }
  ModemTrace(TRACE_MODEM, "MDM_ConnectRequest", {modeFlags, maxDataLength});
  ModemTraceHex(TRACE_MODEM, "modem block", bytes.data(), MODEM_BLOCK_TRACE_BYTES);
  ModemTrace(TRACE_SIZES, "Context Size", {CONTEXT_SIZE});
}

// Hands the waiting characters up, a receive buffer at a time.
USHORT Deliver(ULONG units) {
  modem.elapsedUnits += units;
  int urgency = 0;
  // An urgency of 1 sends whole blocks only, 2 and 3 also the remainder. With 300 characters
  // waiting and a threshold of 128, urgency 1 sends two blocks and keeps 44; a higher one sends
  // the 44 as well.
  if (mdm_ReceivedDataWaiting(modem.kit)) urgency = 3;
  else if (modem.elapsedUnits > MDM_DELIVERY_UNITS) urgency = 2;
  else if (modem.fill >= modem.threshold) urgency = 1;
  if (urgency == 0) return 0;
  modem.elapsedUnits = 0;
  USHORT result = 0;
  while (modem.fill >= modem.threshold || (modem.fill > 0 && urgency >= 2)) {
    UCHAR* buffer = BchGetReceiveBuffer(modem.channel);
    // Without a receive buffer the characters stay in the ring for a later call.
    if (buffer == nullptr) break;
    const ULONG count = std::min(modem.fill, modem.threshold);
    // A block that runs over the ring's end is copied in two pieces: in a ring of 1000, 150
    // characters from position 900 go as 100 and 50, leaving the read position at 50.
    for (ULONG done = 0; done < count;) {
      const ULONG piece = std::min(count - done, modem.ringSize - modem.readPosition);
      std::memcpy(buffer + done, modem.ring.data() + modem.readPosition, piece);
      modem.readPosition = (modem.readPosition + piece) % modem.ringSize;
      done += piece;
    }
    modem.fill -= count;
    result = BchDataIndication(modem.channel, static_cast<USHORT>(count), buffer);
  }
  // With room in the ring again, the kit may offer what it held back. The flag is set around the
  // flush, so a Deliver reached from the queue hook during it does not start another one.
  if (modem.fill < MDM_DELIVERY_MAX && !modem.insideKitOffer) {
    modem.insideKitOffer = true;
    mdm_V42ReceiveFlush(modem.kit);
    modem.insideKitOffer = false;
  }
  return result;
}

void HookConnected(PVOID) {
  BuildNcpi();
  BchConnectConfirm(modem.channel, modem.ncpi.data());
}

void HookResumeTransmit(PVOID) { BchResumeTransmit(modem.channel); }

USHORT HookSendBlock(PVOID, UCHAR* data, USHORT length) { return BchSendBlock(modem.channel, length, data); }

int HookQueueReceivedBlock(PVOID, const UCHAR* data, ULONG length) {
  // The hook can be reached from the flush in Deliver, which has set the flag already. Only the
  // outermost caller clears it, or the rest of that flush would run unguarded.
  const bool outer = !modem.insideKitOffer;
  modem.insideKitOffer = true;
  const int result = MdmQueueReceivedBlock(data, length);
  if (outer) modem.insideKitOffer = false;
  return result;
}

constexpr MdmKitHooks kHooks{CapiAlloc, CapiFree, HookConnected, HookResumeTransmit, HookSendBlock,
                             HookQueueReceivedBlock};

}  // namespace

const SwmAdapter kDataModemAdapter{MDM_DataRequest,    MDM_DisconnectRequest, MDM_ReleaseRequest,
                                   MDM_DataIndication, MDM_DataConfirmation,  nullptr};

KSPIN_LOCK* MdmMarkerLock() { return &markerLock; }

// Rounds up to the next listed rate: 9601 gives the code of 12000, which is 10. Zero and anything
// above 33600 give the highest code.
ULONG MdmRateCode(USHORT rate) {
  for (const RateRow& row : kRates) {
    if (rate != 0 && row.rate >= rate) return row.code;
  }
  return HIGHEST_RATE_CODE;
}

// Packs the format into one byte: character bits in the low four (0 becomes 8), the stop bit value
// in bit 5, parity in bits 6 and 7. Seven bits with parity 1 and stop bits 1 give 0x07 | 0x40 |
// 0x20 = 0x67.
ULONG MdmCharacterFormat(USHORT bitsPerCharacter, USHORT parity, USHORT stopBits) {
  const ULONG bits = (bitsPerCharacter & 0x0F) == 0 ? 8 : bitsPerCharacter & 0x0F;
  return bits | (static_cast<ULONG>(parity & 3) << 6) | (static_cast<ULONG>(stopBits & 1) << 5);
}

USHORT MDM_ConnectRequest(SwmChannelContext* context, USHORT modeFlags, USHORT maxDataLength,
                          const ModemBlock* block) {
  // Nothing in the context may be touched before the claim succeeds, as it may belong to a running
  // call.
  if (!ClaimMarker()) return MDM_ERR_ALREADY_OPEN;
  modem.traceHandle = 0;
  modem.channel = nullptr;
  modem.startFlags = 0;
  modem.ncpi = {};
  modem.fill = modem.writePosition = modem.readPosition = modem.elapsedUnits = 0;
  modem.insideKitOffer = false;
  modem.kit = nullptr;
  modem.traceHandle = TakeTraceHandle();
  modem.channel = context;
  TraceConnect(modeFlags, maxDataLength, *block);
  modem.startFlags = START_PENDING | ((modeFlags & SWM_MODE_ANSWERING) != 0 ? START_ANSWERING : 0);
  // At least 1, because with a threshold of 0 the loop in Deliver would keep sending empty blocks
  // for as long as it got buffers.
  modem.threshold = std::clamp<ULONG>(maxDataLength, 1, MDM_DELIVERY_MAX);
  modem.ringSize = MDM_RING_SIZE;
  USHORT error = mdm_Open(&modem.kit, &kHooks, &modem, modem.traceHandle);
  if (error != 0) {
    ModemTrace(TRACE_MODEM, "ERR. mdm_Open", {error});
  } else {
    error = DecodeModemBlock(*block);
    if (error != 0) {
      ModemTrace(TRACE_MODEM, "ERR. decode NCPD", {error});
      // The kit's memory goes back with the refusal.
      mdm_Close(modem.kit);
    }
  }
  // Every failure after the claim gives back the trace handle and the marker, so the next connect
  // request finds the context free.
  if (error != 0) {
    modem.kit = nullptr;
    FreeTraceHandle(modem.traceHandle);
    ClearMarker();
  }
  return error;
}

// A channel without an open call gets success with nothing taken, so callers have to look at
// `taken`.
USHORT MDM_DataRequest(SwmChannelContext* context, USHORT length, const UCHAR* data, USHORT* taken) {
  *taken = 0;
  if (!IsOpen(context)) return 0;
  ModemTrace(TRACE_MODEM, "MDM_DataRequest", {length});
  *taken = mdm_Write(modem.kit, data, length);
  return 0;
}

// Only asks the kit to end the call; the context stays claimed until MDM_ReleaseRequest.
USHORT MDM_DisconnectRequest(SwmChannelContext* context) {
  if (!IsOpen(context)) return 0;
  ModemTrace(TRACE_MODEM, "MDM_DisconnectRequest");
  mdm_Disconnect(modem.kit);
  return 0;
}

USHORT MDM_ReleaseRequest(SwmChannelContext* context, USHORT error) {
  ModemTrace(TRACE_MODEM, "MDM_ReleaseRequest", {error});
  // A refused connection has no kit to ask, so the caller's error goes up as the reason, without
  // an NCPI.
  if (!IsOpen(context)) {
    BchDisconnectIndication(context, error, nullptr);
    BchShutdown(context);
    return 0;
  }
  // The NCPI and the reason come from the kit and must be read before it is closed. The marker is
  // cleared last, since the indication still uses the context's NCPI and another channel could
  // claim the context from then on.
  BuildNcpi();
  const auto reason = static_cast<USHORT>(mdm_GetParameter(modem.kit, MDM_PARAM_REASON));
  mdm_Close(modem.kit);
  modem.kit = nullptr;
  BchDisconnectIndication(context, reason, modem.ncpi.data());
  BchShutdown(context);
  FreeTraceHandle(modem.traceHandle);
  ClearMarker();
  return 0;
}

USHORT MDM_DataIndication(SwmChannelContext* context, USHORT length, const UCHAR* samples) {
  if (!IsOpen(context)) {
    ModemTrace(TRACE_MODEM_ERRORS, "ERR. MDM_DataIndication wrong channel");
    return 0;
  }
  // The kit starts with the first samples from the line, not at the connect request. The flag is
  // cleared before the attempt, so the start is tried once per call.
  if ((modem.startFlags & START_PENDING) != 0) {
    modem.startFlags &= static_cast<UCHAR>(~START_PENDING);
    const USHORT error = mdm_Start(modem.kit, (modem.startFlags & START_ANSWERING) != 0 ? TRUE : FALSE);
    if (error != 0) return error;
  }
  const USHORT result = mdm_ReceiveSamples(modem.kit, samples, length);
  Deliver(length / SAMPLES_PER_UNIT);
  return result;
}

USHORT MDM_DataConfirmation(SwmChannelContext* context, USHORT length, const UCHAR* data) {
  if (!IsOpen(context)) {
    ModemTrace(TRACE_MODEM_ERRORS, "ERR. MDM_DataConfirmation wrong channel");
    return 0;
  }
  return mdm_TransmitDone(modem.kit, data, length);
}

// Takes a block whole or not at all: -1 means no room and nothing stored, 1 stored but the kit
// should hold back, 0 stored. Inside the kit's hook Deliver starts no flush, so it can only lower
// the fill and the room checked here stays valid.
int MdmQueueReceivedBlock(const UCHAR* data, ULONG length) {
  if (modem.fill >= modem.threshold) Deliver(0);
  if (length > modem.ringSize - modem.fill) return -1;
  for (ULONG done = 0; done < length;) {
    ULONG piece = std::min(length - done, modem.ringSize - modem.writePosition);
    // Stops a piece at the threshold so that a full block goes up at once. With a threshold of 100
    // and 60 waiting, 100 new characters go in as 40, a delivery, then 60. If no buffer was free,
    // the fill stays at the threshold and the rest just fills the ring.
    if (modem.fill < modem.threshold) piece = std::min(piece, modem.threshold - modem.fill);
    std::memcpy(modem.ring.data() + modem.writePosition, data + done, piece);
    modem.writePosition = (modem.writePosition + piece) % modem.ringSize;
    modem.fill += piece;
    done += piece;
    if (modem.fill >= modem.threshold) Deliver(0);
  }
  return modem.fill > MDM_HOLD_BACK_ABOVE ? 1 : 0;
}

ULONG MdmReceiveWaiting() { return modem.fill; }

// Has to run before the first connect request, which takes the lock; run during a call, it would
// give the context away.
void MdmAdapterInit() {
  KeInitializeSpinLock(&markerLock);
  modem.openMarker = 0;
  traceHandles = 0;
}
