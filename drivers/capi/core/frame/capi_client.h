// A test program that opens a CAPI device through the native file API and
// acts on it with buffers from its own user heap.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "capi/capi_device.h"
#include "capi/capi_message.h"
#include "nt/ex.h"
#include "nt/io.h"
#include "nt/ntfile.h"
#include "nt/rtl.h"
#include "ntctl/arena.h"
#include "ntctl/process.h"

namespace frametest {

// Buffers and events made here belong to the client and live until its destructor, so a pended
// request can still complete into them after the helper that made them has returned. Handles from
// Open are not recorded; the test closes those itself with NtClose. Copying is deleted because two
// clients would free the same buffers and end the same process.
class CapiClient {
 public:
  explicit CapiClient(const char* name) : process_(ntctl::CreateProcess(name)) { scope_.emplace(process_); }
  // The order is the reverse of the set-up: events and buffers go while the process scope is still
  // held, then the scope, and the process last, because the arena and the handles are its own.
  ~CapiClient() {
    for (auto& [handle, event] : events_) {
      ObDereferenceObject(event);
      NtClose(handle);
    }
    for (void* buffer : buffers_) process_->UserArena->Free(buffer, "CapiClient");
    scope_.reset();
    ntctl::EndProcess(process_);
  }
  CapiClient(const CapiClient&) = delete;
  CapiClient& operator=(const CapiClient&) = delete;

  // The bytes are zeroed so that a test can tell whether a refused request wrote to them. The
  // pointer stays valid until the client is destroyed.
  UCHAR* Allocate(std::size_t bytes) {
    void* buffer = process_->UserArena->Allocate(bytes, 0);
    std::memset(buffer, 0, bytes);
    buffers_.push_back(buffer);
    return static_cast<UCHAR*>(buffer);
  }

  // An asynchronous handle: a request that pends returns STATUS_PENDING and
  // completes into its status block and event.
  NTSTATUS Open(const char16_t* name, HANDLE* handle) {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    return NtCreateFile(handle, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, nullptr, 0, 0, FILE_OPEN,
                        FILE_NON_DIRECTORY_FILE, nullptr, 0);
  }

  HANDLE CreateEvent() {
    PVOID body;
    EXPECT_EQ(ObCreateObject(*ExEventObjectType, sizeof(KEVENT), &body), STATUS_SUCCESS);
    KeInitializeEvent(static_cast<PKEVENT>(body), NotificationEvent, FALSE);
    // This extra reference is the client's own: it keeps the body valid for EventOf whatever
    // happens to the handle, and the destructor drops it.
    ObReferenceObject(body);
    HANDLE handle = nullptr;
    EXPECT_EQ(ObInsertObject(body, UserMode, &handle), STATUS_SUCCESS);
    events_.push_back({handle, static_cast<PKEVENT>(body)});
    return handle;
  }
  // Looks only among the events of CreateEvent; a handle from elsewhere gives null.
  PKEVENT EventOf(HANDLE handle) {
    for (auto& [h, event] : events_) {
      if (h == handle) return event;
    }
    return nullptr;
  }

  // The status block is a local, so only requests that complete before the call returns may go
  // through here; one that pends would complete into a dead stack frame. A length of 0 passes a
  // null buffer.
  NTSTATUS Control(HANDLE handle, ULONG code, const void* input, ULONG inputLength, ULONG outputLength,
                   UCHAR** output, ULONG_PTR* information) {
    UCHAR* in = inputLength != 0 ? Allocate(inputLength) : nullptr;
    if (in != nullptr) std::memcpy(in, input, inputLength);
    *output = outputLength != 0 ? Allocate(outputLength) : nullptr;
    IO_STATUS_BLOCK iosb{};
    const NTSTATUS status =
        NtDeviceIoControlFile(handle, nullptr, nullptr, nullptr, &iosb, code, in, inputLength, *output, outputLength);
    *information = iosb.Information;
    return status;
  }

  NTSTATUS Register(HANDLE handle, CapiRegisterParams params) {
    UCHAR* output = nullptr;
    ULONG_PTR information = 0;
    return Control(handle, IOCTL_CAPI_REGISTER, &params, sizeof params, 0, &output, &information);
  }

  // The device writes the ApplID into the message it is given, so the bytes go out as a copy and
  // the caller's vector stays unchanged.
  NTSTATUS Write(HANDLE handle, const std::vector<UCHAR>& message, ULONG_PTR* information) {
    UCHAR* buffer = Allocate(message.size());
    std::memcpy(buffer, message.data(), message.size());
    IO_STATUS_BLOCK iosb{};
    const NTSTATUS status = NtWriteFile(handle, nullptr, nullptr, nullptr, &iosb, buffer,
                                       static_cast<ULONG>(message.size()), nullptr, nullptr);
    *information = iosb.Information;
    return status;
  }

 private:
  PEPROCESS process_;
  std::optional<ntctl::ProcessScope> scope_;
  std::vector<std::pair<HANDLE, PKEVENT>> events_;
  std::vector<void*> buffers_;
};

inline std::vector<UCHAR> CapiMessage(USHORT applId, USHORT commandWord, USHORT number, std::vector<UCHAR> params) {
  // The total length counts the 8 header bytes too: 18 parameter bytes give 26, stored low byte
  // first as 0x1A, 0x00.
  const auto length = static_cast<USHORT>(8 + params.size());
  const UCHAR header[] = {static_cast<UCHAR>(length),      static_cast<UCHAR>(length >> 8),
                          static_cast<UCHAR>(applId),      static_cast<UCHAR>(applId >> 8),
                          static_cast<UCHAR>(commandWord), static_cast<UCHAR>(commandWord >> 8),
                          static_cast<UCHAR>(number),      static_cast<UCHAR>(number >> 8)};
  std::vector<UCHAR> bytes(length);
  std::copy(std::begin(header), std::end(header), bytes.begin());
  std::copy(params.begin(), params.end(), bytes.begin() + sizeof header);
  return bytes;
}

// LISTEN_REQ for controller 1: info mask, CIP mask, CIP mask 2, and empty
// calling party number and subaddress.
inline std::vector<UCHAR> ListenReq(USHORT number) {
  // The ApplID is 0 because the device puts in the file's own. The bytes 0xFF, 0x1F, 0, 0 are the
  // CIP mask 0x1FFF.
  return CapiMessage(0, CAPI_LISTEN_REQ, number, {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0});
}

// Reads low byte first, so 0x1A, 0x00 gives 26. Both bytes must lie inside the buffer, as nothing
// checks the offset.
inline USHORT Word(const UCHAR* bytes, std::size_t offset) {
  return static_cast<USHORT>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace frametest
