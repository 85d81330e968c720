#include "pc_card_search.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "capi_alloc.h"
#include "nt/ex.h"
#include "nt/ke.h"
#include "nt/ob.h"
#include "nt/pcmcia.h"
#include "nt/rtl.h"

namespace {

// Every slot starts as an empty one: "*", its NUL and the marker, exactly
// the slot's 40 bytes. The marker's figures are the slot's row and column.
constexpr std::string_view kMarkerHead = "$OemPcmciaDeviceStringNT---------";
constexpr std::string_view kMarkerTail = "$$$";
constexpr std::string_view kEmptySlot = "*";
constexpr std::string_view kProductNames[] = {"Quillmark Sorvant", "Multifunction ISDN"};

constexpr std::array<char, kProductNameTableBytes> BuildProductNames() {
  std::array<char, kProductNameTableBytes> table{};
  for (ULONG slot = 0; slot < kProductNameSlots; ++slot) {
    ULONG at = slot * kProductNameSlotBytes;
    auto put = [&](std::string_view text) {
      for (char c : text) table[at++] = c;
    };
    put(kEmptySlot);
    table[at++] = 0;
    put(kMarkerHead);
    table[at++] = static_cast<char>('1' + slot / 4);
    table[at++] = static_cast<char>('1' + slot % 4);
    put(kMarkerTail);
  }
  // The names are written over the start of their slots, marker and all.
  for (ULONG slot = 0; slot < std::size(kProductNames); ++slot) {
    ULONG at = slot * kProductNameSlotBytes;
    for (char c : kProductNames[slot]) table[at++] = c;
    table[at] = 0;
  }
  return table;
}

static_assert(kEmptySlot.size() + 1 + kMarkerHead.size() + 2 + kMarkerTail.size() == kProductNameSlotBytes);

// The table's name in `slot`, or none at the first slot that begins with 0.
std::string_view SlotName(ULONG slot) {
  const char* name = &PcCardProductNames[slot * kProductNameSlotBytes];
  return {name, std::find(name, name + kProductNameSlotBytes, '\0')};
}

bool ProductMatches(std::string_view product) {
  for (ULONG slot = 0; slot < kProductNameSlots; ++slot) {
    const std::string_view name = SlotName(slot);
    if (name.empty()) break;
    if (name != kEmptySlot && product.starts_with(name)) return true;
  }
  return false;
}

// The strings of a version tuple, each ending in its NUL inside the tuple. A
// string that runs to the tuple's end has no NUL there and counts as absent.
class TupleStrings {
 public:
  explicit TupleStrings(std::span<const UCHAR> body) : rest_(body) {}

  bool Next(std::string_view* text) {
    const auto nul = std::find(rest_.begin(), rest_.end(), 0);
    if (nul == rest_.end()) return false;
    *text = {reinterpret_cast<const char*>(rest_.data()), static_cast<std::size_t>(nul - rest_.begin())};
    rest_ = rest_.subspan(text->size() + 1);
    return true;
  }

