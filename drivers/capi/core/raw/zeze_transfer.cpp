/*
 * Moves bytes between the queued requests and the chip's FIFO, at most one FIFO block per chip
 * event. The chip callbacks get a B-channel record, find its channel in a small table, and take
 * the next request from the queue when none is current. A request that is done goes to a done list
 * and a DPC completes it later. Nothing here takes a lock: the callbacks and list helpers count on
 * running in the interrupt or in a section synchronised with it.
 */
#include "zeze_transfer.h"

#include <algorithm>
#include <cstring>

#include "chip_registers.h"
#include "hscx_channel.h"

namespace {

struct LookupPair {
  ZezeChannel* channel;
  const BchChannelRecord* record;
};
LookupPair lookup[BCH_CHANNELS];

UCHAR idleZeros[ZEZE_IDLE_TABLE_BYTES];
UCHAR idleOnes[ZEZE_IDLE_TABLE_BYTES];

struct ModeCode {
  ULONG clientCode;
  USHORT mode;  // its framing is the channel's (HscxSetMode)
};

// Searched in both directions. Each code and each mode occurs once, so a listed code comes back
// unchanged after being set.
constexpr ModeCode kModeCodes[] = {{5, 0}, {9, 3}, {70, 1}, {74, 6}, {6, 0x8004}, {10, 0x8005}};
constexpr ULONG kDefaultClientCode = 5;

// The count covers waiting requests only, so it falls here and not at completion.
PIRP TakeHead(PLIST_ENTRY queue, ULONG* count) {
  if (IsListEmpty(queue)) return nullptr;
  PLIST_ENTRY entry = RemoveHeadList(queue);
  // A current request sits in no list; its canceller's unlink is harmless.
  InitializeListHead(entry);
  --*count;
  return ZezeIrpOf(entry);
}

// A request cannot be completed at interrupt level, so it is parked for the DPC. Its cancel
// routine stays set, and it can still be cancelled until the DPC collects it.
void Finish(PLIST_ENTRY doneList, PKDPC dpc, PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  InsertTailList(doneList, &irp->Tail.Overlay.ListEntry);
  KeInsertQueueDpc(dpc, nullptr, nullptr);
}

void FifoWrite(BchChannelRecord* record, const UCHAR* octets, USHORT count) {
  record->adapter->HwAccess.HscxFifoWrite(record->port, static_cast<UCHAR>(record->regOffset),
                                          const_cast<UCHAR*>(octets), count);
}

void FifoRead(BchChannelRecord* record, UCHAR* destination, USHORT count) {
  record->adapter->HwAccess.HscxFifoRead(record->port, static_cast<UCHAR>(record->regOffset), destination, count);
}

// One FIFO load sent: the chip's next transmit pool ready asks for more.
void Loaded(BchChannelRecord* record, UCHAR command) {
  HscxCommand(record, command);
  // While this is 1 ZezeTransmit returns at once, so a loaded FIFO is not written a second time.
  record->txBusy = 1;
}

// The bytes of the block a receive event announces: a full FIFO load, or at
// a frame's end what the chip counted, without its status octet.
USHORT ReceivedBytes(BchChannelRecord* record, USHORT end) {
  // Without frames, or within one, the block is a full FIFO. At a frame's end the low bits of the
  // chip's count give the rest: with a FIFO of 32 and mask 31, a count of 69 leaves 5, thus 4 data
  // bytes. A remainder of 0 means a full block, thus 31.
  const USHORT fifo = record->adapter->FifoSize;
  if (end == 0 || record->transparent != 0) return fifo;
  USHORT count = HscxChannelRead(record, HSCX_RBCL) & record->adapter->FifoMask;
  if (count == 0) count = fifo;
  return static_cast<USHORT>(count - 1);
}

}  // namespace

PIRP ZezeIrpOf(PLIST_ENTRY entry) { return CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry); }

ZezeProgress& ProgressOf(PIRP irp) {
  // The progress lies in the request itself and needs no allocation; with 64-bit pointers it takes
  // 24 of the 32 bytes there.
  static_assert(sizeof(ZezeProgress) <= sizeof irp->Tail.Overlay.DriverContext);
  return *reinterpret_cast<ZezeProgress*>(irp->Tail.Overlay.DriverContext);
}

void ZezeSetLookup(ULONG index, ZezeChannel* channel, BchChannelRecord* record) { lookup[index] = {channel, record}; }

ZezeChannel* ZezeFindChannel(const BchChannelRecord* record) {
  for (const LookupPair& pair : lookup) {
    // Entries are empty until the devices exist; the null test keeps a null record from matching
    // one.
    if (pair.record == record && pair.channel != nullptr) return pair.channel;
  }
  return nullptr;
}

void InitIdleTables(const AdapterRecord* controller) {
  // The smaller size limits the fill to the tables: a FIFO of 32 fills 32 of the 64 bytes.
  const USHORT fill = std::min<USHORT>(controller->FifoSize, ZEZE_IDLE_TABLE_BYTES);
  std::memset(idleZeros, 0x00, fill);
  std::memset(idleOnes, 0xFF, fill);
}

// Applying it twice restores the bytes: 0x0F becomes 0xF0 and then 0x0F again.
void InvertBytes(UCHAR* buffer, ULONG length) {
  for (ULONG i = 0; i < length; ++i) buffer[i] = static_cast<UCHAR>(~buffer[i]);
}

USHORT ZezeModeOfClientCode(ULONG code) {
  for (const ModeCode& row : kModeCodes) {
    if (row.clientCode == code) return row.mode;
  }
  return 0;
}

