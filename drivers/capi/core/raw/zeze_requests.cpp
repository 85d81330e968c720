/*
 * Serves open, close, cleanup, read, write and control requests, and completes finished transfers
 * from two DPCs. A read or write is prepared, then queued on its channel; the chip callbacks make
 * it the current request, move its bytes and put it on a done list, from which a DPC completes it.
 * Queues, current requests and done lists are shared with the interrupt, so they change only
 * inside a synchronised section. Requests are completed after that section has ended. Whoever
 * clears a request's cancel routine first owns its completion.
 */
#include "zeze_requests.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "hscx_channel.h"
#include "nt/ex.h"
#include "nt/interrupt.h"
#include "nt/mdl.h"
#include "zeze_transfer.h"

namespace {

constexpr ULONG ZEZE_POOL_TAG = 0x657a655a;  // "Zeze"
constexpr USHORT MODE_RAW_DATA_PATH = 0x8003;
constexpr USHORT OPEN_MODE = 1;
constexpr ULONG INFO_WORDS[] = {79, 2048, 0};

template <typename Work>
void Synchronised(ZezeChannel& channel, Work&& work) {
  using Body = std::remove_reference_t<Work>;
  // The body runs at the interrupt's level with its spin lock held: it must not wait, touch
  // pageable memory, complete a request or enter a second section. It may live on the caller's
  // stack, since the call returns only after it has run. Both channels use the same interrupt
  // object, so a section on one also shuts out the other.
  KeSynchronizeExecution(
      channel.Device->CapiExtension->InterruptObject,
      [](PVOID context) -> BOOLEAN {
        (*static_cast<Body*>(context))();
        return TRUE;
      },
      &work);
}

// For the raw devices only; the counter device's extension has another layout and no channel
// index.
ZezeChannel& ChannelOf(PDEVICE_OBJECT device) {
  auto* extension = static_cast<ZezeDeviceExtension*>(device->DeviceExtension);
  return extension->Record->Channels[extension->ChannelIndex];
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information, CCHAR boost) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, boost);
  return status;
}

// A read or write the driver took in: a write's copy goes with it.
NTSTATUS CompleteTransfer(PIRP irp, NTSTATUS status, ULONG_PTR information, CCHAR boost) {
  // Valid only once Transfer has set up the progress, because the driver context holds leftovers
  // before that. Other requests go through Complete directly.
  ZezeProgress& progress = ProgressOf(irp);
  if (progress.copy != nullptr) ExFreePoolWithTag(std::exchange(progress.copy, nullptr), ZEZE_POOL_TAG);
  return Complete(irp, status, information, boost);
}

// Under synchronisation: a request taken to be completed, unless its
// canceller has it already; that one completes it, its unlink harmless.
void Collect(PIRP irp, PLIST_ENTRY into) {
  // The exchange is atomic: a null result means ZezeCancel has been called and will complete the
  // request. With the entry linked to itself, the later RemoveEntryList touches no list head or
  // neighbour.
  if (IoSetCancelRoutine(irp, nullptr) == nullptr) {
    InitializeListHead(&irp->Tail.Overlay.ListEntry);
    return;
  }
  InsertTailList(into, &irp->Tail.Overlay.ListEntry);
}

void CollectList(PLIST_ENTRY from, PLIST_ENTRY into) {
  while (!IsListEmpty(from)) Collect(ZezeIrpOf(RemoveHeadList(from)), into);
}

// Called under synchronisation, as the interrupt could otherwise move entries during the walk.
bool InList(PLIST_ENTRY list, PIRP irp) {
  for (PLIST_ENTRY entry = list->Flink; entry != list; entry = entry->Flink) {
    if (entry == &irp->Tail.Overlay.ListEntry) return true;
  }
  return false;
}

// The list belongs to the caller alone, so no lock is needed. Each entry is unlinked before its
// request is completed, because the link lies inside the request. Success reports the byte count
// stored by Finish; cancellation reports 0.
void CompleteAll(PLIST_ENTRY list, NTSTATUS status, CCHAR boost) {
  while (!IsListEmpty(list)) {
    PIRP irp = ZezeIrpOf(RemoveHeadList(list));
    CompleteTransfer(irp, status, status == STATUS_CANCELLED ? 0 : irp->IoStatus.Information, boost);
  }
}

