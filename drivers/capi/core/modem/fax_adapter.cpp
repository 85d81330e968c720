/*
 * Joins a modem channel to the fax kit. FaxConnectRequest claims a fax call, opens the kit, hands
 * it the parsed fax block and starts it. Page data then enters by FaxDataRequest and leaves by
 * HookDeliverBuffer, while line samples enter by FaxDataIndication and leave by HookSendSamples.
 * Sent samples wait in a ring of slots until FaxDataConfirm returns them in the order sent. The
 * call's state is in context->fax, where a failed send is stored for a later call to return. An
 * opened call must end in FaxReleaseRequest, which gives the claim back.
 */
#include "fax_adapter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "capi_alloc.h"
#include "mdm_adapter.h"
#include "modem_trace.h"
#include "modemkit/fax_kit.h"

namespace {

constexpr ULONG TRACE_FAX = 0x1000000;
constexpr ULONG TRACE_FAX_ERRORS = 0x11000000;
constexpr USHORT KIT_BUFFER_SIZE = 1024;
constexpr USHORT LEVEL_DEFAULT = 10;
constexpr USHORT LEVEL_MIN = 4;
constexpr USHORT LEVEL_MAX = 31;
constexpr USHORT FORMAT_MASK = 0x0007;
constexpr USHORT FORMAT_NO_PAGE_SETUP = 0x0080;
// Zero octets ahead of the reason in the NCPI's parameter struct, so the reason sits at offsets 8
// and 9 of its 12.
constexpr UCHAR T30_PARAMETER_BYTES = 8;
// The length byte and the longest NCPI the entity passes on.
constexpr ULONG NCPI_BYTES = 1 + SWM_NCPI_MAX;
static_assert(NCPI_BYTES <= FAX_NCPI_BUFFER);

// The rate of each kit rate index, as the NCPI gives it.
constexpr USHORT kRates[] = {0, 300, 2400, 4800, 7200, 9600, 7200, 9600, 12000, 14400};

// Open fax calls; changed under the modem open marker's lock, which both
// channels' workers take.
USHORT faxCalls;

// Test and increment happen under one lock, so two channels that connect at once cannot both take
// the last place. A true result must be matched by one ReturnFaxCall.
bool ClaimFaxCall() {
  KIRQL irql;
  KeAcquireSpinLock(MdmMarkerLock(), &irql);
  const bool free = faxCalls < FAX_CALLS_AT_ONCE;
  if (free) ++faxCalls;
  KeReleaseSpinLock(MdmMarkerLock(), irql);
  return free;
}

void ReturnFaxCall() {
  KIRQL irql;
  KeAcquireSpinLock(MdmMarkerLock(), &irql);
  --faxCalls;
  KeReleaseSpinLock(MdmMarkerLock(), irql);
}

SwmChannelContext* ContextOf(PVOID hookContext) { return static_cast<SwmChannelContext*>(hookContext); }

bool IsOpen(const SwmChannelContext* context) { return (context->fax.flags & FAX_CALL_OPEN) != 0; }

// The fax block as far as its length reaches: a struct's text is cut to
// the array it goes to and to the block's end.
class FaxBlockReader {
 public:
  // block.length does not count its own byte. With a length no greater than the header's the
  // reader starts out empty, where a plain subtraction could go below zero.
  explicit FaxBlockReader(const FaxBlock& block)
      : bytes_(block.b3Config),
        length_(std::min<ULONG>(block.length > FAX_BLOCK_HEADER ? block.length - FAX_BLOCK_HEADER : 0,
                                FAX_B3_CONFIG_BYTES)) {}

  bool Word(USHORT* word) {
    if (length_ - at_ < 2) return false;
    *word = static_cast<USHORT>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return true;
  }
  bool Byte(UCHAR* byte) {
    if (at_ == length_) return false;
    *byte = bytes_[at_++];
    return true;
  }
  template <size_t N>
  bool Text(char (&text)[N]) {
    UCHAR declared = 0;
    if (!Byte(&declared)) return false;
    // The text is cut to the array, but the position moves past all that is present, so the next
    // field is still found: with N of 21 and 30 bytes declared and present, 20 are copied and at_
    // moves by 30.
    const ULONG present = std::min<ULONG>(declared, length_ - at_);
    const ULONG kept = std::min<ULONG>(present, N - 1);
    std::memcpy(text, bytes_ + at_, kept);
    text[kept] = 0;
    at_ += present;
    return true;
  }

