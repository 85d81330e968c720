// A scripted stand-in for the CAPI driver's devices, loaded as a kernel
// driver: devices "\Device\CAPI20<n>" with their DOS links, one CAPI
// application per open file, a message queue per file, reads that pend
// until a message arrives, and answers to LISTEN_REQ and DATA_B3_REQ.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "basetsd.h"
#include "capi/capi_device.h"
#include "capi/capi_message.h"
#include "nt/io.h"
#include "nt/mdl.h"
#include "ntctl/io_machine.h"

namespace capitest {

// The double's information: CAPI 2.0 under the manufacturer the CAPI test
// program asks for, and a version and serial number of its own, so that a
// test sees what was handed on rather than made up on the way.
inline constexpr char kDoubleManufacturer[CAPI_MANUFACTURER_LENGTH] = "Vesk AG";
// The four numbers all differ, so a test notices fields that were swapped on the way.
inline constexpr CapiVersion kDoubleVersion{2, 0, 7, 11};
inline constexpr char kDoubleSerialNumber[CAPI_SERIAL_NUMBER_LENGTH] = "0004711";

struct DoubleDevice {
  ULONG number;  // the n of \Device\CAPI20<n>
  UCHAR controllers;
};

// A write on a registered file, kept whole with its message header, even when FailWrites makes it
// fail.
struct Written {
  ULONG device;
  std::vector<UCHAR> bytes;
};

// A control request as it arrived, logged before it is judged, so refused ones are found here too.
struct Request {
  ULONG device;
  ULONG code;
  std::vector<UCHAR> input;
};

// The driver routines are plain functions without a context argument, so they reach the object
// through the static instance; only one double can exist at a time. Tests script failures and read
// the logs while driver calls run, and both sides meet under lock_.
class CapiDeviceDouble {
 public:
  explicit CapiDeviceDouble(std::vector<DoubleDevice> devices) : devices_(std::move(devices)) {
    // Must come before LoadDriver, because Entry reads the device list through instance.
    instance = this;
    EXPECT_EQ(ntctl::LoadDriver(u"CapiDouble", Entry, &driver_), STATUS_SUCCESS);
  }
  ~CapiDeviceDouble() {
    // Unloading comes before instance is cleared, since Unload still goes through it to find the
    // links to delete.
    if (driver_ != nullptr) ntctl::UnloadDriver(driver_);
    instance = nullptr;
  }
  CapiDeviceDouble(const CapiDeviceDouble&) = delete;
  CapiDeviceDouble& operator=(const CapiDeviceDouble&) = delete;

  // The status stays in force for every later registration on that device. The device is named by
  // its number, not by its position in the list.
  void FailRegistration(ULONG device, NTSTATUS status) {
    std::lock_guard guard(lock_);
    registerFailures_[device] = status;
  }
  void FailRelease(ULONG device, NTSTATUS status) {
    std::lock_guard guard(lock_);
    releaseFailures_[device] = status;
  }
  // A failing write is still logged but gets no answer queued.
  void FailWrites(ULONG device, NTSTATUS status) {
    std::lock_guard guard(lock_);
    writeFailures_[device] = status;
  }
  std::vector<Written> Writes() {
    std::lock_guard guard(lock_);
    return writes_;
  }
  // The writes so far, forgotten by the double.
  std::vector<Written> TakeWrites() {
    std::lock_guard guard(lock_);
    // Taking and emptying happen under one lock, so a write arriving meanwhile lands in this
    // result or the next, never in neither.
    return std::exchange(writes_, {});
  }
  std::vector<Request> Requests(ULONG code) {
    std::lock_guard guard(lock_);
    std::vector<Request> matching;
    for (const Request& request : requests_) {
      if (request.code == code) matching.push_back(request);
    }
    return matching;
  }
  // Queues a message for the first application registered on the device.
  void Indicate(ULONG device, std::vector<UCHAR> message) {
    PFILE_OBJECT file = nullptr;
    {
      std::lock_guard guard(lock_);
      // The map is ordered by file object, so with several registered files on a device the choice
      // follows that order.
      for (auto& [object, state] : files_) {
        if (state.device == device && state.registered && file == nullptr) file = object;
      }
      // On failure the assertion returns from the function, so no message is queued for a null
      // file.
      ASSERT_NE(file, nullptr) << "no application registered on device " << device;
      files_[file].queue.push_back(std::move(message));
    }
    // Serve takes lock_ itself, and a std::mutex cannot be locked twice by one thread, so the
    // block above has to end first.
    Serve(file);
  }

