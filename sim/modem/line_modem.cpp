/*
 * Turns queued bytes into line samples and back, with spandsp pulling and pushing the bits.
 * `Transmit` runs the modulator, which asks `GetBit` for each bit; `Receive` runs the demodulator,
 * which hands bits and negative status codes to `PutBit`. A carrier moves the link from None to
 * Plain, or through V.42 detection to V42 or back to Plain, and the link decides whether bits pass
 * through character framing or LAPM. Both directions share this state without a lock, so the owner
 * must not let calls overlap.
 */
#include "line_modem.h"

#include <algorithm>
#include <bit>

namespace sim::modem {
namespace {

// spandsp's V.42 reports that the other modem showed no V.42 in detection
// or establishment: the call goes on with plain characters.
constexpr int V42_FALL_BACK = 8;

bool UsesV22bis(Modulation modulation) { return modulation == Modulation::V22 || modulation == Modulation::V22bis; }

// The originating modem sends on channel 1 of V.21 and listens on channel 2;
// on V.23 it sends on the 75 bit/s back channel.
int FskTransmitChannel(const ModemSettings& settings) {
  if (settings.modulation == Modulation::V21) return settings.calling ? FSK_V21CH1 : FSK_V21CH2;
  return settings.calling ? FSK_V23CH2 : FSK_V23CH1;
}
// The mirror of `FskTransmitChannel`: each modem listens on the channel the other sends on.
int FskReceiveChannel(const ModemSettings& settings) {
  if (settings.modulation == Modulation::V21) return settings.calling ? FSK_V21CH2 : FSK_V21CH1;
  return settings.calling ? FSK_V23CH1 : FSK_V23CH2;
}

int TransmitBitRate(const ModemSettings& settings) {
  switch (settings.modulation) {
    case Modulation::V21: return 300;
    case Modulation::V22: return 1200;
    case Modulation::V22bis: return 2400;
    case Modulation::V23: return settings.calling ? 75 : 1200;
  }
  return 0;
}

// spandsp's V.42 detection does not come through on the FSK channels: there
// the modem keeps to plain characters.
bool ErrorCorrectionRuns(const ModemSettings& settings) {
  return settings.errorCorrection && UsesV22bis(settings.modulation);
}

// Only V.23 differs by direction: the calling modem receives at 1200 bit/s and sends at 75.
int ReceiveBitRate(const ModemSettings& settings) {
  if (settings.modulation != Modulation::V23) return TransmitBitRate(settings);
  return settings.calling ? 1200 : 75;
}

int SpandspGuardTone(GuardTone tone) {
  switch (tone) {
    case GuardTone::None: return V22BIS_GUARD_TONE_NONE;
    case GuardTone::Hz550: return V22BIS_GUARD_TONE_550HZ;
    case GuardTone::Hz1800: return V22BIS_GUARD_TONE_1800HZ;
  }
  return V22BIS_GUARD_TONE_NONE;
}

int SpandspParity(Parity parity) {
  switch (parity) {
    case Parity::None: return ASYNC_PARITY_NONE;
    case Parity::Odd: return ASYNC_PARITY_ODD;
    case Parity::Even: return ASYNC_PARITY_EVEN;
  }
  return ASYNC_PARITY_NONE;
}

}  // namespace

LineModem::LineModem(const ModemSettings& settings) : settings_(settings) {
  const CharacterFormat& format = settings_.format;
  async_rx_init(&asyncRx_, format.dataBits, SpandspParity(format.parity), format.stopBits, 0, PutByte, this);
  if (UsesV22bis(settings_.modulation)) {
    v22bis_init(&v22bis_, TransmitBitRate(settings_), SpandspGuardTone(settings_.guardTone), settings_.calling, GetBit,
                this, PutBit, this);
    v22bis_set_modem_status_handler(&v22bis_, ModemStatus, this);
  } else {
    StartFsk();
  }
}

LineModem::~LineModem() = default;

void LineModem::StartFsk() {
  fsk_tx_init(&fskTx_, &preset_fsk_specs[FskTransmitChannel(settings_)], GetBit, this);
  // Synchronous mode delivers bare bits; `asyncRx_` frames them into characters later.
  fsk_rx_init(&fskRx_, &preset_fsk_specs[FskReceiveChannel(settings_)], FSK_FRAME_MODE_SYNC, PutBit, this);
  fsk_rx_set_modem_status_handler(&fskRx_, ModemStatus, this);
}

// The link stays None while `detecting_` is set, until `LinkStatus` settles it as V42 or Plain.
void LineModem::StartErrorCorrection() {
  v42_init(&v42_, settings_.calling, 1, GetFrame, PutFrame, this);
  // Its timers count transmitted bits, so it must know the rate before it starts.
  v42_.tx_bit_rate = TransmitBitRate(settings_);
  v42_restart(&v42_);
  v42_set_status_callback(&v42_, LinkStatus, this);
  detecting_ = true;
}

void LineModem::Receive(std::span<const std::int16_t> samples) {
  if (UsesV22bis(settings_.modulation))
    v22bis_rx(&v22bis_, samples.data(), static_cast<int>(samples.size()));
  else
    fsk_rx(&fskRx_, samples.data(), static_cast<int>(samples.size()));
}

void LineModem::Transmit(std::span<std::int16_t> samples) {
  std::size_t made = 0;
  if (!carrierOff_) {
    int n = static_cast<int>(samples.size());
    made = static_cast<std::size_t>(UsesV22bis(settings_.modulation) ? v22bis_tx(&v22bis_, samples.data(), n)
                                                                     : fsk_tx(&fskTx_, samples.data(), n));
  }
  // Whatever the modulator did not make is silence: if it makes 100 of 160 samples, the last 60
  // become zero, and after the carrier is dropped the whole block does.
  std::fill(samples.begin() + static_cast<std::ptrdiff_t>(made), samples.end(), std::int16_t{0});
  // Tested after the block is made, so the block that took the last bit still goes out and silence
  // starts with the next one.
  if (hangingUp_ && !Sending()) carrierOff_ = true;
}

// An empty queue is not enough: the last character may be half sent, and V.42 frames count as
// unsent until the other modem has acknowledged them.
bool LineModem::Sending() const {
  if (!transmit_.Empty() || characterBitsLeft_ > 0) return true;
  return link_ == Link::V42 && v42_.lapm.info_acked != v42_.lapm.info_put;
}

// Nothing is taken after a hang-up, so the queue can only drain and the carrier can drop.
std::size_t LineModem::Write(std::span<const std::uint8_t> bytes) {
  if (hangingUp_) return 0;
  return transmit_.Put(bytes);
}

std::size_t LineModem::Read(std::span<std::uint8_t> out) { return receive_.Get(out); }

// Acts only on an established V.42 link; a hold asked for before that is not remembered.
void LineModem::HoldReceive(bool hold) {
  if (link_ == Link::V42) v42_set_local_busy_status(&v42_, hold);
}

int LineModem::BitRate() const {
  if (link_ == Link::None) return 0;
  switch (settings_.modulation) {
    case Modulation::V21: return 300;
    case Modulation::V23: return 1200;
    case Modulation::V22:
    // The rate in use rather than the one asked for, since V.22bis drops to 1200 with a V.22
    // modem.
    case Modulation::V22bis: return v22bis_get_current_bit_rate(const_cast<v22bis_state_t*>(&v22bis_));
  }
  return 0;
}

int LineModem::GetBit(void* user) {
  auto* modem = static_cast<LineModem*>(user);
  if (modem->carrierOff_) return 1;
  if (modem->v42Waiting_) {
    // An answering V.22bis modem sends 1200 marks here, half a second, before it starts detection.
    // The call that finds the count at zero goes on below and already returns a V.42 bit.
    if (modem->idleBitsLeft_ > 0) {
      --modem->idleBitsLeft_;
      return 1;
    }
    modem->v42Waiting_ = false;
    modem->StartErrorCorrection();
  }
  if (modem->detecting_ || modem->link_ == Link::V42) return v42_tx_bit(&modem->v42_);
  if (modem->link_ == Link::None) return 1;
  return modem->NextCharacterBit();
}

// Start bit, data bits least significant first, parity, stop bits; marks
// (ones) while there is nothing to send.
int LineModem::NextCharacterBit() {
  if (idleBitsLeft_ > 0) {
    --idleBitsLeft_;
    return 1;
  }
  // Builds the whole frame at once. With 7 data bits, even parity and 2 stop bits, 'h' (0x68) has
  // three ones, so parity is 1: 0xD0 after the shift, 0x1D0 with parity, 0x7D0 with the stop bits,
  // 11 bits in all. The longest format takes 12 bits, which fits the 16-bit field.
  if (characterBitsLeft_ == 0) {
    int byte = transmit_.Pop();
    if (byte < 0) return 1;
    const CharacterFormat& format = settings_.format;
    unsigned data = static_cast<unsigned>(byte) & ((1u << format.dataBits) - 1u);
    // The shift leaves bit 0 clear, and that zero is the start bit.
    unsigned frame = data << 1;
    int length = 1 + format.dataBits;
    if (format.parity != Parity::None) {
      unsigned odd = static_cast<unsigned>(std::popcount(data)) & 1u;
      unsigned parityBit = format.parity == Parity::Even ? odd : odd ^ 1u;
      frame |= parityBit << length;
      ++length;
    }
    for (int i = 0; i < format.stopBits; ++i) frame |= 1u << length++;
    characterBits_ = static_cast<std::uint16_t>(frame);
    characterBitsLeft_ = length;
  }
  int bit = characterBits_ & 1;
  characterBits_ = static_cast<std::uint16_t>(characterBits_ >> 1);
  --characterBitsLeft_;
  return bit;
}

void LineModem::PutBit(void* user, int bit) {
  auto* modem = static_cast<LineModem*>(user);
  // spandsp reports status through the same callback as data, as negative values.
  if (bit < 0) {
    ModemStatus(user, bit);
    return;
  }
  // What the demodulator makes of the line before the carrier is noise.
  if (!modem->carrier_ || modem->v42Waiting_) return;
  if (modem->settlingBitsLeft_ > 0) {
    --modem->settlingBitsLeft_;
    return;
  }
  if (modem->detecting_ || modem->link_ == Link::V42)
    v42_rx_bit(&modem->v42_, bit);
  else
    async_rx_put_bit(&modem->asyncRx_, bit);
}

void LineModem::ModemStatus(void* user, int status) {
  auto* modem = static_cast<LineModem*>(user);
  switch (status) {
    case SIG_STATUS_CARRIER_UP:
      // On V.22 and V.22bis a carrier is not yet usable data; those wait for training to succeed.
      if (!UsesV22bis(modem->settings_.modulation)) modem->CarrierUp();
      break;
    case SIG_STATUS_TRAINING_SUCCEEDED:
      modem->CarrierUp();
      break;
    case SIG_STATUS_CARRIER_DOWN:
      // A loss counts only once a link was made, so a carrier that comes and goes during
      // connection is no lost call.
      if (modem->carrier_ && modem->link_ != Link::None) modem->carrierLost_ = true;
      modem->carrier_ = false;
      break;
    default:
      break;
  }
}

void LineModem::CarrierUp() {
  carrier_ = true;
  // A carrier that returns keeps the link already chosen and does not restart detection.
  if (link_ != Link::None || detecting_) return;
  // Half a second of marks and a tenth of a second of ignored bits: 150 and 30 at 300 bit/s. A
  // calling modem that starts V.42 at once keeps its idle count, and sends those marks only if it
  // falls back to plain characters.
  idleBitsLeft_ = TransmitBitRate(settings_) / 2;
  settlingBitsLeft_ = ReceiveBitRate(settings_) / 10;
  if (!ErrorCorrectionRuns(settings_))
    link_ = Link::Plain;
  else if (settings_.calling)
    StartErrorCorrection();
  else
    v42Waiting_ = true;
}

void LineModem::LinkStatus(void* user, int status) {
  auto* modem = static_cast<LineModem*>(user);
  // Once detection is over, the only report that matters is a disconnect, which counts as a lost
  // carrier.
  if (!modem->detecting_) {
    if (status == SIG_STATUS_LINK_DISCONNECTED) modem->carrierLost_ = true;
    return;
  }
  if (status == SIG_STATUS_LINK_CONNECTED) {
    modem->detecting_ = false;
    modem->link_ = Link::V42;
  } else if (status == V42_FALL_BACK) {
    modem->detecting_ = false;
    modem->link_ = Link::Plain;
  }
}

int LineModem::GetFrame(void* user, std::uint8_t* frame, int max) {
  auto* modem = static_cast<LineModem*>(user);
  return static_cast<int>(modem->transmit_.Get({frame, static_cast<std::size_t>(std::max(max, 0))}));
}

void LineModem::PutFrame(void* user, const std::uint8_t* frame, int length) {
  // A negative length is a link status, not a frame.
  if (length < 0) {
    LinkStatus(user, length);
    return;
  }
  static_cast<LineModem*>(user)->Store({frame, static_cast<std::size_t>(length)});
}

void LineModem::PutByte(void* user, int byte) {
  if (byte < 0) return;
  auto value = static_cast<std::uint8_t>(byte);
  static_cast<LineModem*>(user)->Store({&value, 1});
}

// Bytes the queue cannot take are dropped and counted: 60 taken of 100 adds 40 overruns.
void LineModem::Store(std::span<const std::uint8_t> bytes) {
  std::size_t taken = receive_.Put(bytes);
  overruns_ += static_cast<std::uint32_t>(bytes.size() - taken);
}

}  // namespace sim::modem
