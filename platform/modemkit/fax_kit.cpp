/*
 * Runs fax calls on top of the modem library's fax terminal, driven entirely by its caller:
 * received samples and block confirmations push the call forward, and there is no thread or timer
 * here. A receiving call gets its terminal when the modem starts; a sending call gets it at the
 * end of its document, once the pages are in a TIFF file, and sends silence until then. Received
 * pages travel from the terminal's file into a buffer and out through the delivery hook. The map
 * of open calls is locked, but a kit's own state is not, so calls on one kit must not overlap.
 */
#include "modemkit/fax_kit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "modem/fax_terminal.h"
#include "modem/g3_pages.h"
#include "modem/g711_samples.h"
#include "sample_blocks.h"

using sim::modem::CodingLaw;
using sim::modem::FaxTerminal;
using sim::modem::G3Page;

namespace {

// The kit's map of fax call handles and its count of open calls, shared by
// both B channels' connections.
struct CallMap {
  std::mutex lock;
  // Bit n is set while handle n + 1 is in use.
  ULONG handles = 0;
  USHORT open = 0;
};
// Built on first use, which the language makes safe when two threads arrive together.
CallMap& Calls() {
  static CallMap calls;
  return calls;
}

}  // namespace

struct FaxKit {
  FaxKitHooks hooks{};
  PVOID context = nullptr;
  ULONG handle = 0;
  bool answering = false;
  USHORT maxDataLength = 0;
  FaxB3Config config{};
  USHORT mode = 0;
  // Once set, the configuration is frozen, because the terminal's settings and the direction of
  // the call are derived from it.
  bool started = false;
  bool connectedReported = false;
  bool documentEnded = false;
  // Set when the document gave no pages or its file could not be written; the call then ends at
  // the next received samples.
  bool documentFailed = false;
  // Both files are declared before the terminal, so at destruction the terminal goes first, while
  // the files it was given still exist.
  sim::modem::ScratchFile sendFile;
  sim::modem::ScratchFile receiveFile;
  std::vector<UCHAR> document;  // page data written so far
  // Compared with the count of pages sent to judge a call that is closed before its terminal
  // finished.
  int documentPages = 0;
  std::optional<FaxTerminal> terminal;
  modemkit::SampleBlocks<FAX_SAMPLE_BLOCK, FAX_BLOCKS_IN_FLIGHT> blocks;

  // Received pages handed over so far, and the rest of the one being handed over.
  int pagesDelivered = 0;
  std::vector<UCHAR> delivering;
  std::size_t deliveredBytes = 0;
};

