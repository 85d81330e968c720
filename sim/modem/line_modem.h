// A full-duplex data modem on linear 8 kHz samples: V.21, V.22, V.22bis or
// V.23 over spandsp, asynchronous characters or, on V.22 and V.22bis, V.42
// error correction (with detection and fall-back to plain characters when
// the other modem has none). Its whole state, spandsp's included, lives inside the object
// and it never allocates, so an owner that builds it in memory of its own
// accounts for every byte the modem uses.
#pragma once

// The states are members, so their layout must be known here.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_ring.h"

namespace sim::modem {

enum class Modulation : std::uint8_t {
  V21,     // 300 bit/s FSK
  V22,     // 1200 bit/s
  V22bis,  // 2400 bit/s, 1200 with a V.22 modem
  V23,     // 1200 bit/s from the answering modem, 75 bit/s back
};

enum class GuardTone : std::uint8_t { None, Hz550, Hz1800 };

enum class Link : std::uint8_t {
  None,   // not connected yet
  Plain,  // asynchronous characters
  V42,    // V.42 (LAPM)
};

enum class Parity : std::uint8_t { None, Odd, Even };

struct CharacterFormat {
  std::uint8_t dataBits = 8;  // 5..8
  Parity parity = Parity::None;
  std::uint8_t stopBits = 1;  // 1 or 2

  bool operator==(const CharacterFormat&) const = default;
};

struct ModemSettings {
  Modulation modulation = Modulation::V22bis;
  bool calling = true;  // the originating modem's frequencies and role
  bool errorCorrection = false;
  CharacterFormat format{};
  GuardTone guardTone = GuardTone::None;

  bool operator==(const ModemSettings&) const = default;
};

class LineModem {
 public:
  static constexpr std::size_t TRANSMIT_QUEUE = 1024;
  static constexpr std::size_t RECEIVE_QUEUE = 8192;

  explicit LineModem(const ModemSettings& settings);
  ~LineModem();
  // spandsp keeps pointers to the object.
  LineModem(const LineModem&) = delete;
  LineModem& operator=(const LineModem&) = delete;

  void Receive(std::span<const std::int16_t> samples);
  void Transmit(std::span<std::int16_t> samples);

  // Queues bytes to send; returns how many were taken.
  std::size_t Write(std::span<const std::uint8_t> bytes);
  std::size_t TransmitWaiting() const { return transmit_.Size(); }
  // Takes received bytes; returns how many.
  std::size_t Read(std::span<std::uint8_t> out);
  std::size_t ReceiveWaiting() const { return receive_.Size(); }
  // Asks the other modem to hold back its data (V.42 only; plain characters
  // that find the receive queue full are counted as overruns).
  void HoldReceive(bool hold);
  std::uint32_t ReceiveOverruns() const { return overruns_; }

  // Sends what is queued, then drops the carrier.
  void Hangup() { hangingUp_ = true; }
  bool CarrierOff() const { return carrierOff_; }

  Link GetLink() const { return link_; }
  // The connection's rate, the forward channel's for V.23; 0 before connection.
  int BitRate() const;
  // The other modem's carrier went after the connection was made.
  bool CarrierLost() const { return carrierLost_; }
  const ModemSettings& Settings() const { return settings_; }

 private:
  static int GetBit(void* user);
  static void PutBit(void* user, int bit);
  static void ModemStatus(void* user, int status);
  static void LinkStatus(void* user, int status);
  static int GetFrame(void* user, std::uint8_t* frame, int max);
  static void PutFrame(void* user, const std::uint8_t* frame, int length);
  static void PutByte(void* user, int byte);

  void StartFsk();
  void StartErrorCorrection();
  void CarrierUp();
  void Store(std::span<const std::uint8_t> bytes);
  int NextCharacterBit();
  bool Sending() const;

  ModemSettings settings_;
  Link link_ = Link::None;
  bool detecting_ = false;  // V.42 detection or establishment under way
  // The answering modem starts V.42 detection once its idle marks are out:
  // started at once, it could give up before a calling modem that trained
  // later sends its first detection pattern.
  bool v42Waiting_ = false;
  bool carrier_ = false;
  bool carrierLost_ = false;
  bool hangingUp_ = false;
  bool carrierOff_ = false;
  std::uint32_t overruns_ = 0;

  // Marks sent after the carrier came up, before the first character: the
  // other modem's receiver must be up and see idle line before a start bit.
  int idleBitsLeft_ = 0;
  // Bits the demodulator gives while it settles on a fresh carrier are not data.
  int settlingBitsLeft_ = 0;
  // The character being sent: its bits, least significant first.
  std::uint16_t characterBits_ = 0;
  int characterBitsLeft_ = 0;

  ByteRing<TRANSMIT_QUEUE> transmit_;
  ByteRing<RECEIVE_QUEUE> receive_;

  v22bis_state_t v22bis_{};
  fsk_tx_state_t fskTx_{};
  fsk_rx_state_t fskRx_{};
  v42_state_t v42_{};
  async_rx_state_t asyncRx_{};
};

}  // namespace sim::modem