 private:
  const UCHAR* bytes_;
  ULONG length_;
  ULONG at_ = 0;
};

// A configured rate below 10 is an index of the rate table (the driver's
// own limit is one: 5 is 9,600), else a rate in bit/s; 0 is any.
USHORT MaxRateOf(USHORT configured) { return configured < std::size(kRates) ? kRates[configured] : configured; }

template <size_t N, size_t M>
void CopyText(char (&to)[N], const char (&from)[M]) {
  const size_t kept = std::min(std::strlen(from), N - 1);
  std::memcpy(to, from, kept);
  to[kept] = 0;
}

// Translates the parameters into the kit's configuration and notes in fax.flags what later steps
// need: FaxConnectRequest reads the mu-law bit for the modem mode, FaxFillNcpi the mu-law and
// polling bits. The flags must be reset beforehand, as bits are only added here.
USHORT FaxApplyB3Config(SwmChannelContext* context, const FaxParameters& parameters) {
  FaxCallState& fax = context->fax;
  FaxB3Config config{};
  config.maxRate = MaxRateOf(parameters.rate);
  config.highResolution = (parameters.resolution & FAX_RESOLUTION_HIGH) != 0;
  if ((parameters.resolution & FAX_RESOLUTION_MU_LAW) != 0) fax.flags |= FAX_CALL_MU_LAW;
  config.errorCorrection = (parameters.resolution & FAX_RESOLUTION_NO_ECM) == 0;
  if ((parameters.resolution & FAX_RESOLUTION_CONFIG_2000) != 0) fax.flags |= FAX_CALL_CONFIG_2000;
  CopyText(config.stationId, parameters.stationId);
  fax.pageFormat = parameters.format & FORMAT_MASK;
  config.pageFormat = fax.pageFormat;
  // Only the low byte counts: 0x0101 lets the head line through, 0x0081 keeps it out.
  if ((parameters.format & 0xFF) < FORMAT_NO_PAGE_SETUP) CopyText(config.headLine, parameters.headLine);
  if ((parameters.resolution & (FAX_RESOLUTION_POLLING | FAX_RESOLUTION_POLLING_ALSO)) != 0) {
    config.polling = TRUE;
    fax.flags |= FAX_CALL_POLLING;
    CopyText(config.pollingId, parameters.pollingId);
    CopyText(fax.pollingId, parameters.pollingId);
  }
  // The header line: the head line with mode "H", else the header text
  // when there is one.
  const auto mode = static_cast<char>(std::toupper(parameters.headerMode == 0 ? ' ' : parameters.headerMode));
  // 'h' and 'H' both keep the head line; a mode of 0 counts as a blank, so a header text then
  // replaces it.
  if (mode != 'H' && parameters.headerText[0] != 0) CopyText(config.headLine, parameters.headerText);
  return fax_ApplyB3Config(fax.kit, &config);
}

void TraceFaxBlock(const FaxBlock& block) {
  UCHAR bytes[1 + FAX_BLOCK_HEADER + FAX_B3_CONFIG_BYTES] = {block.length,
                                                             static_cast<UCHAR>(block.rate),
                                                             static_cast<UCHAR>(block.rate >> 8),
                                                             static_cast<UCHAR>(block.transmitLevel),
                                                             static_cast<UCHAR>(block.transmitLevel >> 8)};
  std::memcpy(bytes + 1 + FAX_BLOCK_HEADER, block.b3Config, FAX_B3_CONFIG_BYTES);
  ModemTraceHex(TRACE_FAX, "NCPD", bytes, std::min<ULONG>(1U + block.length, sizeof bytes));
}

// Writes the NCPI, a CAPI struct, into the call's buffer; what does not fit
// is cut, so that the whole NCPI reaches the application.
class NcpiWriter {
 public:
  explicit NcpiWriter(UCHAR* buffer) : buffer_(buffer) {}
  void Word(USHORT word) {
    buffer_[used_++] = static_cast<UCHAR>(word);
    buffer_[used_++] = static_cast<UCHAR>(word >> 8);
  }
  // A struct of at most `length` bytes, leaving `reserve` bytes for what follows.
  void Struct(const void* data, ULONG length, ULONG reserve) {
    // The 1 is the struct's own length byte. The reserve must not exceed what is left, or the
    // unsigned room would wrap.
    const ULONG room = NCPI_BYTES - used_ - 1 - reserve;
    const auto kept = static_cast<UCHAR>(std::min<ULONG>({length, room, 255}));
    buffer_[used_++] = kept;
    if (kept != 0) std::memcpy(buffer_ + used_, data, kept);
    used_ += kept;
  }
  // used_ starts at 1 to keep the first byte free for the length, which does not count itself.
  void Done() { buffer_[0] = static_cast<UCHAR>(used_ - 1); }