namespace {

// This side sends unless polling turns the roles round.
bool Sending(const FaxKit& kit) { return kit.answering == (kit.config.polling != 0); }

CodingLaw LawOf(const FaxKit& kit) { return kit.mode & FAX_MODE_MU_LAW ? CodingLaw::MuLaw : CodingLaw::ALaw; }

// Gives the index that FaxCallStatus documents; a rate not listed here, such as 0, reads as 0,
// none.
USHORT RateIndex(int bitRate) {
  switch (bitRate) {
    case 2400: return 2;
    case 4800: return 3;
    case 7200: return 4;
    case 9600: return 5;
    case 12000: return 8;
    case 14400: return 9;
    default: return 0;
  }
}

sim::modem::FaxSettings SettingsOf(const FaxKit& kit) {
  sim::modem::FaxSettings settings;
  settings.calling = !kit.answering;
  settings.errorCorrection = kit.config.errorCorrection != 0;
  // The any-rate mode bit overrides a configured limit: maxRate 9600 stays 9600 without it and
  // becomes 14400 with it.
  settings.maxBitRate = kit.mode & FAX_MODE_ANY_RATE || kit.config.maxRate == 0 ? 14400 : kit.config.maxRate;
  settings.localIdent = kit.config.stationId;
  settings.pageHeader = kit.config.headLine;
  return settings;
}

void StartTerminal(FaxKit& kit) {
  // The terminal gets one path and an empty string for the other direction, so a call either sends
  // or receives pages. For a sending call the TIFF file must be complete before this runs.
  bool sending = Sending(kit);
  kit.terminal.emplace(SettingsOf(kit), sending ? kit.sendFile.Path() : std::string(),
                       sending ? std::string() : kit.receiveFile.Path());
}

void SendSamples(FaxKit& kit) {
  kit.blocks.Fill(
      [&kit](UCHAR* block) {
        // Starts as zeros, so a call whose terminal does not exist yet still sends silence and
        // keeps the sample stream running.
        std::array<std::int16_t, FAX_SAMPLE_BLOCK> linear{};
        if (kit.terminal) kit.terminal->Transmit(linear);
        sim::modem::LinearToG711(LawOf(kit), linear, {block, FAX_SAMPLE_BLOCK});
      },
      [&kit](UCHAR* block, USHORT length) { return kit.hooks.BchSendSamples(kit.context, block, length); });
}

// Hands received pages over as the adapter takes them; true once every
// page received so far is handed over.
bool DeliverPages(FaxKit& kit) {
  while (true) {
    while (kit.deliveredBytes < kit.delivering.size()) {
      // With 5000 bytes left and a limit of 2048 the pieces are 2048, 2048 and 904.
      auto piece = static_cast<USHORT>(std::min<std::size_t>(kit.maxDataLength, kit.delivering.size() - kit.deliveredBytes));
      // A refusal leaves deliveredBytes as it was, so the next fax_ReceiveSamples offers the same
      // piece again.
      if (kit.hooks.FaxDeliverBuffer(kit.context, kit.delivering.data() + kit.deliveredBytes, piece) != 0) return false;
      kit.deliveredBytes += piece;
    }
    // Reached once the current page is fully handed over, so pages leave in order and one at a
    // time.
    if (kit.pagesDelivered >= kit.terminal->PagesReceived()) return true;
    std::optional<G3Page> page = sim::modem::ReadG3TiffPage(kit.receiveFile.Path(), kit.pagesDelivered);
    if (!page) return true;  // not in the file yet
    ++kit.pagesDelivered;
    kit.delivering = std::move(page->data);
    kit.deliveredBytes = 0;
  }
}

}  // namespace

USHORT fax_OpenCalls() {
  std::lock_guard guard(Calls().lock);
  return Calls().open;
}

USHORT fax_OpenConnection(FaxKit** kit, const FaxKitHooks* hooks, PVOID context, BOOLEAN answering,
                          USHORT maxDataLength, ULONG* handle) {
  *kit = nullptr;
  CallMap& calls = Calls();
  // Held until return, so the limit check and the taking of a handle bit are one step for two
  // threads opening at once.
  std::lock_guard guard(calls.lock);
  if (calls.open >= FAX_MAX_CALLS) return FAX_ERR_CHANNEL_LIMIT;
  PVOID memory = hooks->KitAlloc(sizeof(FaxKit));
  if (memory == nullptr) return FAX_ERR_NO_MEMORY;
  auto* opened = new (memory) FaxKit;
  if (opened->sendFile.Path().empty() || opened->receiveFile.Path().empty()) {
    // The object was built by placement new in the driver's memory, so it is destroyed by hand
    // before the block goes back. No bit or count has been taken yet, so nothing else needs
    // undoing.
    opened->~FaxKit();
    hooks->KitFree(memory);
    return FAX_ERR_FILE;
  }
  // The number of low set bits is the lowest free bit: a map of binary 01 gives bit 1 and handle
  // 2, and binary 10 gives bit 0 and handle 1.
  int bit = std::countr_one(calls.handles);
  calls.handles |= 1u << bit;
  ++calls.open;
  opened->hooks = *hooks;
  opened->context = context;
  opened->answering = answering != 0;
  // A maximum of 0 would make every delivery piece empty, and DeliverPages would loop without end.
  opened->maxDataLength = std::max<USHORT>(maxDataLength, 1);
  opened->handle = static_cast<ULONG>(bit) + 1;
  *handle = opened->handle;
  *kit = opened;
  return FAX_OK;
}

USHORT fax_ApplyB3Config(FaxKit* kit, const FaxB3Config* config) {
  if (kit->started) return FAX_ERR_STATE;
  kit->config = *config;
  // The texts end inside their arrays whatever the caller left there.
  kit->config.stationId[sizeof kit->config.stationId - 1] = 0;
  kit->config.pollingId[sizeof kit->config.pollingId - 1] = 0;
  kit->config.headLine[sizeof kit->config.headLine - 1] = 0;
  return FAX_OK;
}