ULONG ZezeClientCodeOfMode(USHORT mode) {
  for (const ModeCode& row : kModeCodes) {
    if (row.mode == mode) return row.clientCode;
  }
  return kDefaultClientCode;
}

// While an idle fill runs the write waits: its bytes go out after the fill,
// none is passed over.
void ZezeTransmit(BchChannelRecord* record) {
  ZezeChannel* channel = ZezeFindChannel(record);
  if (channel == nullptr || record->adapter == nullptr || record->txBusy == 1) return;
  ++channel->Counters.transmitReady;
  if (channel->CurrentWrite == nullptr) channel->CurrentWrite = TakeHead(&channel->WriteQueue, &channel->WriteCount);
  const USHORT fifo = record->adapter->FifoSize;
  if (channel->CurrentWrite == nullptr || channel->IdleFillCount > 0) {
    if (channel->CurrentWrite == nullptr) ++channel->Counters.transmitWithoutWrite;
    // A framed channel may fall silent, and Transmitting at 0 tells Queue to start the next write.
    // A transparent channel needs a steady stream, so it gets a block of idle bytes and stays
    // marked as transmitting.
    if (record->transparent == 0) {
      channel->Transmitting = 0;
      return;
    }
    channel->Transmitting = 1;
    const bool afterUnderrun = channel->IdleFillCount > 0;
    if (afterUnderrun) --channel->IdleFillCount;
    // Ones are the idle pattern of an inverted channel, zeros of any other.
    FifoWrite(record, afterUnderrun || record->inverted != 0 ? idleOnes : idleZeros, fifo);
    Loaded(record, HSCX_CMD_XTF);
    return;
  }
  channel->Transmitting = 1;
  PIRP irp = channel->CurrentWrite;
  ZezeProgress& progress = ProgressOf(irp);
  // A write of 100 bytes with a FIFO of 32 goes out as 32, 32, 32 and 4.
  const auto count = static_cast<USHORT>(std::min<ULONG>(progress.length - progress.done, fifo));
  FifoWrite(record, progress.position, count);
  progress.position += count;
  progress.done += count;
  if (progress.done < progress.length) {
    Loaded(record, HSCX_CMD_XTF);
    return;
  }
  // On a framed channel the last block also carries the end-of-frame command; a transparent stream
  // has no end to mark.
  Loaded(record, record->transparent != 0 ? HSCX_CMD_XTF : HSCX_CMD_XTF_XME);
  // The write counts as done once its last bytes are in the FIFO, before they have left on the
  // line.
  channel->CurrentWrite = nullptr;
  Finish(&channel->WritesDone, &channel->WriteDoneDpc, irp, STATUS_SUCCESS, progress.length);
}

void ZezeTransmitError(BchChannelRecord* record) {
  ZezeChannel* channel = ZezeFindChannel(record);
  if (channel == nullptr) return;
  ++channel->Counters.transmitErrors;
  if (record->transparent != 0 && record->inverted != 0) {
    // Set and not added to, so a further error starts the five blocks again.
    channel->IdleFillCount = ZEZE_IDLE_FILL_BLOCKS;
  } else if (record->transparent == 0 && channel->CurrentWrite != nullptr) {
    ZezeProgress& progress = ProgressOf(channel->CurrentWrite);
    // A broken frame has to be sent again from its first byte: after 64 of 100 bytes the position
    // goes back by 64. The next ZezeTransmit does the sending.
    progress.position -= progress.done;
    progress.done = 0;
  }
}

void ZezeReceive(BchChannelRecord* record, USHORT end) {
  ZezeChannel* channel = ZezeFindChannel(record);
  if (channel == nullptr || record->adapter == nullptr) return;
  ++channel->Counters.receiveEvents;
  // Taken before RMC is given, since that command releases the block whose count is read here.
  USHORT left = ReceivedBytes(record, end);
  // The block after a cleanup took the read in progress belongs to no one.
  if (channel->DiscardReceive != 0) {
    channel->DiscardReceive = 0;
    HscxCommand(record, HSCX_CMD_RMC);
    ++channel->Counters.receiveDropped;
    return;
  }
  const USHORT halfBlock = static_cast<USHORT>(record->adapter->FifoSize / 2);
  // One block may fill several reads: with 32 bytes in, a read with room for 20 takes 20 and the
  // next one gets 12.
  while (left > 0) {
    if (channel->CurrentRead == nullptr) channel->CurrentRead = TakeHead(&channel->ReadQueue, &channel->ReadCount);
    PIRP irp = channel->CurrentRead;
    if (irp == nullptr) {
      // With no read waiting the remaining bytes are lost, but the FIFO is still released so that
      // reception can go on.
      HscxCommand(record, HSCX_CMD_RMC);
      ++channel->Counters.receiveDropped;
      return;
    }
    ZezeProgress& progress = ProgressOf(irp);
    const ULONG room = progress.length - progress.done;
    const auto count = static_cast<USHORT>(std::min<ULONG>(room, left));
    FifoRead(record, progress.position, count);
    progress.position += count;
    progress.done += count;
    left = static_cast<USHORT>(left - count);
    // RMC waits for the last byte, because the FIFO must keep the block while another read may
    // still need the rest.
    if (left == 0) HscxCommand(record, HSCX_CMD_RMC);
    // A read with room for less than half a block ends with what it holds.
    if (progress.done == progress.length || room < halfBlock) {
      // The room was measured before the copy: with a FIFO of 32, a read with room for 10 that
      // gets 4 more bytes ends here and reports what it holds, 6 short of its length.
      channel->CurrentRead = nullptr;
      Finish(&channel->ReadsDone, &channel->ReadDoneDpc, irp, STATUS_SUCCESS, progress.done);
    }
  }
}
