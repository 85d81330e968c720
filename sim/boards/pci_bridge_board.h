// The PCI board (kind 11): a video-capture bridge chip whose only use here is
// its general-purpose I/O port, wired to the local bus of the chips. The host
// maps the bridge's 4 KiB register window (BAR0) and runs every local-bus
// cycle by writing strobe patterns to the GPIO data register.
#pragma once

#include <array>

#include "board.h"
#include "local_bus.h"

namespace sim {

class PciBridgeBoard : public Board {
 public:
  static constexpr USHORT kVendorId = 0x109E;
  static constexpr USHORT kDeviceId = 0x0350;
  static constexpr ULONG kWindowSize = 0x1000;
  // Window registers.
  static constexpr ULONG INT_STAT = 0x100;
  static constexpr ULONG INT_MASK = 0x104;
  static constexpr ULONG GPIO_OUT_EN = 0x118;
  static constexpr ULONG GPIO_DATA = 0x200;
  static constexpr ULONG GPINT = 0x200;

  PciBridgeBoard(const BoardConfig& config, Scheduler& clock, BoardHost& host);
  const char* Name() const override { return "PCI bridge board"; }
  bool TerminationOn() const;
  // Local-bus cycles the GPIO strobes have run so far.
  std::uint64_t LocalCycles() const;

 protected:
  ULONG MemoryRead(ULONGLONG physical, ULONG width) override;
  void MemoryWrite(ULONGLONG physical, ULONG width, ULONG value) override;
  UCHAR ConfigRead(ULONG offset) override;
  void ConfigWrite(ULONG offset, UCHAR value) override;
  bool LineLevel() const override { return (intStat_ & intMask_ & GPINT) != 0; }
  Placement WantedPlacement() const override;
  void OnChipInterrupt() override;

 private:
  ULONG Bar0() const;
  bool WindowDecoded() const;
  ULONG RegisterRead(ULONG offset);
  void RegisterWrite(ULONG offset, ULONG value);
  // The GPIO pins as the board sees them: driven outputs, pulled-up inputs.
  ULONG Pins() const;
  void GpioWrite(ULONG value);
  ULONG GpioRead() const;
  void LatchBoardInterrupt();

  LocalBus localBus_;
  std::array<UCHAR, 256> configSpace_{};
  // BAR0 bytes as written; the window follows once the top byte is written.
  ULONG bar0Pending_;
  std::array<ULONG, kWindowSize / 4> registers_{};
  ULONG intStat_ = 0;
  ULONG intMask_ = 0;
  ULONG gpioOut_ = 0;
  ULONG gpioEnable_ = 0;
  // The board drives the data lines during a read strobe.
  bool driving_ = false;
  UCHAR readData_ = 0xFF;
  bool cycleActive_ = false;
  std::uint64_t cycles_ = 0;
};

}  // namespace sim
