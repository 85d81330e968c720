// The machine's buses: which device decodes each port, physical address and
// PCI slot, and the routing of one access to it.
#include "ntctl/bus.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "bus_routing.h"
#include "interrupt_vector.h"
#include "io_space_window.h"
#include "ntctl/fatal.h"
#include "ntctl/interrupt_line.h"
#include "resource_arbiter.h"

namespace {

using ntctl::BusDevice;
using ntctl::PciLocation;
using ntctl::PortRange;

constexpr ULONG kPortCount = 0x10000;
constexpr ULONG kDefaultPciBusCount = 1;

// The half-open range [base, base + length). ClaimMemory admits no empty or wrapping range and
// none that overlaps another claim.
struct MemoryClaim {
  ULONGLONG base;
  ULONGLONG length;
};

// A device with claims on the bus. Accesses under way keep it from being
// removed while its handler runs.
struct Attached {
  BusDevice* device;
  // Raised under the bus lock by HoldDevice and lowered without it when a DeviceCall ends, hence
  // atomic; Remove sleeps until it is zero.
  std::atomic<int> inFlight{0};
  std::vector<PortRange> ports;
  std::vector<MemoryClaim> memory;
  std::optional<PciLocation> pci;
};

using SlotKey = std::tuple<ULONG, ULONG, ULONG>;

SlotKey KeyOf(PciLocation location) { return {location.bus, location.device, location.function}; }

// The lock guards the containers and pciBusCount; the atomics are used without it. `devices` owns
// each Attached, while portDecoder and slots hold plain pointers to it, so whatever takes an entry
// out of `devices` must clear both.
struct BusState {
  std::mutex lock;
  std::map<BusDevice*, std::unique_ptr<Attached>> devices;
  std::vector<Attached*> portDecoder = std::vector<Attached*>(kPortCount, nullptr);
  std::map<SlotKey, Attached*> slots;
  // Keyed by slot rather than device, so a value can be set for an empty slot and outlives Remove
  // until Reset clears it.
  std::map<SlotKey, ULONG> bar0Assignments;
  ULONG pciBusCount = kDefaultPciBusCount;
  std::atomic<ULONG> unclaimedPorts{0};
  std::atomic<ULONG> unclaimedMemory{0};
  std::atomic<unsigned> translationCountdown{0};
};

// Never destroyed: device threads may still touch the bus while the process
// ends.
BusState& State() {
  static auto* state = new BusState;
  return *state;
}

// The device whose handler runs on this thread. Remove checks it because a handler that removed
// its own device would wait for its own count to drop.
thread_local const BusDevice* deviceInCall = nullptr;

// One call into a device, counted so that Remove waits for it. The count is
// taken under the bus lock by the lookup that found the device.
class DeviceCall {
 public:
  // A handler may reach a second device through the bus, so the previous value is kept and put
  // back when this inner call ends.
  explicit DeviceCall(Attached* attached) : attached_(attached), outer_(deviceInCall) {
    deviceInCall = attached->device;
  }
  ~DeviceCall() {
    deviceInCall = outer_;
    if (attached_->inFlight.fetch_sub(1) == 1) attached_->inFlight.notify_all();
  }
  DeviceCall(const DeviceCall&) = delete;
  DeviceCall& operator=(const DeviceCall&) = delete;
  BusDevice& Device() const { return *attached_->device; }

