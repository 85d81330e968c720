// The Plug and Play ISA card: the kind-2 board behind the card-level
// protocol of the Plug and Play ISA standard. It waits for the initiation
// key, takes part in serial isolation with its 72-bit identifier, takes a
// card select number, hands out its resource data and decodes its chip
// ports only once activated at the I/O base and interrupt programmed.
// The shared Plug and Play ports are the PnpIsaBus's; it calls in here.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "index_port_board.h"

namespace sim {

enum class PnpState { WaitForKey, Sleep, Isolation, Config };

class PnpIsaCard : public IndexPortBoard {
 public:
  PnpIsaCard(const BoardConfig& config, Scheduler& clock, BoardHost& host);

  // The identifier's checksum: the standard's LFSR over the first 64 bits.
  static UCHAR SerialChecksum(const std::array<UCHAR, 8>& identifier);

  PnpState State() const;
  UCHAR Csn() const;
  // The I/O base its chip ports answer at; 0 while it is not active.
  USHORT DecodedBase() const;

  // Writes to the address port; while waiting for the key they are matched
  // against it.
  void AddressWrite(UCHAR value);
  // A write to the write-data port. Returns the read-data port a card in
  // isolation was told (register 0x00), so the bus can listen there.
  std::optional<USHORT> DataWrite(UCHAR value);
  // A read of the read-data port: the byte the card drives, or nothing.
  std::optional<UCHAR> DataRead();
  // Serial isolation is a wired bus: every card in isolation drives its bit
  // or listens, and a listening card that hears a driven bit drops out.
  bool Isolating() const;
  std::optional<UCHAR> IsolationDrive() const;
  void IsolationSense(UCHAR bus);

 private:
  void Wake(UCHAR csn);
  void ApplyActivation();
  bool SerialBit(std::size_t index) const;

  std::vector<UCHAR> resourceData_;  // identifier first, then the resources
  PnpState state_ = PnpState::WaitForKey;
  UCHAR lfsr_;
  int keyMatched_ = 0;
  UCHAR address_ = 0;
  UCHAR csn_;
  UCHAR logicalDevice_ = 0;
  std::size_t serialHalf_ = 0;   // read position in isolation, two reads per bit
  std::size_t resourcePos_ = 0;
  USHORT programmedBase_;
  UCHAR programmedIrq_;
  UCHAR irqType_ = 0x02;
  UCHAR rangeCheck_ = 0;
  bool active_ = false;
};

}  // namespace sim