 private:
  UCHAR* buffer_;
  ULONG used_ = 1;
};

void HookConnected(PVOID hookContext) {
  SwmChannelContext* context = ContextOf(hookContext);
  FaxCallState& fax = context->fax;
  if ((fax.flags & FAX_CALL_CONNECTION_REPORTED) != 0) return;
  fax.flags |= FAX_CALL_CONNECTION_REPORTED;
  // Page formats 0 and 5 stand when sending, 0 and 1 when receiving; others become 0, so a
  // receiver configured with 3 reports 0. This comes before the NCPI is built because the NCPI
  // carries the format.
  const bool passes = fax.sending ? fax.pageFormat == 0 || fax.pageFormat == 5 : fax.pageFormat <= 1;
  if (!passes) fax.pageFormat = 0;
  FaxBuildNcpi(context, fax.ncpi, 0);
  BchConnectConfirm(context, fax.ncpi);
}

// A failed block stays the kit's; the failure ends the call at the next chance.
USHORT HookSendSamples(PVOID hookContext, UCHAR* data, USHORT length) {
  SwmChannelContext* context = ContextOf(hookContext);
  FaxCallState& fax = context->fax;
  // A block larger than a slot, or one more than the ring holds, is turned away without storing an
  // error, so later sample calls do not report it.
  if (length > FAX_SAMPLE_BLOCK || fax.slotsInFlight == FAX_SAMPLE_SLOTS) return SWM_ERR_HEAP_EXHAUSTED;
  const USHORT slot = static_cast<USHORT>((fax.firstSlot + fax.slotsInFlight) % FAX_SAMPLE_SLOTS);
  std::memcpy(fax.sampleSlots[slot], data, length);
  const USHORT code = BchSendBlock(context, length, fax.sampleSlots[slot]);
  if (code != 0) {
    // Kept so that FaxDataIndication, FaxDataConfirm or BchEndOfTransmission can return it later.
    fax.storedError = static_cast<USHORT>(FAX_ERR_SEND_FAILED + code);
    ModemTrace(TRACE_FAX_ERRORS, "BchSendBlock FAILED", {code});
    return code;
  }
  // The line gets the copy in the slot; the kit's own pointer is kept for fax_TransmitDone, once
  // the block is confirmed.
  fax.kitBlocks[slot] = data;
  ++fax.slotsInFlight;
  fax.unconfirmedSamples += length;
  return 0;
}

void HookResume(PVOID hookContext) {
  SwmChannelContext* context = ContextOf(hookContext);
  if ((context->fax.flags & FAX_CALL_RESUME_PENDING) == 0) return;
  // Cleared first, so that a FaxDataRequest made during the resume can set it again.
  context->fax.flags &= static_cast<USHORT>(~FAX_CALL_RESUME_PENDING);
  BchResumeTransmit(context);
}

// Received page data in a receive buffer of the application; with none
// free the kit keeps it and offers it again.
USHORT HookDeliverBuffer(PVOID hookContext, const UCHAR* data, USHORT length) {
  SwmChannelContext* context = ContextOf(hookContext);
  UCHAR* buffer = BchGetReceiveBuffer(context);
  if (buffer == nullptr) return 1;
  std::memcpy(buffer, data, length);
  return BchDataIndication(context, length, buffer);
}

constexpr FaxKitHooks kHooks{CapiAlloc, CapiFree, HookConnected, HookSendSamples, HookResume, HookDeliverBuffer};

// A sample-path result, or the stored failure when the kit had none.
USHORT WithStoredError(const SwmChannelContext* context, USHORT result) {
  return result != 0 ? result : context->fax.storedError;
}

}  // namespace

// Reads the fields in their order in the block and stops at the first that is missing; that field
// and those after it stay zero or empty, so a short block is accepted.
FaxParameters FaxParseBlock(const FaxBlock& block) {
  FaxParameters parameters{};
  parameters.rate = block.rate;
  parameters.transmitLevel = block.transmitLevel;
  FaxBlockReader reader(block);
  (void)(reader.Word(&parameters.resolution) && reader.Word(&parameters.format) &&
         reader.Text(parameters.stationId) && reader.Text(parameters.headLine) &&
         reader.Byte(&parameters.headerMode) && reader.Text(parameters.headerText) &&
         reader.Text(parameters.pollingId));
  return parameters;
}

const SwmAdapter kFaxAdapter{FaxDataRequest,    FaxDisconnectRequest, FaxReleaseRequest,
                             FaxDataIndication, FaxDataConfirm,       BchEndOfTransmission};

