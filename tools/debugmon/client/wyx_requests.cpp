/*
 * Turns each monitor request into one device control and the raw reply into typed entries. A
 * wrapper fills a request record and passes it to Request, which ends the program on failure, or
 * straight to Control, which only reports a refusal. Control moves both buffers through the
 * process heap around the call. List replies share one layout, a ULONG count followed by the
 * entries, which ReadCount and ReadEntries take apart. Open has to succeed first: without a
 * handle, Control answers false and Request answers 1 with no message.
 */
#include "client/wyx_requests.h"

#include <algorithm>
#include <cstring>

namespace debugmon {
namespace {

// Buffers the driver reads or writes live in the program's heap, as the
// I/O manager wants user buffers in the program's memory.
class HeapBuffer {
 public:
  // A size of 0 allocates nothing and leaves the pointer null, so a request without input or
  // output hands the I/O manager a null buffer with length 0.
  explicit HeapBuffer(std::size_t size)
      : data_(size == 0 ? nullptr : static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size))) {}
  ~HeapBuffer() {
    if (data_ != nullptr) HeapFree(GetProcessHeap(), 0, data_);
  }
  // The destructor frees the block, so a copy would free it a second time.
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  BYTE* Data() { return data_; }

 private:
  BYTE* data_;
};

// Keeps the smaller of the driver's count and the whole entries that fit in the returned bytes.
// With a count of 5 but only the ULONG and two and a half entries returned, the vector gets 2.
// Entries are copied bytewise because they start right after the ULONG, where their alignment
// isn't assured.
template <typename Entry>
void ReadEntries(const BYTE* output, DWORD returned, ULONG count, std::vector<Entry>& entries) {
  // Fewer bytes than the count itself would make the unsigned subtraction wrap to a huge number,
  // so that case is taken as no entries.
  const std::size_t present = returned < sizeof(ULONG) ? 0 : (returned - sizeof(ULONG)) / sizeof(Entry);
  entries.resize(std::min<std::size_t>(count, present));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(&entries[i], output + sizeof(ULONG) + i * sizeof(Entry), sizeof(Entry));
  }
}

// Needs at least sizeof(ULONG) bytes. The callers pass zero-filled vectors of that size or more,
// so a reply without data reads as a count of 0.
ULONG ReadCount(const BYTE* output) {
  ULONG count = 0;
  std::memcpy(&count, output, sizeof count);
  return count;
}

}  // namespace

// The share mode of 0 asks for the device for this handle alone.
bool WyxDevice::Open() {
  handle_ = CreateFileA("\\\\.\\WYX", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                        nullptr);
  return IsOpen();
}

// Can be called repeatedly: the handle is reset after closing, so the destructor does nothing more
// when Request has already closed the device.
void WyxDevice::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

bool WyxDevice::Control(ULONG code, const void* input, ULONG inputLength, void* output, ULONG outputLength,
                        DWORD& returned) {
  returned = 0;
  if (!IsOpen()) return false;
  HeapBuffer in(inputLength);
  HeapBuffer out(outputLength);
  if (inputLength != 0) std::memcpy(in.Data(), input, inputLength);
  // The heap copy starts with the caller's output bytes, so the driver sees them as the buffer's
  // initial contents.
  if (outputLength != 0) std::memcpy(out.Data(), output, outputLength);
  const BOOL done = DeviceIoControl(handle_, code, in.Data(), inputLength, out.Data(), outputLength, &returned, nullptr);
  // Runs for a failed request too, but copies only the bytes reported as returned, so the rest of
  // the caller's buffer keeps its values. The minimum keeps the copy within that buffer.
  if (outputLength != 0) std::memcpy(output, out.Data(), std::min<DWORD>(returned, outputLength));
  return done != FALSE;
}

int WyxDevice::Request(ULONG code, const void* input, ULONG inputLength, void* output, ULONG outputLength,
                       DWORD* returned) {
  if (!IsOpen()) return 1;
  DWORD length = 0;
  if (Control(code, input, inputLength, output, outputLength, length)) {
    if (returned != nullptr) *returned = length;
    return 0;
  }
  print_("DeviceIOControl failed\n");
  // Closed before the handler runs: if the handler comes back, later requests find no handle and
  // answer 1 without printing the message again.
  Close();
  endProgram_(1);
  return 1;
}

bool WyxDevice::CheckMonitorVersion(ULONG version, ULONG& driverVersion) {
  driverVersion = 0;
  DWORD returned = 0;
  return Control(IOCTL_WYX_CHECK_MONITOR_VERSION, &version, sizeof version, &driverVersion, sizeof driverVersion,
                 returned);
}

// Only the buffer's address and size travel in the record, not its contents. The event handle is
// narrowed to a ULONG, which loses nothing as Windows handles have 32 significant bits.
bool WyxDevice::AttachMonitorBuffer(void* buffer, ULONG size, HANDLE event) {
  MonitorAttachRecord record{};
  record.bufferAddress = reinterpret_cast<ULONG_PTR>(buffer);
  record.bufferSize = size;
  record.eventHandle = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(event));
  DWORD returned = 0;
  return Control(IOCTL_WYX_ATTACH_MONITOR_BUFFER, &record, sizeof record, nullptr, 0, returned);
}