USHORT fax_StartFaxModem(FaxKit* kit, USHORT mode, USHORT, USHORT) {
  if (kit->started) return FAX_ERR_STATE;
  kit->started = true;
  kit->mode = mode;
  // A sending call waits for fax_EndOfDocument, since its page file is still empty here.
  if (!Sending(*kit)) StartTerminal(*kit);
  SendSamples(*kit);
  return FAX_OK;
}

USHORT fax_Write(FaxKit* kit, const UCHAR* data, USHORT length) {
  if (kit->documentEnded || !Sending(*kit)) return 0;
  // At most 4096 bytes go in per call: of 5000 offered, 4096 are taken and the caller must offer
  // the other 904 again.
  auto taken = std::min<USHORT>(length, FAX_SEND_BUFFER);
  kit->document.insert(kit->document.end(), data, data + taken);
  return taken;
}

USHORT fax_EndOfDocument(FaxKit* kit) {
  if (kit->documentEnded) return FAX_ERR_STATE;
  kit->documentEnded = true;
  if (!Sending(*kit)) return FAX_OK;
  std::vector<G3Page> pages = sim::modem::SplitG3Document(kit->document);
  kit->document = {};
  if (pages.empty() || !sim::modem::WriteG3Tiff(kit->sendFile.Path(), pages, kit->config.highResolution != 0)) {
    // The failure is not returned here: the caller sees FAX_OK, then FAX_CALL_ENDED from
    // fax_ReceiveSamples and the reason from fax_CapiReason.
    kit->documentFailed = true;
    return FAX_OK;
  }
  kit->documentPages = static_cast<int>(pages.size());
  StartTerminal(*kit);
  return FAX_OK;
}

USHORT fax_ReceiveSamples(FaxKit* kit, const UCHAR* samples, USHORT length) {
  if (!kit->started) return FAX_ERR_NOT_STARTED;
  if (kit->documentFailed) return FAX_CALL_ENDED;
  // The application writes its document once the call is connected, and
  // the sending side's T.30 waits for the whole document: so a sending call
  // is reported connected at its first samples, before the capabilities
  // are exchanged.
  if (!kit->connectedReported && Sending(*kit)) {
    kit->connectedReported = true;
    kit->hooks.FaxConnected(kit->context);
  }
  if (kit->terminal) {
    std::array<std::int16_t, FAX_SAMPLE_BLOCK> linear{};
    // Cuts the input to the size of the conversion buffer: 400 samples go through as 160, 160 and
    // 80.
    for (USHORT done = 0; done < length;) {
      auto piece = std::min<USHORT>(FAX_SAMPLE_BLOCK, static_cast<USHORT>(length - done));
      sim::modem::G711ToLinear(LawOf(*kit), {samples + done, piece}, linear);
      kit->terminal->Receive({linear.data(), piece});
      done = static_cast<USHORT>(done + piece);
    }
    // Checked after the new samples went in and before pages are delivered, so the adapter hears
    // of the connection ahead of its first page data.
    if (!kit->connectedReported && kit->terminal->PageTransferReached()) {
      kit->connectedReported = true;
      kit->hooks.FaxConnected(kit->context);
    }
    bool allHandedOver = DeliverPages(*kit);
    // A finished terminal is not enough: while the adapter refuses data the call stays open, and
    // later samples retry the delivery.
    if (kit->terminal->Finished() && allHandedOver) return FAX_CALL_ENDED;
  }
  SendSamples(*kit);
  return FAX_OK;
}

USHORT fax_TransmitDone(FaxKit* kit, const UCHAR* data, USHORT length) {
  if (!kit->started) return FAX_ERR_NOT_STARTED;
  // Confirmations must name the expected block and its length; a mismatch is reported and sends
  // nothing new.
  if (!kit->blocks.Confirm(data, length)) return FAX_ERR_SAMPLE_PATH;
  SendSamples(*kit);
  return FAX_OK;
}