 private:
  std::span<const UCHAR> rest_;
};

constexpr ULONG kVersionBytes = 2;  // major and minor version before the strings
constexpr ULONG kIdPrefixChars = 2;
constexpr char kIdSeparator = '/';

struct VersionMatch {
  bool matched = false;
  std::string_view information;  // empty when the tuple has none
};

VersionMatch MatchVersionTuple(std::span<const UCHAR> body) {
  VersionMatch result;
  if (body.size() < kVersionBytes) return result;
  TupleStrings strings(body.subspan(kVersionBytes));
  std::string_view manufacturer, product;
  if (!strings.Next(&manufacturer) || !strings.Next(&product) || !ProductMatches(product)) return result;
  result.matched = true;
  strings.Next(&result.information);  // left empty when absent
  return result;
}

// Walks the chain within the budget and within the bytes the PC Card driver
// answered, calling `visit`(code, body) for each tuple until it returns
// true. A tuple whose link read as a signed byte is not positive ends the
// chain. False when a tuple runs past the budget or the answer: such a
// chain is not examined.
template <typename Visit>
bool WalkChain(const UCHAR* tuples, ULONG length, Visit visit) {
  LONG budget = kTupleChainBudget;
  ULONG at = 0;
  bool done = false;
  while (budget > 0) {
    if (at + 2 > length) return false;
    const auto link = static_cast<signed char>(tuples[at + 1]);
    if (link <= 0) break;
    budget -= link + 2;
    if (budget < 0 || at + 2 + link > length) return false;
    if (!done) done = visit(tuples[at], std::span<const UCHAR>(tuples + at + 2, link));
    at += 2 + link;
  }
  return true;
}

// The request stays ours after completion, so that it can be cancelled
// after a time-out without racing its completion and freeing, and so that
// the answer is read only once the PC Card driver is done with it.
NTSTATUS TuplesAnswered(PDEVICE_OBJECT, PIRP irp, PVOID) {
  KeSetEvent(irp->UserEvent, IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Answered when the PC Card driver completed the request with no error
// status; `answered` then has the bytes it put into `tuples`.
bool AskForTuples(PDEVICE_OBJECT device, PFILE_OBJECT file, USHORT socket, PUCHAR tuples, ULONG* answered) {
  TUPLE_REQUEST request{socket};
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK unused{};  // completion stops before it is filled
  PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_GET_TUPLE_DATA, device, &request, sizeof request, tuples,
                                           kTupleBufferBytes, FALSE, &done, &unused);
  if (irp == nullptr) return false;
  IoGetNextIrpStackLocation(irp)->FileObject = file;
  IoSetCompletionRoutine(irp, TuplesAnswered, nullptr, TRUE, TRUE, TRUE);
  IoCallDriver(device, irp);
  // A PC Card driver may pend the request; the buffer is parsed only once
  // the request has completed, and freed only once it can no longer be
  // written.
  LARGE_INTEGER timeout;
  timeout.QuadPart = -kTupleRequestTimeout;
  if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
    IoCancelIrp(irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  // Completion stopped before the I/O manager's copy-back: the answer is
  // taken from the system buffer here.
  const bool ok = !NT_ERROR(irp->IoStatus.Status);
  *answered = ok ? static_cast<ULONG>(std::min<ULONG_PTR>(irp->IoStatus.Information, kTupleBufferBytes)) : 0;
  if (*answered != 0) RtlCopyMemory(tuples, irp->AssociatedIrp.SystemBuffer, *answered);
  if (irp->Flags & IRP_DEALLOCATE_BUFFER) ExFreePool(irp->AssociatedIrp.SystemBuffer);
  IoFreeIrp(irp);
  return ok;
}

}  // namespace

const std::array<char, kProductNameTableBytes> PcCardProductNames = BuildProductNames();

ULONG OpenPcmciaDevice(const char* name, PDEVICE_OBJECT* device, PFILE_OBJECT* file) {
  constexpr std::string_view kPrefix = "\\Device\\";
  WCHAR path[64];
  ULONG at = 0;
  for (std::string_view part : {kPrefix, std::string_view(name)}) {
    for (char c : part) {
      if (at + 1 >= std::size(path)) return 0;
      path[at++] = static_cast<WCHAR>(static_cast<UCHAR>(c));
    }
  }
  path[at] = 0;
  UNICODE_STRING unicode;
  RtlInitUnicodeString(&unicode, path);
  return NT_SUCCESS(IoGetDeviceObjectPointer(&unicode, FILE_ALL_ACCESS, file, device)) ? 1 : 0;
}

ULONG PcCardMatchTuples(AdapterRecord* controller, const UCHAR* tuples, ULONG length) {
  if (controller != nullptr) controller->CardIdText[0] = 0;
  VersionMatch match;
  const bool examined = WalkChain(tuples, length, [&](UCHAR code, std::span<const UCHAR> body) {
    if (code == CISTPL_VERS_1) match = MatchVersionTuple(body);
    return match.matched;
  });
  if (!examined || !match.matched) return 0;
  const std::string_view id = match.information;
  if (controller != nullptr && id.size() > kIdPrefixChars && id[kIdPrefixChars] == kIdSeparator &&
      id.size() < kCardIdTextBytes) {
    std::copy(id.begin(), id.end(), controller->CardIdText);
    controller->CardIdText[id.size()] = 0;
  }
  return 1;
}

ULONG PcCardFind(AdapterRecord* controller) {
  auto* tuples = static_cast<PUCHAR>(ExAllocatePoolWithTag(PagedPool, kTupleBufferBytes, CAPI_POOL_TAG));
  if (tuples == nullptr) return 0;
  char name[] = "Pcmcia0";
  ULONG found = 0;
  for (ULONG n = 0; n < kPcmciaControllers && found == 0; ++n) {
    name[sizeof name - 2] = static_cast<char>('0' + n);
    PDEVICE_OBJECT device = nullptr;
    PFILE_OBJECT file = nullptr;
    if (OpenPcmciaDevice(name, &device, &file) == 0) continue;
    for (USHORT socket = 0; socket < kPcmciaSocketsPerController && found == 0; ++socket) {
      ULONG answered = 0;
      if (AskForTuples(device, file, socket, tuples, &answered)) {
        found = PcCardMatchTuples(controller, tuples, answered);
      }
    }
    ObDereferenceObject(file);
  }
  ExFreePoolWithTag(tuples, CAPI_POOL_TAG);
  return found;
}