// Wherever the request is, it leaves the channel.
void ZezeCancel(PDEVICE_OBJECT device, PIRP irp) {
  // The system calls this with the cancel spin lock held. The channel is guarded by the
  // interrupt's lock instead, so the cancel lock is given back first.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  ZezeChannel& channel = ChannelOf(device);
  Synchronised(channel, [&] {
    if (channel.CurrentRead == irp) {
      channel.CurrentRead = nullptr;
    } else if (channel.CurrentWrite == irp) {
      channel.CurrentWrite = nullptr;
    } else if (InList(&channel.ReadQueue, irp)) {
      --channel.ReadCount;
    } else if (InList(&channel.WriteQueue, irp)) {
      --channel.WriteCount;
    }
    // A request on a done list matches none of the tests above: its count fell when it became
    // current, so unlinking is enough. A current request is linked to itself, and this changes
    // nothing else.
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  });
  CompleteTransfer(irp, STATUS_CANCELLED, 0, IO_NO_INCREMENT);
}

// A connection whose data path is the driver's own keeps its channel.
bool DriverRunsDataPath(const BchChannelRecord* record) {
  // An active record in mode 0x8003 gives false, so the raw device may still open that channel.
  return record->active != 0 && record->mode != MODE_RAW_DATA_PATH;
}

// The request is marked pending before it can be finished elsewhere.
NTSTATUS Queue(ZezeChannel& channel, PIRP irp, bool write) {
  IoMarkIrpPending(irp);
  enum class Outcome { Queued, Cancelled, Refused } outcome = Outcome::Refused;
  Synchronised(channel, [&] {
    PLIST_ENTRY queue = write ? &channel.WriteQueue : &channel.ReadQueue;
    ULONG& count = write ? channel.WriteCount : channel.ReadCount;
    // Only waiting requests count, since the current one has left the queue: with 16 waiting and
    // one current, the next is refused.
    if (count >= ZEZE_QUEUE_LIMIT) {
      ++(write ? channel.Counters.writesRefused : channel.Counters.readsRefused);
      return;
    }
    IoSetCancelRoutine(irp, ZezeCancel);
    // The routine is set before the flag is tested, so a cancellation cannot slip between. If the
    // flag is set and the routine comes back, the request is ended here. If it comes back null,
    // ZezeCancel is already waiting for this section to end; the request is queued as usual and
    // then removed by it.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
      outcome = Outcome::Cancelled;
      return;
    }
    InsertTailList(queue, &irp->Tail.Overlay.ListEntry);
    ++count;
    outcome = Outcome::Queued;
    // An idle framed channel has no transmit event on its way, so the first write starts the chip
    // itself. While Transmitting is 1, the next event picks the write up.
    if (write && channel.Transmitting == 0) ZezeTransmit(channel.Bch);
  });
  if (outcome == Outcome::Cancelled) CompleteTransfer(irp, STATUS_CANCELLED, 0, IO_NO_INCREMENT);
  if (outcome == Outcome::Refused) CompleteTransfer(irp, STATUS_UNSUCCESSFUL, 0, IO_NO_INCREMENT);
  // Pending is returned even for a request completed just above, because it was marked so. A
  // queued request may already be finished and must not be touched here.
  return STATUS_PENDING;
}

NTSTATUS Transfer(PDEVICE_OBJECT device, PIRP irp, bool write) {
  ZezeChannel& channel = ChannelOf(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG length = write ? stack->Parameters.Write.Length : stack->Parameters.Read.Length;
  ZezeProgress& progress = ProgressOf(irp);
  // Set before the first exit, so that copy is null whenever no copy was made.
  progress = {nullptr, length, 0, nullptr};
  // Empty requests never reach a queue; ZezeReceive relies on each read having room for at least
  // one byte.
  if (length == 0) return Complete(irp, STATUS_SUCCESS, 0, IO_NO_INCREMENT);
  auto* buffer = irp->MdlAddress == nullptr
                     ? nullptr
                     : static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
  if (buffer == nullptr) return Complete(irp, STATUS_UNSUCCESSFUL, 0, IO_NO_INCREMENT);
  // The caller's own bytes stay as written: an inverted channel sends a copy.
  if (write && channel.Bch->inverted != 0) {
    // Nonpaged, because the interrupt reads from it. CompleteTransfer frees it on success, refusal
    // and cancellation alike.
    progress.copy = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, length, ZEZE_POOL_TAG));
    if (progress.copy == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0, IO_NO_INCREMENT);
    std::memcpy(progress.copy, buffer, length);
    InvertBytes(progress.copy, length);
    buffer = progress.copy;
  }
  progress.position = buffer;
  return Queue(channel, irp, write);
}