USHORT FaxTransmitLevel(USHORT configured) {
  // The sign is dropped: 0xFFF4 is -12 and gives 12, while 2 gives 4, 40 gives 31 and 0 the
  // default 10.
  const int magnitude = std::abs(static_cast<int>(static_cast<SHORT>(configured)));
  if (magnitude == 0) return LEVEL_DEFAULT;
  return static_cast<USHORT>(std::clamp<int>(magnitude, LEVEL_MIN, LEVEL_MAX));
}

// A failure before the flags are set leaves no claim held. After that an error leaves the kit open
// and the claim taken, until FaxReleaseRequest gives up both.
USHORT FaxConnectRequest(SwmChannelContext* context, USHORT modeFlags, USHORT maxDataLength, const FaxBlock* block) {
  FaxCallState& fax = context->fax;
  USHORT error = FAX_ERR_CHANNEL_LIMIT;
  if (ClaimFaxCall()) {
    error = fax_OpenConnection(&fax.kit, &kHooks, context, modeFlags == SWM_MODE_ANSWERING, maxDataLength,
                               &fax.handle);
    if (error != 0) ReturnFaxCall();
  }
  if (error == FAX_ERR_CHANNEL_LIMIT) {
    ModemTrace(TRACE_FAX, "Channel limit exceed");  // the line ends in one blank
    return FAX_ERR_NOT_OPEN;
  }
  if (error != 0) return error;
  // Assigned, not added, so no flag of an earlier call survives; FaxApplyB3Config then adds its
  // bits.
  fax.flags = FAX_CALL_OPEN | FAX_CALL_OPENED;
  TraceFaxBlock(*block);
  const FaxParameters parameters = FaxParseBlock(*block);
  error = FaxApplyB3Config(context, parameters);
  if (error != 0) return error;
  FaxCallStatus status{};
  fax_GetStatus(fax.kit, &status);
  fax.sending = status.sending;
  USHORT mode = modeFlags == SWM_MODE_ANSWERING ? FAX_MODE_ANSWER : 0;
  if (parameters.rate == 0) mode |= FAX_MODE_ANY_RATE;
  if ((fax.flags & FAX_CALL_MU_LAW) != 0) mode |= FAX_MODE_MU_LAW;
  return fax_StartFaxModem(fax.kit, mode, FaxTransmitLevel(parameters.transmitLevel), KIT_BUFFER_SIZE);
}

USHORT FaxDataRequest(SwmChannelContext* context, USHORT length, const UCHAR* data, USHORT* taken) {
  *taken = 0;
  if (!IsOpen(context)) return FAX_ERR_NOT_OPEN;
  if ((context->fax.flags & FAX_CALL_DISCONNECTING) != 0) return FAX_ERR_DISCONNECTING;
  *taken = fax_Write(context->fax.kit, data, length);
  // The kit took less than was offered; HookResume restarts the transmission only if this flag is
  // set.
  if (*taken < length) context->fax.flags |= FAX_CALL_RESUME_PENDING;
  return 0;
}

USHORT FaxDisconnectRequest(SwmChannelContext* context) {
  ModemTrace(TRACE_FAX, "FaxDisconnectRequest");
  if (!IsOpen(context)) return FAX_ERR_NOT_OPEN;
  // From here FaxDataRequest refuses further data, so none can follow the end of the document.
  context->fax.flags |= FAX_CALL_DISCONNECTING;
  return fax_EndOfDocument(context->fax.kit);
}

USHORT FaxReleaseRequest(SwmChannelContext* context, USHORT error) {
  FaxCallState& fax = context->fax;
  if (!IsOpen(context)) {
    // A refused connection ends alone: the open fax calls go on.
    BchDisconnectIndication(context, error, nullptr);
    BchShutdown(context);
    return FAX_ERR_NOT_OPEN;
  }
  // The reason and the NCPI must be taken while the kit is open, so closing it comes after both.
  const USHORT reason = fax_CapiReason(fax.kit);
  // The kit's own end of the call, or a connection ended once the call was
  // complete, is no error: the NCPI carries the kit's reason.
  FaxBuildNcpi(context, fax.ncpi, error == FAX_CALL_ENDED || reason == FAX_REASON_NORMAL ? reason : error);
  fax_CloseConnection(fax.kit);
  fax.kit = nullptr;
  // With the flags cleared a second release takes the branch above and cannot return the claim
  // twice.
  fax.flags = 0;
  ReturnFaxCall();
  ModemTrace(TRACE_FAX, "CAPI reason", {reason});
  BchShutdown(context);
  BchDisconnectIndication(context, reason, fax.ncpi);
  return 0;
}

USHORT FaxDataIndication(SwmChannelContext* context, USHORT length, const UCHAR* samples) {
  if (!IsOpen(context)) return FAX_ERR_NOT_RECEIVING;
  return WithStoredError(context, fax_ReceiveSamples(context->fax.kit, samples, length));
}

