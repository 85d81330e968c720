// A kernel client of a CAPI device: the device object by its name, and
// requests built as a driver builds them, each wait bounded.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "nt/io.h"
#include "nt/ob.h"
#include "nt/rtl.h"
#include "testsupport/bounded_wait.h"

namespace testsupport {

class CapiKernelClient {
 public:
  // A request sent: `status` is what IoCallDriver answered; the status
  // block holds the result once `done` is set. `irp` is valid only while
  // the request pends.
  struct Request {
    KEVENT done;
    IO_STATUS_BLOCK iosb{};
    PIRP irp = nullptr;
    NTSTATUS status = STATUS_PENDING;
  };

  explicit CapiKernelClient(const char16_t* name = u"\\Device\\CAPI201") {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    EXPECT_EQ(IoGetDeviceObjectPointer(&text, FILE_ALL_ACCESS, &file_, &device_), STATUS_SUCCESS);
  }
  ~CapiKernelClient() { Close(); }
  CapiKernelClient(const CapiKernelClient&) = delete;
  CapiKernelClient& operator=(const CapiKernelClient&) = delete;

  // Drops the file: the device sees its cleanup and close.
  void Close() {
    if (file_ != nullptr) ObDereferenceObject(file_);
    file_ = nullptr;
  }

  std::unique_ptr<Request> StartControl(ULONG code, PVOID input, ULONG inputLength, PVOID output, ULONG outputLength,
                                        BOOLEAN internal) {
    auto request = NewRequest();
    request->irp = IoBuildDeviceIoControlRequest(code, device_, input, inputLength, output, outputLength, internal,
                                                 &request->done, &request->iosb);
    return Call(std::move(request));
  }

  // IRP_MJ_READ or IRP_MJ_WRITE of `buffer`.
  std::unique_ptr<Request> StartTransfer(ULONG major, PVOID buffer, ULONG length) {
    auto request = NewRequest();
    request->irp =
        IoBuildSynchronousFsdRequest(major, device_, buffer, length, nullptr, &request->done, &request->iosb);
    return Call(std::move(request));
  }

  // The request's status and Information, waiting at most 5 s for one that
  // pends. One still pending then is given up: its status block stays
  // allocated, since the request may yet complete into it.
  static NTSTATUS Finish(std::unique_ptr<Request> request, ULONG_PTR* information) {
    if (request->status == STATUS_PENDING) {
      if (!WaitFor(&request->done)) {
        ADD_FAILURE() << "the request did not complete within 5 s";
        request.release();
        *information = 0;
        return STATUS_TIMEOUT;
      }
      request->status = request->iosb.Status;
    }
    *information = request->iosb.Information;
    return request->status;
  }

  NTSTATUS Send(ULONG code, PVOID input, ULONG inputLength, PVOID output, ULONG outputLength, BOOLEAN internal,
                ULONG_PTR* information) {
    return Finish(StartControl(code, input, inputLength, output, outputLength, internal), information);
  }

  NTSTATUS Transfer(ULONG major, PVOID buffer, ULONG length, ULONG_PTR* information) {
    return Finish(StartTransfer(major, buffer, length), information);
  }

 private:
  static std::unique_ptr<Request> NewRequest() {
    auto request = std::make_unique<Request>();
    KeInitializeEvent(&request->done, NotificationEvent, FALSE);
    return request;
  }

  std::unique_ptr<Request> Call(std::unique_ptr<Request> request) {
    if (request->irp == nullptr) {
      ADD_FAILURE() << "the request could not be built";
      request->status = request->iosb.Status = STATUS_INSUFFICIENT_RESOURCES;
      return request;
    }
    IoGetNextIrpStackLocation(request->irp)->FileObject = file_;
    request->status = IoCallDriver(device_, request->irp);
    return request;
  }

  PFILE_OBJECT file_ = nullptr;
  PDEVICE_OBJECT device_ = nullptr;
};

}  // namespace testsupport
