// A program of the test's own: while it lives, the test thread acts in its
// process, and I/O buffers come from its user heap, as a program's would.
// It opens devices and sends requests through the native file API.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nt/ex.h"
#include "nt/io.h"
#include "nt/ntfile.h"
#include "nt/rtl.h"
#include "ntctl/arena.h"
#include "ntctl/process.h"

namespace testsupport {

class ClientProgram {
 public:
  explicit ClientProgram(const char* name) : process_(ntctl::CreateProcess(name)) { scope_.emplace(process_); }
  ~ClientProgram() {
    for (auto& [handle, event] : events_) {
      ObDereferenceObject(event);
      NtClose(handle);
    }
    for (void* buffer : buffers_) process_->UserArena->Free(buffer, "ClientProgram");
    scope_.reset();
    ntctl::EndProcess(process_);
  }
  ClientProgram(const ClientProgram&) = delete;
  ClientProgram& operator=(const ClientProgram&) = delete;

  PEPROCESS Process() const { return process_; }

  // Zeroed memory of the program's heap, freed with the program.
  template <typename T = UCHAR>
  T* Allocate(std::size_t bytes) {
    void* buffer = process_->UserArena->Allocate(bytes, 0);
    std::memset(buffer, 0, bytes);
    buffers_.push_back(buffer);
    return static_cast<T*>(buffer);
  }

  // An event in the program's handle table.
  HANDLE CreateEvent(EVENT_TYPE type = NotificationEvent) {
    PVOID body;
    EXPECT_EQ(ObCreateObject(*ExEventObjectType, sizeof(KEVENT), &body), STATUS_SUCCESS);
    KeInitializeEvent(static_cast<PKEVENT>(body), type, FALSE);
    ObReferenceObject(body);
    HANDLE handle = nullptr;
    EXPECT_EQ(ObInsertObject(body, UserMode, &handle), STATUS_SUCCESS);
    events_[handle] = static_cast<PKEVENT>(body);
    return handle;
  }
  PKEVENT EventOf(HANDLE handle) { return events_.at(handle); }

  // Opens a device by name. On an asynchronous handle a request that pends
  // returns STATUS_PENDING and completes into its status block and event.
  NTSTATUS Open(const char16_t* name, bool synchronous, HANDLE* handle) {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    const ULONG options = FILE_NON_DIRECTORY_FILE | (synchronous ? FILE_SYNCHRONOUS_IO_NONALERT : 0);
    return NtCreateFile(handle, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, nullptr, 0, 0, FILE_OPEN, options,
                        nullptr, 0);
  }

  // A device control with the input copied to the program's heap and an
  // output buffer there (null for no output); Information in `information`.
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

  // A write of `bytes` from the program's heap.
  NTSTATUS Write(HANDLE handle, std::span<const UCHAR> bytes, ULONG_PTR* information) {
    UCHAR* buffer = Allocate(bytes.size());
    std::memcpy(buffer, bytes.data(), bytes.size());
    IO_STATUS_BLOCK iosb{};
    const NTSTATUS status = NtWriteFile(handle, nullptr, nullptr, nullptr, &iosb, buffer,
                                       static_cast<ULONG>(bytes.size()), nullptr, nullptr);
    *information = iosb.Information;
    return status;
  }

 private:
  PEPROCESS process_;
  std::optional<ntctl::ProcessScope> scope_;
  std::map<HANDLE, PKEVENT> events_;
  std::vector<void*> buffers_;
};

}  // namespace testsupport