USHORT FaxDataConfirm(SwmChannelContext* context, USHORT length, const UCHAR* data) {
  if (!IsOpen(context)) return FAX_ERR_NOT_RECEIVING;
  FaxCallState& fax = context->fax;
  // Blocks must be confirmed in the order sent: data has to be the oldest slot, and its length
  // must fit within the samples still out.
  if (length == 0 || length > fax.unconfirmedSamples || fax.slotsInFlight == 0 ||
      data != fax.sampleSlots[fax.firstSlot])
    return FAX_ERR_CONFIRM_OUT_OF_STEP;
  // Taken before firstSlot moves on. The slot is freed before fax_TransmitDone runs, so a
  // HookSendSamples call from inside it finds room.
  UCHAR* kitBlock = fax.kitBlocks[fax.firstSlot];
  fax.firstSlot = static_cast<USHORT>((fax.firstSlot + 1) % FAX_SAMPLE_SLOTS);
  --fax.slotsInFlight;
  fax.unconfirmedSamples -= length;
  return WithStoredError(context, fax_TransmitDone(fax.kit, kitBlock, length));
}

USHORT BchEndOfTransmission(SwmChannelContext* context) {
  ModemTrace(TRACE_FAX, "BchEndOfTransmission", {context->fax.unconfirmedSamples});
  if (context->fax.unconfirmedSamples != 0) return FAX_ERR_SAMPLES_OUTSTANDING;
  return context->fax.storedError;
}

// Returns the reason unchanged. The kit must still be open, as its status is read here.
USHORT FaxBuildNcpi(SwmChannelContext* context, UCHAR* buffer, USHORT reason) {
  FaxCallStatus status{};
  fax_GetStatus(context->fax.kit, &status);
  FaxFillNcpi(context->fax, status, buffer, reason);
  ModemTraceHex(TRACE_FAX, "NCPI=", buffer, 1U + buffer[0]);
  return reason;
}

void FaxFillNcpi(const FaxCallState& fax, const FaxCallStatus& status, UCHAR* buffer, USHORT reason) {
  const bool polling = (fax.flags & FAX_CALL_POLLING) != 0;
  USHORT options = status.highResolution ? FAX_NCPI_HIGH_RESOLUTION : 0;
  if ((fax.flags & FAX_CALL_MU_LAW) != 0) options |= FAX_NCPI_MU_LAW;
  if (!status.errorCorrection) options |= FAX_NCPI_NO_ECM;
  if (!status.capabilitiesExchanged) options |= FAX_NCPI_NO_CAPABILITIES;
  if (polling) options |= FAX_NCPI_POLLING;
  UCHAR tail[4 + T30_PARAMETER_BYTES] = {};
  tail[T30_PARAMETER_BYTES] = static_cast<UCHAR>(reason);
  tail[T30_PARAMETER_BYTES + 1] = static_cast<UCHAR>(reason >> 8);
  // The ids are kept whole; the NSF gets what room is left.
  const ULONG pollingLength = polling ? ::strnlen(fax.pollingId, sizeof fax.pollingId) : 0;
  const ULONG pollingBytes = polling ? 1 + pollingLength : 0;
  // Bytes owed after the NSF: 1 for the empty struct, 13 for the parameter struct and the polling
  // id's share. A polling id of 5 characters takes 6, which makes 20.
  const ULONG afterNsf = 1 + (1 + sizeof tail) + pollingBytes;

  NcpiWriter writer(buffer);
  writer.Word(status.rateIndex < std::size(kRates) ? kRates[status.rateIndex] : 0);
  writer.Word(options);
  writer.Word(fax.pageFormat);
  writer.Word(status.pages);
  // The extra 1 is the length byte of the NSF, which is written next and may shrink to nothing.
  writer.Struct(status.remoteId, ::strnlen(status.remoteId, sizeof status.remoteId), 1 + afterNsf);
  writer.Struct(status.nonStandardFacilities,
                std::min<ULONG>(status.nonStandardFacilitiesLength, sizeof status.nonStandardFacilities), afterNsf);
  writer.Struct(tail, 0, afterNsf - 1);  // the kit keeps no word list
  writer.Struct(tail, sizeof tail, pollingBytes);
  if (polling) writer.Struct(fax.pollingId, pollingLength, 0);
  writer.Done();
}

USHORT FaxOpenCalls() { return faxCalls; }

// Only while no fax call is open: a later ReturnFaxCall would take the unsigned count below zero.
void FaxAdapterInit() { faxCalls = 0; }
