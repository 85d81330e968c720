// A group 3 fax terminal on linear 8 kHz samples over spandsp: T.30 with
// V.21 channel 2 signalling, V.27ter, V.29 and V.17 page modems, ECM, and
// polling. The pages it sends come from a fax TIFF file and those it
// receives go to one (see g3_pages.h). Which side sends follows from the
// files: the calling terminal with a file to send sends; without one it
// polls the answering terminal, which then sends its file.
#pragma once

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim::modem {

struct FaxSettings {
  bool calling = true;  // the calling terminal's role in T.30
  bool errorCorrection = true;
  int maxBitRate = 14400;  // 2400 and 4800: V.27ter; up to 9600: V.29 too; above: V.17 too
  std::string localIdent;
  std::string pageHeader;  // printed above each page sent; empty for none

  bool operator==(const FaxSettings&) const = default;
};

struct FaxLinkStatus {
  int bitRate = 0;  // 0 before the page modem is chosen
  bool errorCorrection = false;
  bool fineResolution = false;
  bool capabilitiesExchanged = false;
  int pagesSent = 0;
  int pagesReceived = 0;
  std::string remoteIdent;
  std::vector<std::uint8_t> nonStandardFacilities;
};

class FaxTerminal {
 public:
  // `sendFile` or `receiveFile` empty: nothing to send, or nothing taken.
  FaxTerminal(const FaxSettings& settings, const std::string& sendFile, const std::string& receiveFile);
  ~FaxTerminal();
  // spandsp keeps pointers to the object.
  FaxTerminal(const FaxTerminal&) = delete;
  FaxTerminal& operator=(const FaxTerminal&) = delete;

  void Receive(std::span<const std::int16_t> samples);
  // Fills all of `samples`, with silence where the terminal sends nothing.
  void Transmit(std::span<std::int16_t> samples);

  // Page data flows (T.30 phase C) or has flowed.
  bool PageTransferReached() const { return pageTransferReached_; }
  // Pages fully received so far.
  int PagesReceived() const { return pagesReceived_; }
  bool Finished() const { return finished_; }
  // spandsp's T30_ERR_* completion code, meaningful once finished.
  int Result() const { return result_; }
  FaxLinkStatus Status();

 private:
  static int PhaseD(t30_state_t* t30, void* user, int result);
  static void PhaseE(t30_state_t* t30, void* user, int result);
  void NotePhase();

  bool pageTransferReached_ = false;
  bool finished_ = false;
  int result_ = T30_ERR_OK;
  int pagesReceived_ = 0;
  fax_state_t fax_{};
};

}  // namespace sim::modem
