/*
 * Runs one spandsp fax engine on blocks of line samples. The constructor sets up its T.30 layer,
 * after which Receive feeds it and Transmit drains it, and both then check whether page transfer
 * has begun. While it processes those blocks spandsp calls PhaseD and PhaseE with the object as
 * user pointer, and they store the page count, the result and the finished flag. Status reads the
 * other figures from the engine on request.
 */
#include "fax_terminal.h"

#include <algorithm>

namespace sim::modem {
namespace {

// spandsp's T.30 phases from the first of phase C (image data) to the last.
constexpr int FIRST_PAGE_PHASE = 5;
constexpr int LAST_PAGE_PHASE = 8;

// Picks modem families, not an exact rate: 4800 gives V.27ter alone, 9600 adds V.29, and 14400
// adds V.17 as well.
int ModemsUpTo(int maxBitRate) {
  int modems = T30_SUPPORT_V27TER;
  if (maxBitRate >= 7200) modems |= T30_SUPPORT_V29;
  if (maxBitRate >= 12000) modems |= T30_SUPPORT_V17;
  return modems;
}

}  // namespace

FaxTerminal::FaxTerminal(const FaxSettings& settings, const std::string& sendFile, const std::string& receiveFile) {
  fax_init(&fax_, settings.calling ? 1 : 0);
  fax_set_transmit_on_idle(&fax_, 1);
  t30_state_t* t30 = fax_get_t30_state(&fax_);
  t30_set_supported_modems(t30, ModemsUpTo(settings.maxBitRate));
  t30_set_ecm_capability(t30, settings.errorCorrection ? 1 : 0);
  // One-dimensional coding is the only form offered and stored, which is also the only one
  // ReadG3TiffPage accepts.
  t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION);
  t30_set_rx_encoding(t30, T4_COMPRESSION_ITU_T4_1D);
  t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION | T30_SUPPORT_FINE_RESOLUTION);
  if (!settings.localIdent.empty()) t30_set_tx_ident(t30, settings.localIdent.c_str());
  if (!settings.pageHeader.empty()) t30_set_tx_page_header_info(t30, settings.pageHeader.c_str());
  // The two -1 values set no first or last page, so the whole file is sent.
  if (!sendFile.empty()) t30_set_tx_file(t30, sendFile.c_str(), -1, -1);
  if (!receiveFile.empty()) t30_set_rx_file(t30, receiveFile.c_str(), -1);
  t30_set_phase_d_handler(t30, PhaseD, this);
  t30_set_phase_e_handler(t30, PhaseE, this);
}

FaxTerminal::~FaxTerminal() { fax_release(&fax_); }

void FaxTerminal::Receive(std::span<const std::int16_t> samples) {
  // spandsp reads the samples only.
  fax_rx(&fax_, const_cast<std::int16_t*>(samples.data()), static_cast<int>(samples.size()));
  NotePhase();
}

void FaxTerminal::Transmit(std::span<std::int16_t> samples) {
  int made = fax_tx(&fax_, samples.data(), static_cast<int>(samples.size()));
  // The engine may make fewer samples than asked: 100 of 160 leaves 60 to be zeroed. The max keeps
  // a negative count from moving the start before the block.
  std::fill(samples.begin() + std::max(made, 0), samples.end(), std::int16_t{0});
  NotePhase();
}

// The flag is never cleared, so it still holds in the later phases and after the call ends.
void FaxTerminal::NotePhase() {
  int phase = fax_.t30.phase;
  if (phase >= FIRST_PAGE_PHASE && phase <= LAST_PAGE_PHASE) pageTransferReached_ = true;
}

FaxLinkStatus FaxTerminal::Status() {
  t30_state_t* t30 = fax_get_t30_state(&fax_);
  t30_stats_t stats{};
  t30_get_transfer_statistics(t30, &stats);
  FaxLinkStatus status;
  status.bitRate = pageTransferReached_ ? stats.bit_rate : 0;
  status.errorCorrection = stats.error_correcting_mode != 0;
  // T.30's resolution of the current image, pixels per metre: taken from
  // the document at the sender, from the DCS at the receiver.
  status.fineResolution = pageTransferReached_ && t30->y_resolution >= T4_Y_RESOLUTION_FINE;
  // A terminal that received no DIS itself still counts once page transfer is reached, since that
  // follows the exchange.
  status.capabilitiesExchanged = t30->dis_received != 0 || pageTransferReached_;
  status.pagesSent = stats.pages_tx;
  status.pagesReceived = stats.pages_rx;
  if (const char* ident = t30_get_rx_ident(t30)) status.remoteIdent = ident;
  const std::uint8_t* nsf = nullptr;
  std::size_t nsfLength = t30_get_rx_nsf(t30, &nsf);
  // Copied, because the bytes belong to the engine and the status may outlive it.
  if (nsf != nullptr) status.nonStandardFacilities.assign(nsf, nsf + nsfLength);
  return status;
}

int FaxTerminal::PhaseD(t30_state_t* t30, void* user, int) {
  auto* self = static_cast<FaxTerminal*>(user);
  t30_stats_t stats{};
  t30_get_transfer_statistics(t30, &stats);
  // The statistic is a running total, so it is assigned and not added.
  self->pagesReceived_ = stats.pages_rx;
  return T30_ERR_OK;
}

void FaxTerminal::PhaseE(t30_state_t* t30, void* user, int result) {
  auto* self = static_cast<FaxTerminal*>(user);
  t30_stats_t stats{};
  t30_get_transfer_statistics(t30, &stats);
  self->pagesReceived_ = stats.pages_rx;
  self->finished_ = true;
  self->result_ = result;
}

}  // namespace sim::modem
