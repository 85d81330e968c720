/*
 * Carries host accesses to a board's two chips, drives its interrupt line and keeps its bus claims
 * current. An access takes the board's lock, goes to the derived class's byte hooks if the card is
 * present, and otherwise reads as ones or is dropped. Writes may change what the board decodes, so
 * they end in SyncPlacement after the lock is released. Chip interrupts arrive through
 * OnChipInterrupt, and UpdateLine reports to the host only real changes of level.
 */
#include "board.h"

namespace sim {
namespace {

// Compares position by position, so the same ranges in another order count as a change and are
// claimed anew.
bool SamePorts(const std::vector<ntctl::PortRange>& a, const std::vector<ntctl::PortRange>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].base != b[i].base || a[i].length != b[i].length ||
        a[i].decodeMask != b[i].decodeMask) {
      return false;
    }
  }
  return true;
}

bool SamePci(const std::optional<ntctl::PciLocation>& a,
             const std::optional<ntctl::PciLocation>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->bus == b->bus && a->device == b->device && a->function == b->function);
}

// A placement can be recorded and yet be empty, as with a board that decodes nothing so far; the
// host is then not asked to remove it.
bool HasClaims(const std::optional<Board::Placement>& placement) {
  return placement && (!placement->ports.empty() || placement->memory || placement->pci);
}

}  // namespace

Board::Board(const BoardConfig& config, Scheduler& clock, BoardHost& host, std::size_t fifoBlock)
    : config_(config),
      chipClock_(clock),
      isac_(chipClock_, IsacSettings{.version = config.isacVersion}),
      hscx_(chipClock_, HscxSettings{.fifoBlock = fifoBlock, .version = config.hscxVersion}),
      host_(host),
      irq_(config.irq) {
  // The level passed by the chip is ignored. Either chip can hold the interrupt up, so the handler
  // works from the combined state.
  isac_.ConnectInterrupt([this](bool) { OnChipInterrupt(); });
  hscx_.ConnectInterrupt([this](bool) { OnChipInterrupt(); });
}

Board::~Board() {
  {
    std::lock_guard guard(placementMutex_);
    if (HasClaims(placed_)) host_.Remove(*this);
  }
  std::lock_guard guard(Mutex());
  // Lowers the line directly instead of through UpdateLine: the derived part is already destroyed
  // here, and LineLevel is pure virtual in Board.
  if (lineLevel_) host_.SetInterrupt(*this, irq_, false);
  lineLevel_ = false;
}

// Assembles the value low byte first under one hold of the lock: bytes 0x34 at port and 0x12 at
// port + 1 give 0x1234 for width 2. On a pulled card the same read gives 0xFFFF.
ULONG Board::ReadPort(USHORT port, ULONG width) {
  std::lock_guard guard(Mutex());
  ULONG value = 0;
  for (ULONG i = 0; i < width; ++i) {
    UCHAR byte = present_ ? PortRead(static_cast<USHORT>(port + i)) : 0xFF;
    value |= ULONG{byte} << (8 * i);
  }
  return value;
}

void Board::WritePort(USHORT port, ULONG width, ULONG value) {
  {
    std::lock_guard guard(Mutex());
    if (present_) {
      for (ULONG i = 0; i < width; ++i) {
        PortWrite(static_cast<USHORT>(port + i), static_cast<UCHAR>(value >> (8 * i)));
      }
    }
  }
  SyncPlacement();
}

ULONG Board::ReadMemory(ULONGLONG physical, ULONG width) {
  std::lock_guard guard(Mutex());
  // Width 4 is split off because shifting a 32-bit value by 32 is undefined. Width 2 gives (1 <<
  // 16) - 1 = 0xFFFF.
  if (!present_) return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  return MemoryRead(physical, width);
}

void Board::WriteMemory(ULONGLONG physical, ULONG width, ULONG value) {
  {
    std::lock_guard guard(Mutex());
    if (present_) MemoryWrite(physical, width, value);
  }
  SyncPlacement();
}

UCHAR Board::ReadConfig(ULONG offset) {
  std::lock_guard guard(Mutex());
  return present_ ? ConfigRead(offset) : 0xFF;
}