// One run takes all that has gathered on the done list, since queueing a DPC that is already
// queued has no effect. The finished requests move to a local list, where neither the interrupt
// nor a canceller can reach them.
void CompleteDone(ZezeChannel& channel, bool reads) {
  LIST_ENTRY finished;
  InitializeListHead(&finished);
  Synchronised(channel, [&] {
    ++(reads ? channel.Counters.readDpcRuns : channel.Counters.writeDpcRuns);
    CollectList(reads ? &channel.ReadsDone : &channel.WritesDone, &finished);
  });
  for (PLIST_ENTRY entry = finished.Flink; reads && entry != &finished; entry = entry->Flink) {
    PIRP irp = ZezeIrpOf(entry);
    if (channel.Bch->inverted != 0) {
      const ZezeProgress& progress = ProgressOf(irp);
      // The position has moved on by the bytes done, so subtracting them gives the buffer's start:
      // after 64 bytes it is base + 64 - 64. The bytes are inverted before completion hands them
      // to the caller.
      InvertBytes(progress.position - progress.done, static_cast<ULONG>(irp->IoStatus.Information));
    }
  }
  CompleteAll(&finished, STATUS_SUCCESS, ZEZE_COMPLETION_BOOST);
}

// Works only on an open channel with no waiting or current request. Requests on the done lists do
// not matter, as their bytes have already been moved. An unknown client code selects mode 0.
NTSTATUS SetMode(ZezeChannel& channel, ULONG clientCode) {
  if (channel.Open == 0) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  Synchronised(channel, [&] {
    if (channel.ReadCount != 0 || channel.WriteCount != 0 || channel.CurrentRead != nullptr ||
        channel.CurrentWrite != nullptr) {
      return;
    }
    BchChannelRecord* record = channel.Bch;
    HscxResetChannel(record);
    channel.Mode = ZezeModeOfClientCode(clientCode);
    channel.Transmitting = 0;
    channel.IdleFillCount = 0;
    // The reset ended any transmission; a busy mark left at 1 would make ZezeTransmit return at
    // once.
    record->txBusy = 0;
    HscxSetMode(record, channel.Mode);
    status = STATUS_SUCCESS;
  });
  return status;
}

// The caller checks the input length first; index 0 needs 4 bytes. Copying makes no demand on the
// buffer's alignment.
ULONG Word(PIRP irp, ULONG index) {
  ULONG value = 0;
  std::memcpy(&value, static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer) + index * sizeof value, sizeof value);
  return value;
}

// All or nothing: two words need 8 bytes, and a shorter buffer gets an error with no partial
// answer.
NTSTATUS Words(PIRP irp, ULONG outputLength, const ULONG* words, ULONG count) {
  const ULONG bytes = count * sizeof(ULONG);
  if (outputLength < bytes) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0, IO_NO_INCREMENT);
  std::memcpy(irp->AssociatedIrp.SystemBuffer, words, bytes);
  return Complete(irp, STATUS_SUCCESS, bytes, IO_NO_INCREMENT);
}

}  // namespace

NTSTATUS ZezeCreate(PDEVICE_OBJECT device, PIRP irp) {
  auto* extension = static_cast<ZezeDeviceExtension*>(device->DeviceExtension);
  ZezeChannel& channel = ChannelOf(device);
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  // The tests and the takeover share one section, so the interrupt never meets a half-exchanged
  // set of callbacks. A second open fails as unsuccessful, while a connection holding the channel
  // gives device busy.
  Synchronised(channel, [&] {
    BchChannelRecord* record = channel.Bch;
    if (record->adapter == nullptr || channel.Open != 0) return;
    if (DriverRunsDataPath(record)) {
      status = STATUS_DEVICE_BUSY;
      return;
    }
    // Channel numbers count from 1 here: index 0 selects 1.
    HscxSelectChannel(record, static_cast<USHORT>(extension->ChannelIndex + 1));
    HscxResetChannel(record);
    channel.savedTransmitStart = record->transmitStart;
    channel.savedTransmitRepeat = record->transmitRepeat;
    channel.savedChannelInterrupt = record->channelInterrupt;
    record->transmitStart = ZezeTransmit;
    record->transmitRepeat = ZezeTransmitError;
    record->channelInterrupt = ZezeReceive;
    record->txBusy = 0;
    channel.Open = 1;
    channel.Transmitting = 0;
    channel.Mode = OPEN_MODE;
    channel.DiscardReceive = 0;
    // Queues and their counts are not reset here; ZezeCleanup empties them. The event counters run
    // on from one open to the next.
    channel.CurrentRead = nullptr;
    channel.CurrentWrite = nullptr;
    channel.IdleFillCount = 0;
    HscxSetMode(record, OPEN_MODE);
    status = STATUS_SUCCESS;
  });
  return Complete(irp, status, 0, IO_NO_INCREMENT);
}

// A connection that took the channel meanwhile keeps its chip and callbacks.
NTSTATUS ZezeClose(PDEVICE_OBJECT device, PIRP irp) {
  ZezeChannel& channel = ChannelOf(device);
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  Synchronised(channel, [&] {
    if (channel.Open == 0) return;
    BchChannelRecord* record = channel.Bch;
    // The callback itself shows who has the channel. If it was replaced since the open, the saved
    // callbacks are out of date and must not be put back.
    if (record->transmitStart == ZezeTransmit) {
      HscxResetChannel(record);
      record->transmitStart = channel.savedTransmitStart;
      record->transmitRepeat = channel.savedTransmitRepeat;
      record->channelInterrupt = channel.savedChannelInterrupt;
    }
    channel.Open = 0;
    status = STATUS_SUCCESS;
  });
  return Complete(irp, status, 0, IO_NO_INCREMENT);
}