 private:
  Attached* attached_;
  const BusDevice* outer_;
};

// The device `find` names under the bus lock, held for one access.
template <typename Find>
Attached* HoldDevice(BusState& state, Find find) {
  // Lookup and count share one critical section, and Remove unlinks under the same lock: either
  // the device is already gone from the tables or Remove sees the count. A non-null result must go
  // to a DeviceCall, which gives the count back.
  std::lock_guard guard(state.lock);
  Attached* attached = find();
  if (attached != nullptr) attached->inFlight++;
  return attached;
}

// Finds the device's record or creates it at the first claim; the caller holds the lock. The
// unique_ptr keeps the record's address fixed when the map changes.
Attached& AttachLocked(BusState& state, BusDevice& device) {
  auto& slot = state.devices[&device];
  if (!slot) {
    slot = std::make_unique<Attached>();
    slot->device = &device;
  }
  return *slot;
}

// Address bits outside the mask are ignored, so a range also answers at its aliases. With base
// 0x300, length 8 and mask 0x3FF, port 0x707 becomes 0x307, lies 7 past the base and matches;
// 0x708 lies 8 past it and does not.
bool Decodes(const PortRange& range, ULONG port) {
  const ULONG decoded = port & range.decodeMask;
  return decoded >= range.base && decoded - range.base < range.length;
}

Attached* MemoryDecoderLocked(BusState& state, ULONGLONG physical) {
  for (auto& [device, attached] : state.devices) {
    for (const MemoryClaim& claim : attached->memory) {
      if (physical >= claim.base && physical - claim.base < claim.length) return attached.get();
    }
  }
  return nullptr;
}

// Width 1 gives 0xFF and width 2 gives 0xFFFF. Width 4 is handled apart because shifting a 32-bit
// value by 32 is undefined.
ULONG AllOnes(ULONG width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

Attached* SlotDeviceLocked(BusState& state, PciLocation location) {
  auto found = state.slots.find(KeyOf(location));
  return found == state.slots.end() ? nullptr : found->second;
}

}  // namespace

namespace ntctl {

ULONG BusDevice::ReadMemory(ULONGLONG physical, ULONG width) {
  Fatal("%s: a %u-byte memory read at 0x%llx reached a device without memory registers", Name(), width,
        static_cast<unsigned long long>(physical));
}

void BusDevice::WriteMemory(ULONGLONG physical, ULONG width, ULONG) {
  Fatal("%s: a %u-byte memory write at 0x%llx reached a device without memory registers", Name(), width,
        static_cast<unsigned long long>(physical));
}

UCHAR BusDevice::ReadConfig(ULONG offset) {
  Fatal("%s: a configuration read at 0x%x reached a device without configuration space", Name(), offset);
}

void BusDevice::WriteConfig(ULONG offset, UCHAR) {
  Fatal("%s: a configuration write at 0x%x reached a device without configuration space", Name(), offset);
}

Bus& Bus::Machine() {
  static auto* bus = new Bus;
  return *bus;
}

void Bus::ClaimPorts(BusDevice& device, PortRange range) {
  NT_ASSERT_MSG(range.length > 0 && range.base + range.length <= kPortCount,
                "%s claims ports 0x%x+%u beyond the 16-bit port space", device.Name(), range.base, range.length);
  // Checks the two ends of the range: mask 0x3FF passes 0x300 and 0x307 unchanged, while 0x3F0
  // would turn 0x307 into 0x300 and is refused.
  NT_ASSERT_MSG((range.base & range.decodeMask) == range.base && ((range.base + range.length - 1) & range.decodeMask) ==
                                                                      range.base + range.length - 1,
                "%s claims ports 0x%x+%u that its decode mask 0x%x never lets through", device.Name(), range.base,
                range.length, range.decodeMask);
  BusState& state = State();
  std::lock_guard guard(state.lock);
  Attached& attached = AttachLocked(state, device);
  // The whole port space is scanned because the mask can add aliases outside the range. Conflicts
  // are looked for before the table is changed, and a port the same device already decodes counts
  // as one.
  for (ULONG port = 0; port < kPortCount; port++) {
    if (!Decodes(range, port)) continue;
    Attached* other = state.portDecoder[port];
    NT_ASSERT_MSG(other == nullptr, "%s claims port 0x%x, which %s already decodes", device.Name(), port,
                  other->device->Name());
  }
  for (ULONG port = 0; port < kPortCount; port++) {
    if (Decodes(range, port)) state.portDecoder[port] = &attached;
  }
  attached.ports.push_back(range);
}

void Bus::ClaimMemory(BusDevice& device, ULONGLONG physical, ULONGLONG length) {
  // The sum must not wrap: 0xFFFFFFFFFFFFF000 + 0x1000 is 0 and is refused, so the overlap test
  // below can add base and length without overflow.
  NT_ASSERT_MSG(length > 0 && physical + length > physical, "%s claims memory 0x%llx+0x%llx: not a range",
                device.Name(), static_cast<unsigned long long>(physical), static_cast<unsigned long long>(length));
  BusState& state = State();
  std::lock_guard guard(state.lock);
  for (auto& [other, attached] : state.devices) {
    for (const MemoryClaim& claim : attached->memory) {
      // Ranges that merely touch are allowed, such as 0xFEB00000+0x1000 followed by 0xFEB01000.
      // The device's own claims are compared too, so one that moves its window calls ReleaseMemory
      // first.
      NT_ASSERT_MSG(physical + length <= claim.base || claim.base + claim.length <= physical,
                    "%s claims memory 0x%llx+0x%llx, which overlaps 0x%llx+0x%llx of %s", device.Name(),
                    static_cast<unsigned long long>(physical), static_cast<unsigned long long>(length),
                    static_cast<unsigned long long>(claim.base), static_cast<unsigned long long>(claim.length),
                    other->Name());
    }
  }
  AttachLocked(state, device).memory.push_back({physical, length});
}

// Drops the device's memory claims but keeps its ports and PCI slot. It does not wait for accesses
// in progress, so a device can call it from its own handler, as when a BAR write moves its window.
void Bus::ReleaseMemory(BusDevice& device) {
  BusState& state = State();
  std::lock_guard guard(state.lock);
  auto found = state.devices.find(&device);
  if (found != state.devices.end()) found->second->memory.clear();
}

void Bus::PlacePci(BusDevice& device, PciLocation location) {
  NT_ASSERT_MSG(location.device < 32 && location.function < 8, "%s placed at PCI device %u function %u",
                device.Name(), location.device, location.function);
  BusState& state = State();
  std::lock_guard guard(state.lock);
  NT_ASSERT_MSG(location.bus < state.pciBusCount, "%s placed on PCI bus %u of a machine with %u", device.Name(),
                location.bus, state.pciBusCount);
  Attached* other = SlotDeviceLocked(state, location);
  NT_ASSERT_MSG(other == nullptr, "%s placed in PCI %u:%u.%u, where %s sits", device.Name(), location.bus,
                location.device, location.function, other->device->Name());
  Attached& attached = AttachLocked(state, device);
  // One slot per device: Remove erases just the slot recorded in attached.pci.
  NT_ASSERT_MSG(!attached.pci, "%s placed in a second PCI slot", device.Name());
  attached.pci = location;
  state.slots[KeyOf(location)] = &attached;
}

// Works in two stages: it unlinks the device under the lock so that its old claims lead no new
// access to it, then waits until the accesses already counted have left its handlers. A device
// without claims is ignored.
void Bus::Remove(BusDevice& device) {
  NT_ASSERT_MSG(deviceInCall != &device, "%s removed from the bus inside one of its own accesses", device.Name());
  BusState& state = State();
  std::unique_ptr<Attached> removed;
  {
    std::lock_guard guard(state.lock);
    auto found = state.devices.find(&device);
    if (found == state.devices.end()) return;
    removed = std::move(found->second);
    state.devices.erase(found);
    for (Attached*& decoder : state.portDecoder) {
      if (decoder == removed.get()) decoder = nullptr;
    }
    if (removed->pci) state.slots.erase(KeyOf(*removed->pci));
  }
  // The wait happens outside the lock because a handler in progress may itself need it, for
  // example to claim memory; holding it here would deadlock. The count is reloaded after each
  // wake, as it may not be zero yet.
  for (int inFlight = removed->inFlight.load(); inFlight != 0; inFlight = removed->inFlight.load()) {
    removed->inFlight.wait(inFlight);
  }
}

// Goes through VectorOfIrq, as HalGetInterruptVector does, so a device and a driver meet at the
// same line.
InterruptLine& Bus::IrqLine(ULONG irq) {
  NT_ASSERT_MSG(irq < hal::kIrqCount, "IRQ %u: the machine has IRQ 0..15", irq);
  return GetInterruptLine(hal::VectorOfIrq(irq));
}

ULONG Bus::UnclaimedPortAccesses() const { return State().unclaimedPorts.load(); }

ULONG Bus::UnclaimedMemoryAccesses() const { return State().unclaimedMemory.load(); }

void Bus::SetPciBusCount(ULONG count) {
  BusState& state = State();
  std::lock_guard guard(state.lock);
  state.pciBusCount = count;
}

void Bus::SetSlotBar0Assignment(PciLocation location, ULONG bar0) {
  BusState& state = State();
  std::lock_guard guard(state.lock);
  state.bar0Assignments[KeyOf(location)] = bar0;
}

void Bus::FailTranslation(unsigned nth) { State().translationCountdown.store(nth); }

void Bus::SeedPortClaim(const char* name, USHORT base, USHORT length) {
  hal::SeedMachineClaim(name, {hal::ResourceKind::Port, base, length, false});
}

void Bus::SeedInterruptClaim(const char* name, ULONG irq) {
  hal::SeedMachineClaim(name, {hal::ResourceKind::Interrupt, irq, 1, false});
}

void Bus::Reset() {
  NT_ASSERT_MSG(hal::LiveIoSpaceMappings() == 0, "bus reset with %zu I/O-space window(s) still mapped",
                hal::LiveIoSpaceMappings());
  BusState& state = State();
  std::vector<BusDevice*> devices;
  {
    std::lock_guard guard(state.lock);
    // The pointers are copied out because Remove takes this same non-recursive lock and erases
    // from the map being walked.
    for (auto& [device, attached] : state.devices) devices.push_back(device);
  }
  for (BusDevice* device : devices) Remove(*device);
  // Lines are lowered after the devices are gone, as an access still in progress could raise one
  // again.
  for (ULONG irq = 0; irq < hal::kIrqCount; irq++) IrqLine(irq).Lower();
  {
    std::lock_guard guard(state.lock);
    state.bar0Assignments.clear();
    state.pciBusCount = kDefaultPciBusCount;
  }
  state.unclaimedPorts.store(0);
  state.unclaimedMemory.store(0);
  state.translationCountdown.store(0);
  hal::ResetClaims();
}

}  // namespace ntctl

namespace hal {

ULONG RoutePortRead(USHORT port, ULONG width) {
  BusState& state = State();
  Attached* attached = HoldDevice(state, [&] { return state.portDecoder[port]; });
  if (attached == nullptr) {
    state.unclaimedPorts++;
    return AllOnes(width);
  }
  DeviceCall call(attached);
  return call.Device().ReadPort(port, width);
}

void RoutePortWrite(USHORT port, ULONG width, ULONG value) {
  BusState& state = State();
  Attached* attached = HoldDevice(state, [&] { return state.portDecoder[port]; });
  if (attached == nullptr) {
    state.unclaimedPorts++;
    return;
  }
  DeviceCall call(attached);
  call.Device().WritePort(port, width, value);
}

ULONG RouteMemoryRead(ULONGLONG physical, ULONG width) {
  BusState& state = State();
  Attached* attached = HoldDevice(state, [&] { return MemoryDecoderLocked(state, physical); });
  if (attached == nullptr) {
    state.unclaimedMemory++;
    return AllOnes(width);
  }
  DeviceCall call(attached);
  return call.Device().ReadMemory(physical, width);
}

void RouteMemoryWrite(ULONGLONG physical, ULONG width, ULONG value) {
  BusState& state = State();
  Attached* attached = HoldDevice(state, [&] { return MemoryDecoderLocked(state, physical); });
  if (attached == nullptr) {
    state.unclaimedMemory++;
    return;
  }
  DeviceCall call(attached);
  call.Device().WriteMemory(physical, width, value);
}

bool PciBusExists(ULONG bus) { return bus < PciBusCount(); }

ULONG PciBusCount() {
  BusState& state = State();
  std::lock_guard guard(state.lock);
  return state.pciBusCount;
}

bool ReadPciConfig(PciLocation location, ULONG offset, PUCHAR buffer, ULONG length) {
  BusState& state = State();
  Attached* attached = HoldDevice(state, [&] { return SlotDeviceLocked(state, location); });
  // The buffer is left untouched for an empty slot; HalGetBusData then fills in the invalid vendor
  // id itself.
  if (attached == nullptr) return false;
  DeviceCall call(attached);
  for (ULONG i = 0; i < length; i++) buffer[i] = call.Device().ReadConfig(offset + i);
  return true;
}

void WritePciConfig(PciLocation location, ULONG offset, const UCHAR* buffer, ULONG length) {
  BusState& state = State();
  Attached* attached = HoldDevice(state, [&] { return SlotDeviceLocked(state, location); });
  NT_ASSERT_MSG(attached != nullptr, "configuration write to the empty PCI slot %u:%u.%u", location.bus,
                location.device, location.function);
  DeviceCall call(attached);
  // Ascending order matters to a device that acts on the last byte of a register, such as one that
  // moves its window when offset 0x13, the top byte of BAR0, arrives.
  for (ULONG i = 0; i < length; i++) call.Device().WriteConfig(offset + i, buffer[i]);
}

std::optional<ULONG> SlotBar0Assignment(PciLocation location) {
  BusState& state = State();
  std::lock_guard guard(state.lock);
  auto found = state.bar0Assignments.find(KeyOf(location));
  if (found == state.bar0Assignments.end()) return std::nullopt;
  return found->second;
}

// An empty slot and an address inside a claim both give nullopt: for a claim at 0xFEB00000, asking
// with 0xFEB00010 finds no length.
std::optional<ULONGLONG> ClaimedMemoryLength(PciLocation location, ULONGLONG base) {
  BusState& state = State();
  std::lock_guard guard(state.lock);
  Attached* attached = SlotDeviceLocked(state, location);
  if (attached == nullptr) return std::nullopt;
  for (const MemoryClaim& claim : attached->memory) {
    if (claim.base == base) return claim.length;
  }
  return std::nullopt;
}

// Compares with the base as claimed, so an alias produced by the decode mask is not found.
std::optional<ULONG> ClaimedPortLength(PciLocation location, USHORT base) {
  BusState& state = State();
  std::lock_guard guard(state.lock);
  Attached* attached = SlotDeviceLocked(state, location);
  if (attached == nullptr) return std::nullopt;
  for (const PortRange& range : attached->ports) {
    if (range.base == base) return range.length;
  }
  return std::nullopt;
}

bool TranslationFaultFires() {
  std::atomic<unsigned>& countdown = State().translationCountdown;
  unsigned current = countdown.load();
  // A failed exchange reloads current, so each caller takes its own step of the countdown and just
  // one sees 1. Armed with 2, the first call goes 2 to 1 and passes, the second goes 1 to 0 and
  // fires, and later calls find 0 and leave it there.
  while (current > 0 && !countdown.compare_exchange_weak(current, current - 1)) {
  }
  return current == 1;
}

}  // namespace hal