void Board::WriteConfig(ULONG offset, UCHAR value) {
  {
    std::lock_guard guard(Mutex());
    if (present_) ConfigWrite(offset, value);
  }
  SyncPlacement();
}

UCHAR Board::PortRead(USHORT) { return 0xFF; }
void Board::PortWrite(USHORT, UCHAR) {}
ULONG Board::MemoryRead(ULONGLONG, ULONG width) {
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}
void Board::MemoryWrite(ULONGLONG, ULONG, ULONG) {}
UCHAR Board::ConfigRead(ULONG) { return 0xFF; }
void Board::ConfigWrite(ULONG, UCHAR) {}

void Board::Place() { SyncPlacement(); }

// Takes placementMutex_ before the board's lock and keeps it through the host calls, so two
// placements cannot interleave. Call it without the board's lock held, or the lock order is
// reversed and two threads can deadlock.
void Board::SyncPlacement() {
  std::lock_guard placing(placementMutex_);
  Placement wanted;
  {
    std::lock_guard guard(Mutex());
    if (!placementDirty_) return;
    // Cleared under the same lock that reads the wanted placement, so a change made during the
    // host calls below sets it again for the next sync.
    placementDirty_ = false;
    wanted = WantedPlacement();
  }
  // With ports and PCI location unchanged, only the memory claim is exchanged and the others stay
  // in force throughout. Any other change removes all claims and makes them afresh.
  if (placed_ && SamePorts(placed_->ports, wanted.ports) && SamePci(placed_->pci, wanted.pci)) {
    // Only the memory window moved, as when a BAR is assigned anew.
    if (placed_->memory != wanted.memory) {
      if (placed_->memory) host_.ReleaseMemory(*this);
      if (wanted.memory) host_.ClaimMemory(*this, wanted.memory->first, wanted.memory->second);
    }
  } else {
    if (HasClaims(placed_)) host_.Remove(*this);
    for (const ntctl::PortRange& range : wanted.ports) host_.ClaimPorts(*this, range);
    if (wanted.memory) host_.ClaimMemory(*this, wanted.memory->first, wanted.memory->second);
    if (wanted.pci) host_.PlacePci(*this, *wanted.pci);
  }
  placed_ = std::move(wanted);
}

// The bus claims stay, so the addresses still reach this board and read as ones. With present_
// already false, UpdateLine lowers the line whatever LineLevel says.
void Board::PullOut() {
  std::lock_guard guard(Mutex());
  present_ = false;
  isac_.SetAnswering(false);
  hscx_.SetAnswering(false);
  UpdateLine();
}

void Board::Insert() {
  std::lock_guard guard(Mutex());
  // Inserting a card that is already present must not reset its running chips.
  if (present_) return;
  present_ = true;
  // Power-up: the chips come back at their reset values.
  isac_.SetReset(true);
  // Reset is forced first because ChipsHeld may be false, and ApplyChipReset alone would then
  // leave old register values. OnInsert must run before ApplyChipReset, which decides from the
  // board's registers whether to release the chips.
  hscx_.SetReset(true);
  OnInsert();
  isac_.SetAnswering(true);
  hscx_.SetAnswering(true);
  ApplyChipReset();
  UpdateLine();
}

bool Board::Present() const {
  std::lock_guard guard(Mutex());
  return present_;
}

bool Board::LineAsserted() const {
  std::lock_guard guard(Mutex());
  return lineLevel_;
}

ULONG Board::Irq() const {
  std::lock_guard guard(Mutex());
  return irq_;
}

void Board::UpdateLine() {
  // An irq_ of 0 means no line is connected, so the level stays false.
  bool level = present_ && irq_ != 0 && LineLevel();
  if (level == lineLevel_) return;
  lineLevel_ = level;
  host_.SetInterrupt(*this, irq_, level);
}

void Board::ApplyChipReset() {
  bool held = ChipsHeld();
  isac_.SetReset(held);
  hscx_.SetReset(held);
}

void Board::MoveIrq(ULONG irq) {
  if (irq == irq_) return;
  // The old line must be lowered before irq_ changes. Moving from 5 to 10 with a request pending
  // lowers 5, then UpdateLine raises 10.
  if (lineLevel_) host_.SetInterrupt(*this, irq_, false);
  lineLevel_ = false;
  irq_ = irq;
  UpdateLine();
}

}  // namespace sim