// Takes everything the channel holds, finished transfers too, and completes it as cancelled with 0
// bytes. A DPC still queued then finds an empty list and completes nothing.
NTSTATUS ZezeCleanup(PDEVICE_OBJECT device, PIRP irp) {
  ZezeChannel& channel = ChannelOf(device);
  LIST_ENTRY taken;
  InitializeListHead(&taken);
  Synchronised(channel, [&] {
    CollectList(&channel.ReadsDone, &taken);
    CollectList(&channel.WritesDone, &taken);
    if (channel.CurrentRead != nullptr) {
      Collect(std::exchange(channel.CurrentRead, nullptr), &taken);
      // The block now arriving may continue the read just taken; ZezeReceive drops it so that it
      // does not land in a later read.
      channel.DiscardReceive = 1;
    }
    if (channel.CurrentWrite != nullptr) Collect(std::exchange(channel.CurrentWrite, nullptr), &taken);
    CollectList(&channel.ReadQueue, &taken);
    CollectList(&channel.WriteQueue, &taken);
    // Set to zero and not counted down: a request its canceller already owns is now in no list, so
    // ZezeCancel will not lower the count again.
    channel.ReadCount = 0;
    channel.WriteCount = 0;
  });
  CompleteAll(&taken, STATUS_CANCELLED, IO_NO_INCREMENT);
  return Complete(irp, STATUS_SUCCESS, 0, IO_NO_INCREMENT);
}

NTSTATUS ZezeRead(PDEVICE_OBJECT device, PIRP irp) { return Transfer(device, irp, false); }

NTSTATUS ZezeWrite(PDEVICE_OBJECT device, PIRP irp) { return Transfer(device, irp, true); }

NTSTATUS ZezeDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  ZezeChannel& channel = ChannelOf(device);
  const auto& parameters = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
  switch (parameters.IoControlCode) {
    case IOCTL_ZEZE_GET_INFO:
      return Words(irp, parameters.OutputBufferLength, INFO_WORDS, 3);
    case IOCTL_ZEZE_GET_MODE: {
      // Mode 1 is reported as client code 70; a mode without a table row is reported as 5.
      const ULONG mode[] = {ZezeClientCodeOfMode(channel.Mode), 0};
      return Words(irp, parameters.OutputBufferLength, mode, 2);
    }
    case IOCTL_ZEZE_SET_MODE:
      // Two words are required, though only the first selects the mode.
      if (parameters.InputBufferLength < 2 * sizeof(ULONG)) {
        return Complete(irp, STATUS_INVALID_PARAMETER, 0, IO_NO_INCREMENT);
      }
      return Complete(irp, SetMode(channel, Word(irp, 0)), 0, IO_NO_INCREMENT);
    case IOCTL_ZEZE_SET_OPTION:
      return Complete(irp, parameters.InputBufferLength < sizeof(ULONG) ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS, 0,
                      IO_NO_INCREMENT);
    default:
      return Complete(irp, STATUS_UNSUCCESSFUL, 0, IO_NO_INCREMENT);
  }
}

NTSTATUS UvperfDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  const auto& parameters = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
  if (parameters.IoControlCode != IOCTL_UVPERF_GET_COUNTERS) {
    return Complete(irp, STATUS_UNSUCCESSFUL, 0, IO_NO_INCREMENT);
  }
  ZezeDeviceRecord* record = static_cast<UvperfDeviceExtension*>(device->DeviceExtension)->Record;
  ZezeCounters counters[BCH_CHANNELS];
  // One section covers both channels, as they share the interrupt object; the copied counters all
  // belong to one moment.
  Synchronised(record->Channels[0], [&] {
    for (ULONG i = 0; i < BCH_CHANNELS; ++i) counters[i] = record->Channels[i].Counters;
  });
  // Nine counters for each of two channels make 18 words, so the caller's buffer needs 72 bytes.
  return Words(irp, parameters.OutputBufferLength, reinterpret_cast<const ULONG*>(counters),
               static_cast<ULONG>(BCH_CHANNELS * sizeof(ZezeCounters) / sizeof(ULONG)));
}

void ZezeReadDoneDpc(PKDPC, PVOID channel, PVOID, PVOID) { CompleteDone(*static_cast<ZezeChannel*>(channel), true); }

void ZezeWriteDoneDpc(PKDPC, PVOID channel, PVOID, PVOID) { CompleteDone(*static_cast<ZezeChannel*>(channel), false); }