 private:
  // State of one open file, made on create and erased on close. Messages wait in queue while no
  // read is parked; parkedRead is the single pending read, or null.
  struct FileState {
    ULONG device = 0;
    bool registered = false;
    USHORT applId = 0;
    std::deque<std::vector<UCHAR>> queue;
    PIRP parkedRead = nullptr;
  };

  // The result borrows the text's characters, so the string must outlive it. Length counts bytes
  // without the terminator: 15 characters give 30.
  static UNICODE_STRING View(const std::u16string& text) {
    UNICODE_STRING s;
    s.Buffer = const_cast<PWSTR>(text.c_str());
    s.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    s.MaximumLength = s.Length;
    return s;
  }
  static std::u16string Numbered(const char16_t* prefix, ULONG number) {
    std::u16string text = prefix;
    for (char c : std::to_string(number)) text += static_cast<char16_t>(c);
    return text;
  }

  static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // The status is returned from the parameter, because the request may already be freed once
    // IoCompleteRequest has been called.
    return status;
  }

  static ULONG DeviceNumber(PDEVICE_OBJECT device) { return *static_cast<ULONG*>(device->DeviceExtension); }

  UCHAR ControllersOf(ULONG number) const {
    for (const DoubleDevice& device : devices_) {
      if (device.number == number) return device.controllers;
    }
    return 0;
  }

  // Copies the message into the read's buffer; a DATA_B3_IND gets the
  // reader's own address of its data, as the driver gives it.
  static NTSTATUS FillRead(PIRP irp, const std::vector<UCHAR>& message) {
    // Reads use direct I/O, so the buffer is described by a memory descriptor list and is written
    // through its system mapping.
    auto* buffer = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    // The caller has already taken the message off the queue, so one that does not fit is dropped
    // and the read fails.
    if (message.size() > length) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    std::memcpy(buffer, message.data(), message.size());
    if (message.size() >= CAPI_DATA_B3_MESSAGE_SIZE && (message[4] | message[5] << 8) == CAPI_DATA_B3_IND) {
      // The address stored must be the one the reader uses, not the system mapping written through
      // here. It points just past the message header, and the field has 32 bits, so the reader's
      // buffer has to lie low enough.
      auto* user = static_cast<UCHAR*>(MmGetMdlVirtualAddress(irp->MdlAddress));
      const ULONG data = PtrToUlongChecked(user + CAPI_DATA_B3_MESSAGE_SIZE);
      std::memcpy(buffer + CAPI_DATA_B3_DATA, &data, sizeof data);
    }
    return Complete(irp, STATUS_SUCCESS, message.size());
  }

  // Completes the file's parked read with its next message, if both exist.
  void Serve(PFILE_OBJECT file) {
    PIRP irp = nullptr;
    std::vector<UCHAR> message;
    {
      std::lock_guard guard(lock_);
      FileState& state = files_[file];
      if (state.parkedRead == nullptr || state.queue.empty()) return;
      irp = state.parkedRead;
      state.parkedRead = nullptr;
      if (IoSetCancelRoutine(irp, nullptr) == nullptr) return;  // its cancel routine completes it
      // The message is taken only after the cancel routine was removed. If a cancel won the race,
      // the message is still at the front of the queue for the next read.
      message = std::move(state.queue.front());
      state.queue.pop_front();
    }
    FillRead(irp, message);
  }

  // Used on cleanup and on release. It does nothing when no read is parked, or when the cancel
  // routine has already been called and will complete the request itself.
  void CompleteParkedRead(PFILE_OBJECT file) {
    PIRP irp = nullptr;
    {
      std::lock_guard guard(lock_);
      irp = files_[file].parkedRead;
      files_[file].parkedRead = nullptr;
      if (irp == nullptr || IoSetCancelRoutine(irp, nullptr) == nullptr) return;
    }
    Complete(irp, STATUS_CANCELLED, 0);
  }

