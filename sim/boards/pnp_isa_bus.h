// The three ports every Plug and Play ISA card listens on: the address port
// 0x279, the write-data port 0xA79 and the read-data port the host chooses.
// Several cards share them; what they drive onto a read meets on the wires.
#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "board_host.h"
#include "pnp_isa_card.h"

namespace sim {

class PnpIsaBus : public ntctl::BusDevice {
 public:
  static constexpr USHORT kAddressPort = 0x279;
  static constexpr USHORT kWriteDataPort = 0xA79;
  // Where firmware that numbered a card left the cards' read-data port.
  static constexpr USHORT kFirmwareReadPort = 0x39F;

  explicit PnpIsaBus(BoardHost& host);
  ~PnpIsaBus() override;
  PnpIsaBus(const PnpIsaBus&) = delete;
  PnpIsaBus& operator=(const PnpIsaBus&) = delete;

  void Attach(PnpIsaCard& card);
  // Claims the address and write-data ports; the read-data port is claimed
  // when the host sets it.
  void Place();

  ULONG ReadPort(USHORT port, ULONG width) override;
  void WritePort(USHORT port, ULONG width, ULONG value) override;
  const char* Name() const override { return "Plug and Play ISA ports"; }

 private:
  UCHAR ReadData();

  BoardHost& host_;
  std::mutex mutex_;
  std::vector<PnpIsaCard*> cards_;
  USHORT readPort_ = 0;
  std::set<USHORT> claimedReadPorts_;
  bool placed_ = false;
};

}  // namespace sim