void fax_GetStatus(FaxKit* kit, FaxCallStatus* status) {
  *status = FaxCallStatus{};
  status->sending = Sending(*kit);
  if (!kit->terminal) return;
  sim::modem::FaxLinkStatus link = kit->terminal->Status();
  status->rateIndex = RateIndex(link.bitRate);
  status->highResolution = link.fineResolution;
  status->errorCorrection = link.errorCorrection;
  status->capabilitiesExchanged = link.capabilitiesExchanged;
  status->pages = static_cast<USHORT>(status->sending ? link.pagesSent : link.pagesReceived);
  // Leaves room for the final zero, which the cleared status already holds: at most 20 characters
  // of the 21-byte array.
  std::size_t idLength = std::min(link.remoteIdent.size(), sizeof status->remoteId - 1);
  std::copy_n(link.remoteIdent.begin(), idLength, status->remoteId);
  status->nonStandardFacilitiesLength =
      static_cast<USHORT>(std::min(link.nonStandardFacilities.size(), sizeof status->nonStandardFacilities));
  std::copy_n(link.nonStandardFacilities.begin(), status->nonStandardFacilitiesLength, status->nonStandardFacilities);
}

USHORT fax_CapiReason(FaxKit* kit) {
  // Comes before the terminal check, because a failed document leaves no terminal and would
  // otherwise read as a local abort.
  if (kit->documentFailed) return FAX_REASON_SEND_UNDERRUN;
  if (!kit->terminal) return FAX_REASON_LOCAL_ABORT;
  // Every page sent was confirmed: what follows (DCN) changes nothing, and
  // the other terminal may clear the call before this one has ended.
  if (!kit->terminal->Finished())
    return Sending(*kit) && kit->documentPages > 0 && kit->terminal->Status().pagesSent == kit->documentPages
               ? FAX_REASON_NORMAL
               : FAX_REASON_LOCAL_ABORT;
  switch (kit->terminal->Result()) {
    case T30_ERR_OK:
      return FAX_REASON_NORMAL;
    case T30_ERR_CEDTONE:
    case T30_ERR_T0_EXPIRED:
    case T30_ERR_T1_EXPIRED:
      return FAX_REASON_NOT_G3;
    case T30_ERR_CANNOT_TRAIN:
    case T30_ERR_TX_BADDCS:
    case T30_ERR_TX_PHBDEAD:
      return FAX_REASON_TRAINING;
    case T30_ERR_INCOMPATIBLE:
    case T30_ERR_RX_INCAPABLE:
    case T30_ERR_TX_INCAPABLE:
    case T30_ERR_NORESSUPPORT:
    case T30_ERR_NOSIZESUPPORT:
    case T30_ERR_NOPOLL:
      return FAX_REASON_MODE_UNSUPPORTED;
    case T30_ERR_TX_GOTDCN:
    case T30_ERR_RX_DCNWHY:
    case T30_ERR_RX_DCNDATA:
    case T30_ERR_RX_DCNFAX:
    case T30_ERR_RX_DCNPHD:
    case T30_ERR_RX_DCNRRD:
    case T30_ERR_RX_DCNNORTN:
    case T30_ERR_RX_NOCARRIER:
    case T30_ERR_CALLDROPPED:
      return FAX_REASON_REMOTE_ABORT;
    case T30_ERR_FILEERROR:
    case T30_ERR_NOPAGE:
    case T30_ERR_BADTIFF:
    case T30_ERR_BADPAGE:
    case T30_ERR_BADTAG:
    case T30_ERR_BADTIFFHDR:
    case T30_ERR_NOMEM:
      // The same file or memory error is reported by direction: the sender could not supply its
      // pages, the receiver could not store them.
      return Sending(*kit) ? FAX_REASON_SEND_UNDERRUN : FAX_REASON_RECEIVE_OVERFLOW;
    default:
      return FAX_REASON_PROCEDURE;
  }
}

void fax_CloseConnection(FaxKit* kit) {
  CallMap& calls = Calls();
  {
    std::lock_guard guard(calls.lock);
    // Undoes the step in fax_OpenConnection: handle 2 clears bit 1, which makes that handle free
    // for the next call.
    calls.handles &= ~(1u << (kit->handle - 1));
    --calls.open;
  }
  // Copied out first, because the hooks live inside the kit and KitFree is needed after the kit is
  // destroyed.
  FaxKitHooks hooks = kit->hooks;
  kit->~FaxKit();
  hooks.KitFree(kit);
}