  static void CancelRead(PDEVICE_OBJECT, PIRP irp) {
    // The I/O manager calls a cancel routine with the cancel spin lock held. It is given back
    // first, before waiting for lock_ or completing the request.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    {
      std::lock_guard guard(instance->lock_);
      // The routine is given no file, so the request is searched for. Serve may have cleared the
      // entry already; then nothing matches and the request is still completed below.
      for (auto& [file, state] : instance->files_) {
        if (state.parkedRead == irp) state.parkedRead = nullptr;
      }
    }
    Complete(irp, STATUS_CANCELLED, 0);
  }

  // Queues the confirmation for a request; the caller holds lock_. Twelve bytes are needed because
  // message number and controller, bytes 6 to 11, are copied back. ListenReq(1) with number 0x42
  // yields 14 bytes: an 8-byte header, the 4 controller bytes and a zero info.
  static void Answer(FileState& state, const UCHAR* message, ULONG length) {
    if (length < 12) return;
    const USHORT command = static_cast<USHORT>(message[4] | message[5] << 8);
    std::vector<UCHAR> answer;
    if (command == CAPI_LISTEN_REQ) {
      answer = {14, 0, 0, 0, CAPI_LISTEN, CAPI_CONF, message[6], message[7]};
      answer.insert(answer.end(), message + 8, message + 12);
      answer.insert(answer.end(), {0, 0});
    } else if (command == CAPI_DATA_B3_REQ && length >= CAPI_DATA_B3_MESSAGE_SIZE) {
      answer = {16, 0, 0, 0, CAPI_DATA_B3, CAPI_CONF, message[6], message[7]};
      answer.insert(answer.end(), message + 8, message + 12);
      // Bytes 18 and 19 are returned unchanged, 0x34 and 0x12 for the fixture's DataB3, so the
      // sender can match the confirmation to its request. The two zeros after them are the info.
      answer.insert(answer.end(), {message[18], message[19], 0, 0});
    } else {
      return;
    }
    // The id is the one the double gave at registration, whatever the sender wrote in its own
    // header.
    answer[2] = static_cast<UCHAR>(state.applId);
    answer[3] = static_cast<UCHAR>(state.applId >> 8);
    state.queue.push_back(std::move(answer));
  }

  NTSTATUS Write(PFILE_OBJECT file, ULONG device, PIRP irp) {
    // A write of no bytes comes without a memory descriptor list; the driver refuses it.
    if (irp->MdlAddress == nullptr) return Complete(irp, STATUS_UNSUCCESSFUL, 0);
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    auto* bytes = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
    {
      std::lock_guard guard(lock_);
      FileState& state = files_[file];
      if (!state.registered) return Complete(irp, STATUS_UNSUCCESSFUL, 0);
      // Logged before the scripted failure is looked up, so tests also see refused writes. Writes
      // on an unregistered file are turned away earlier and leave no trace.
      writes_.push_back({device, std::vector<UCHAR>(bytes, bytes + length)});
      auto failure = writeFailures_.find(device);
      if (failure != writeFailures_.end()) return Complete(irp, failure->second, 0);
      Answer(state, bytes, length);
    }
    Complete(irp, STATUS_SUCCESS, length);
    // The write is finished first, then its answer goes to a parked read. Without one, the answer
    // stays queued for the next read.
    Serve(file);
    return STATUS_SUCCESS;
  }

  NTSTATUS Read(PFILE_OBJECT file, PIRP irp) {
    std::vector<UCHAR> message;
    {
      std::lock_guard guard(lock_);
      FileState& state = files_[file];
      if (!state.registered) return Complete(irp, STATUS_INVALID_HANDLE, 0);
      // A file has one place for a parked read, so a second read while one is waiting is refused.
      if (state.parkedRead != nullptr) return Complete(irp, STATUS_UNSUCCESSFUL, 0);
      if (state.queue.empty()) {
        // A request marked pending must be answered with STATUS_PENDING; Serve, CompleteParkedRead
        // or CancelRead completes it later.
        IoMarkIrpPending(irp);
        state.parkedRead = irp;
        IoSetCancelRoutine(irp, CancelRead);
        return STATUS_PENDING;
      }
      message = std::move(state.queue.front());
      state.queue.pop_front();
    }
    return FillRead(irp, message);
  }

  NTSTATUS Control(PFILE_OBJECT file, ULONG device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inSize = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outSize = stack->Parameters.DeviceIoControl.OutputBufferLength;
    auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
    std::unique_lock guard(lock_);
    // Input and output share this system buffer, so the input is copied before an answer
    // overwrites it.
    requests_.push_back({device, code, std::vector<UCHAR>(buffer, buffer + inSize)});
    FileState& state = files_[file];
    auto answer = [&](const void* bytes, ULONG size) {
      // An answer is given whole or not at all; a short buffer is left untouched.
      if (outSize < size) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      std::memcpy(buffer, bytes, size);
      return Complete(irp, STATUS_SUCCESS, size);
    };
    if (code == IOCTL_CAPI_GET_PROFILE) {
      if (inSize == 0) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
      // The first byte is the device's controller count and the bytes not listed are zero. The
      // controller number in the input does not change the answer.
      UCHAR profile[CAPI_PROFILE_LENGTH] = {ControllersOf(device), 0, 2, 0, 1};
      return answer(profile, sizeof profile);
    }
    if (code == IOCTL_CAPI_GET_MANUFACTURER) return answer(kDoubleManufacturer, sizeof kDoubleManufacturer);
    if (code == IOCTL_CAPI_GET_VERSION) return answer(&kDoubleVersion, sizeof kDoubleVersion);
    if (code == IOCTL_CAPI_GET_SERIAL_NUMBER) return answer(kDoubleSerialNumber, sizeof kDoubleSerialNumber);
    if (code == IOCTL_CAPI_REGISTER) {
      // A file can be registered once; the parameters must have exactly the expected size.
      if (inSize != sizeof(CapiRegisterParams) || state.registered) return Complete(irp, STATUS_UNSUCCESSFUL, 0);
      auto failure = registerFailures_.find(device);
      if (failure != registerFailures_.end()) return Complete(irp, failure->second, 0);
      state.registered = true;
      // One counter serves all devices, so registering on two devices in turn gives ids 1 and 2,
      // which need not equal the library's own application id.
      state.applId = ++nextApplId_;
      return Complete(irp, STATUS_SUCCESS, 0);
    }
    if (code == IOCTL_CAPI_RELEASE) {
      auto failure = releaseFailures_.find(device);
      // A refused release leaves the file registered and its parked read waiting.
      if (failure != releaseFailures_.end()) return Complete(irp, failure->second, 0);
      // Cleared before unlocking, so no new read can be parked in between. The unlock is needed
      // because CompleteParkedRead takes lock_ again.
      state.registered = false;
      guard.unlock();
      CompleteParkedRead(file);
      return Complete(irp, STATUS_SUCCESS, 0);
    }
    return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  }

  static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PFILE_OBJECT file = stack->FileObject;
    const ULONG number = DeviceNumber(device);
    switch (stack->MajorFunction) {
      case IRP_MJ_CREATE: {
        std::lock_guard guard(instance->lock_);
        instance->files_[file].device = number;
        break;
      }
      case IRP_MJ_CLEANUP:
        // Cleanup comes when the last handle is closed. The pending read must end here, because
        // close, which erases the state, follows only after outstanding requests are gone.
        instance->CompleteParkedRead(file);
        break;
      case IRP_MJ_CLOSE: {
        std::lock_guard guard(instance->lock_);
        instance->files_.erase(file);
        break;
      }
      case IRP_MJ_READ:
        // Read, Write and Control complete the request themselves, so these cases return directly
        // and skip the completion at the end.
        return instance->Read(file, irp);
      case IRP_MJ_WRITE:
        return instance->Write(file, number, irp);
      case IRP_MJ_DEVICE_CONTROL:
        return instance->Control(file, number, irp);
      default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
    return Complete(irp, STATUS_SUCCESS, 0);
  }

  static void Unload(PDRIVER_OBJECT driver) {
    for (const DoubleDevice& device : instance->devices_) {
      const std::u16string link = Numbered(u"\\DosDevices\\CAPI20", device.number);
      UNICODE_STRING linkName = View(link);
      IoDeleteSymbolicLink(&linkName);
    }
    while (driver->DeviceObject != nullptr) IoDeleteDevice(driver->DeviceObject);
  }

  static NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (const DoubleDevice& spec : instance->devices_) {
      const std::u16string name = Numbered(u"\\Device\\CAPI20", spec.number);
      const std::u16string link = Numbered(u"\\DosDevices\\CAPI20", spec.number);
      UNICODE_STRING deviceName = View(name);
      UNICODE_STRING linkName = View(link);
      PDEVICE_OBJECT device = nullptr;
      NTSTATUS status = IoCreateDevice(driver, sizeof(ULONG), &deviceName, FILE_DEVICE_CAPI, 0, FALSE, &device);
      if (!NT_SUCCESS(status)) return status;
      *static_cast<ULONG*>(device->DeviceExtension) = spec.number;
      // Makes the I/O manager pass read and write buffers as memory descriptor lists, which
      // FillRead and Write depend on.
      device->Flags |= DO_DIRECT_IO;
      EXPECT_EQ(IoCreateSymbolicLink(&linkName, &deviceName), STATUS_SUCCESS);
    }
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = Dispatch;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
  }

  static inline CapiDeviceDouble* instance = nullptr;
  std::vector<DoubleDevice> devices_;
  PDRIVER_OBJECT driver_ = nullptr;
  // Guards the file states, the failure maps, both logs and the id counter. devices_ is not
  // changed after construction and is read without it.
  std::mutex lock_;
  std::map<PFILE_OBJECT, FileState> files_;
  std::map<ULONG, NTSTATUS> registerFailures_;
  std::map<ULONG, NTSTATUS> releaseFailures_;
  std::map<ULONG, NTSTATUS> writeFailures_;
  std::vector<Written> writes_;
  std::vector<Request> requests_;
  USHORT nextApplId_ = 0;
};

}  // namespace capitest