// With `entries` 0 the reply has room for the count alone, which is how a caller learns the size
// for a second call. `entries` is taken by value, so the same variable may serve as `count`.
int WyxDevice::GetListOfAllClientDrivers(ULONG entries, ULONG& count, std::vector<ClientDriverEntry>& list) {
  const ULONG length = sizeof(ULONG) + entries * sizeof(ClientDriverEntry);
  std::vector<BYTE> output(length);
  DWORD returned = 0;
  if (Request(IOCTL_WYX_GET_LIST_OF_ALL_CLIENT_DRIVERS, &entries, sizeof entries, output.data(), length, &returned)) {
    return 1;
  }
  // This is the driver's own figure and can be larger than list.size() when the buffer was too
  // small for all entries.
  count = ReadCount(output.data());
  ReadEntries(output.data(), returned, count, list);
  return 0;
}

int WyxDevice::GetMonitoringCategoryArray(ULONG_PTR component, std::vector<MonitoringCategoryEntry>& categories) {
  // One request with room for 32 categories, so there is no count call first as with drivers and
  // actions.
  constexpr ULONG kLength = sizeof(ULONG) + 32 * sizeof(MonitoringCategoryEntry);
  std::vector<BYTE> output(kLength);
  const ComponentRequest request{component};
  DWORD returned = 0;
  if (Request(IOCTL_WYX_GET_MONITORING_CATEGORY_ARRAY, &request, sizeof request, output.data(), kLength, &returned)) {
    return 1;
  }
  ReadEntries(output.data(), returned, ReadCount(output.data()), categories);
  return 0;
}

int WyxDevice::GetActionFunctionTable(ULONG_PTR component, ULONG entries, ULONG& count,
                                      std::vector<ActionFunctionEntry>& actions) {
  const ULONG length = sizeof(ULONG) + entries * sizeof(ActionFunctionEntry);
  std::vector<BYTE> output(length);
  // Packed so that `entries` follows the component record directly and sizeof request has no
  // padding in it.
  struct {
    ComponentRequest component;
    ULONG entries;
  } __attribute__((packed)) request{{component}, entries};
  DWORD returned = 0;
  if (Request(IOCTL_WYX_GET_ACTION_FUNCTION_TABLE, &request, sizeof request, output.data(), length, &returned)) {
    return 1;
  }
  count = ReadCount(output.data());
  ReadEntries(output.data(), returned, count, actions);
  return 0;
}

int WyxDevice::SetMonitoringCategory(ULONG_PTR component, ULONG bit, bool on) {
  const CategorySwitchRequest request{component, bit, static_cast<UCHAR>(on ? 1 : 0)};
  return Request(IOCTL_WYX_SET_MONITORING_CATEGORY, &request, sizeof request);
}

int WyxDevice::SetMonitoringMask(ULONG_PTR component, ULONG mask) {
  const ComponentValueRequest request{component, mask};
  return Request(IOCTL_WYX_SET_MONITORING_MASK, &request, sizeof request);
}

// The three arguments are sent whatever the action uses; the caller fills those not given.
int WyxDevice::CallActionFunction(ULONG_PTR component, ULONG actionId, ULONG a, ULONG b, ULONG c) {
  const ActionCallRequest request{component, actionId, {a, b, c}};
  return Request(IOCTL_WYX_CALL_ACTION_FUNCTION, &request, sizeof request);
}

int WyxDevice::DetachMonitorBuffer() { return Request(IOCTL_WYX_DETACH_MONITOR_BUFFER, nullptr, 0); }

int WyxDevice::SwapMonitorBuffer() { return Request(IOCTL_WYX_SWAP_MONITOR_BUFFER, nullptr, 0); }

int WyxDevice::SetAGlobalLevel(ULONG level) { return Request(IOCTL_WYX_SET_A_GLOBAL_LEVEL, &level, sizeof level); }

int WyxDevice::SetAGlobalDebugOutput(bool on) {
  const ULONG flag = on ? 1 : 0;
  return Request(IOCTL_WYX_SET_A_GLOBAL_DEBUG_OUTPUT, &flag, sizeof flag);
}

int WyxDevice::SetAClientDebugOutput(ULONG_PTR component, bool on) {
  const ComponentValueRequest request{component, on ? 1u : 0u};
  return Request(IOCTL_WYX_SET_A_CLIENT_DEBUG_OUTPUT, &request, sizeof request);
}

int WyxDevice::SetAGlobalClientLevel(ULONG_PTR component, ULONG level) {
  const ComponentValueRequest request{component, level};
  return Request(IOCTL_WYX_SET_A_GLOBAL_CLIENT_LEVEL, &request, sizeof request);
}

int WyxDevice::SetCategoryLevel(ULONG_PTR component, ULONG bit, ULONG level) {
  const CategoryLevelRequest request{component, bit, level};
  return Request(IOCTL_WYX_SET_CATEGORY_LEVEL, &request, sizeof request);
}

}  // namespace debugmon
