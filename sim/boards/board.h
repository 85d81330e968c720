// A board: the ISAC-S and the HSCX behind the host interface of one board
// kind. Every host access, clock event and line-side call runs under the
// board's one lock, as the board has one address latch.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "board_config.h"
#include "board_host.h"
#include "chips/hscx.h"
#include "chips/isac_s.h"
#include "locked_scheduler.h"
#include "ntctl/bus.h"

namespace sim {

class Board : public ntctl::BusDevice {
 public:
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // 8-bit boards: a wider access is taken as consecutive byte accesses.
  ULONG ReadPort(USHORT port, ULONG width) final;
  void WritePort(USHORT port, ULONG width, ULONG value) final;
  ULONG ReadMemory(ULONGLONG physical, ULONG width) final;
  void WriteMemory(ULONGLONG physical, ULONG width, ULONG value) final;
  UCHAR ReadConfig(ULONG offset) final;
  void WriteConfig(ULONG offset, UCHAR value) final;

  // Claims what the board decodes now; later changes (a Plug and Play
  // activation, a moved window) are claimed as they happen.
  void Place();

  const BoardConfig& Config() const { return config_; }
  HardwareKind Kind() const { return config_.kind; }

  // The line side reaches the chips through here, under the board's lock.
  template <typename Action>
  decltype(auto) WithChips(Action&& action) {
    std::lock_guard guard(Mutex());
    return action(isac_, hscx_);
  }

  // A card pulled out reads 0xFF everywhere and raises nothing; put back, it
  // powers up with its chips at their reset values.
  void PullOut();
  void Insert();
  bool Present() const;

  // The host line as the board drives it.
  bool LineAsserted() const;
  ULONG Irq() const;

  // What the board decodes on the buses.
  struct Placement {
    std::vector<ntctl::PortRange> ports;
    std::optional<std::pair<ULONGLONG, ULONGLONG>> memory;
    std::optional<ntctl::PciLocation> pci;
  };

 protected:
  Board(const BoardConfig& config, Scheduler& clock, BoardHost& host, std::size_t fifoBlock);

  // Everything below runs under the board's lock. Undecoded addresses read
  // as an empty bus.
  virtual UCHAR PortRead(USHORT port);
  virtual void PortWrite(USHORT port, UCHAR value);
  virtual ULONG MemoryRead(ULONGLONG physical, ULONG width);
  virtual void MemoryWrite(ULONGLONG physical, ULONG width, ULONG value);
  virtual UCHAR ConfigRead(ULONG offset);
  virtual void ConfigWrite(ULONG offset, UCHAR value);
  // The board's output to its host line while the board is present.
  virtual bool LineLevel() const = 0;
  virtual Placement WantedPlacement() const = 0;
  // A chip's interrupt output changed.
  virtual void OnChipInterrupt() { UpdateLine(); }
  // Power-up of a card put back: board registers to their reset values.
  virtual void OnInsert() {}
  // Whether the board holds its chips in reset now.
  virtual bool ChipsHeld() const { return false; }

  std::recursive_mutex& Mutex() const { return chipClock_.Mutex(); }
  bool ChipsInterrupt() const { return isac_.InterruptAsserted() || hscx_.InterruptAsserted(); }
  void UpdateLine();
  // Drives both chips' reset inputs from ChipsHeld.
  void ApplyChipReset();
  // A Plug and Play card is given another interrupt.
  void MoveIrq(ULONG irq);
  // What the board decodes changed; claimed once the access is done.
  void PlacementChanged() { placementDirty_ = true; }
  // Claims and releases outside the lock, since the bus may take locks of
  // its own around its devices.
  void SyncPlacement();

  BoardConfig config_;
  mutable LockedScheduler chipClock_;
  IsacS isac_;
  Hscx hscx_;

 private:
  BoardHost& host_;
  bool present_ = true;
  ULONG irq_;
  bool lineLevel_ = false;
  bool placementDirty_ = true;
  std::mutex placementMutex_;
  std::optional<Placement> placed_;
};

}  // namespace sim
